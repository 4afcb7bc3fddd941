#include "updater/FlashdockSteps.h"

#include "updater/FlashdockContext.h"
#include "updater/FlashdockPort.h"

void FlashdockSteps::Attach(JobSequencer &seq, LoaderView &loaderView, BootloaderView &bootView,
                            UploadView &uploadView) {
    Loader = std::make_unique<ArchiveLoader>(m_ctx, m_driver, seq, loaderView);
    Loader->CloseCOMPort = [this] { m_port.CloseCOMPort(); };
    Boot = std::make_unique<Bootloader>(m_ctx, m_port, m_driver, seq, bootView);
    Upload = std::make_unique<FirmwareUpload>(m_ctx, m_port, *Boot, seq, uploadView);
    m_port.NewCommunicationData = [this] { Boot->NewCommunicationData(); };
}

int FlashdockSteps::LoadFirmwareFromFile(int argument) {
    return Loader ? Loader->LoadFirmwareFromFile(argument) : 2;
}

int FlashdockSteps::ResetDevice() { return Boot ? Boot->ResetDevice() : 2; }

int FlashdockSteps::activateOnly() {
    if (!Boot)
        return 2;
    if (m_ctx.BootloaderActive)
        return 1;
    return Boot->EnableBootLoader();
}

int FlashdockSteps::UploadFirmware(int mode) { return Upload ? Upload->UploadFirmware(mode) : 2; }

int FlashdockSteps::DownloadImageIndex() { return activateOnly(); }
