/*
 * Forwards the sequencer's step calls to worker objects that Attach builds around one shared
 * context, port and driver. A call made before Attach answers 2, the failure result, so the job
 * that asked ends instead of waiting.
 */
#include "updater/FlashdockSteps.h"

#include "updater/FlashdockContext.h"
#include "updater/FlashdockPort.h"

void FlashdockSteps::Attach(JobSequencer &seq, LoaderView &loaderView, BootloaderView &bootView,
                            UploadView &uploadView) {
    Loader = std::make_unique<ArchiveLoader>(m_ctx, m_driver, seq, loaderView);
    Loader->CloseCOMPort = [this] { m_port.CloseCOMPort(); };
    // Must be made before Upload and IndexDownload, since both are built from *Boot.
    Boot = std::make_unique<Bootloader>(m_ctx, m_port, m_driver, seq, bootView);
    Upload = std::make_unique<FirmwareUpload>(m_ctx, m_port, *Boot, seq, uploadView);
    IndexDownload = std::make_unique<ImageIndexDownload>(m_ctx, m_port, *Boot, seq, uploadView);
    Placement = std::make_unique<ImagePlacement>(m_ctx);
    m_port.NewCommunicationData = [this] { Boot->NewCommunicationData(); };
}

int FlashdockSteps::LoadFirmwareFromFile(int argument) {
    if (!Loader)
        return 2;
    const int r = Loader->LoadFirmwareFromFile(argument);
    // The placement's snapshot belongs to the previous archive; if kept, the next PlaceImages
    // would put that archive's index and segments back over the new ones.
    if (r == 1 && Placement)
        Placement->Forget();
    return r;
}

int FlashdockSteps::ResetDevice() {
    return Boot ? Boot->ResetDevice() : 2;
}

int FlashdockSteps::UploadFirmware(int mode) {
    return Upload ? Upload->UploadFirmware(mode) : 2;
}

int FlashdockSteps::DownloadImageIndex() {
    return IndexDownload ? IndexDownload->DownloadImageIndex() : 2;
}

int FlashdockSteps::PlaceImages(int argument) {
    return Placement ? Placement->PlaceImagesStep(argument) : 2;
}
