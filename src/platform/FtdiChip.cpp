/*
 * Each call opens the chip, sets one line and closes it on a libftdi context of its own, so no
 * handle outlives it.
 */
#include "platform/FtdiChip.h"

#include <ftdi.h>

bool FtdiChipLine(int bus, int device, char kind, int value) {
    if (bus <= 0 || device <= 0)
        return false;
    ftdi_context *ctx = ftdi_new();
    if (!ctx)
        return false;
    // Detached for the operation, the serial driver comes back on close.
    ctx->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    bool ok = ftdi_usb_open_bus_addr(ctx, uint8_t(bus), uint8_t(device)) == 0;
    // Any kind but 'c' means DTR, on for every nonzero value; skipped when the open failed.
    if (ok)
        ok = (kind == 'c' ? ftdi_set_bitmode(ctx, static_cast<unsigned char>(value), BITMODE_CBUS)
                          : ftdi_setdtr(ctx, value ? 1 : 0)) == 0;
    ftdi_usb_close(ctx);
    ftdi_free(ctx);
    return ok;
}
