#pragma once

// The FTDI chip's lines through libftdi1, for the chip at USB bus and device number: kind 'c' sets the
// CBUS bit-bang mask, 'd' the DTR line. The chip is opened in the mode that gives the device back to the
// kernel's serial driver on close, and closed again at once. True when the operation succeeded.
bool FtdiChipLine(int bus, int device, char kind, int value);
