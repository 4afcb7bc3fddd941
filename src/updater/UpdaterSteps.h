#pragma once

// The step functions the job sequencer runs, each owned by the part that does the work. Every one
// returns 0 while busy and a non-zero value when it has ended, 1 meaning success; PlaceImages reports
// failure as bits 2, 4 and 8. The bodies here are stand-ins that end at once with success, until the
// device, transfer and archive parts override them.
class UpdaterSteps {
public:
    virtual ~UpdaterSteps() = default;

    // Restarts the device (bootloader frame when it is active, else the lines).
    virtual int ResetDevice() { return 1; }
    virtual int DownloadImageIndex() { return 1; }
    // argument 0 keeps the device's entries, 1 places all images.
    virtual int PlaceImages(int argument) {
        (void)argument;
        return 1;
    }
    // mode 1 firmware only, 2 images only, 3 both.
    virtual int UploadFirmware(int mode) {
        (void)mode;
        return 1;
    }
    // argument 1 asks for the file first, 0 loads the given one.
    virtual int LoadFirmwareFromFile(int argument) {
        (void)argument;
        return 1;
    }
};
