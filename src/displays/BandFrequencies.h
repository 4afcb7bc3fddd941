#pragma once

#include <QLocale>
#include <QString>

// The spectrum displays' bands: band 0 is 1 kHz, higher numbers higher frequencies.

// Nominal frequencies in Hz (single precision): third-octave bands -43 to 20, octave bands -6 to 4; 0 outside.
float ThirdOctaveFrequency(int band);
float OctaveFrequency(int band);

// The frequency axis' labels: from band 0 up in kHz with at most two decimals ("1k", "1.25k"), below band 0
// in Hz in the general number format ("800", "31.5").
QString BandLabelUpward(float frequency, const QLocale &locale);
QString BandLabelDownward(float frequency, const QLocale &locale);
