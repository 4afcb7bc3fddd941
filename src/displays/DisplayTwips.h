#pragma once

// The displays lay out in twips as the window does: 15 twips a pixel at 96 dots per inch.
constexpr int DisplayTwipsPerPixel = 15;
constexpr int DisplayPixels(double twips) {
    return int(twips / DisplayTwipsPerPixel + (twips >= 0 ? 0.5 : -0.5));
}
