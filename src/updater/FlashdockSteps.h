#pragma once

#include "updater/ArchiveLoader.h"
#include "updater/Bootloader.h"
#include "updater/FirmwareUpload.h"
#include "updater/ImageIndexDownload.h"
#include "updater/ImagePlacement.h"
#include "updater/UpdaterSteps.h"

#include <memory>

struct FlashdockContext;
class FlashdockPort;
class FtdiDriver;
class JobSequencer;

// The step functions of the real program, owned here and given to the window's sequencer. The parts
// that talk to the window are made once the window stands (Attach).
class FlashdockSteps : public UpdaterSteps {
public:
    FlashdockSteps(FlashdockContext &ctx, FtdiDriver &driver, FlashdockPort &port)
        : m_ctx(ctx), m_driver(driver), m_port(port) {}

    void Attach(JobSequencer &seq, LoaderView &loaderView, BootloaderView &bootView, UploadView &uploadView);

    int LoadFirmwareFromFile(int argument) override;
    int ResetDevice() override;
    int UploadFirmware(int mode) override;
    int DownloadImageIndex() override;
    int PlaceImages(int argument) override;

    std::unique_ptr<ArchiveLoader> Loader;
    std::unique_ptr<Bootloader> Boot;
    std::unique_ptr<FirmwareUpload> Upload;
    std::unique_ptr<ImageIndexDownload> IndexDownload;
    std::unique_ptr<ImagePlacement> Placement;

private:
    FlashdockContext &m_ctx;
    FtdiDriver &m_driver;
    FlashdockPort &m_port;
};
