#include "updater/FlashdockSteps.h"

void FlashdockSteps::Attach(JobSequencer &seq, LoaderView &view) {
    Loader = std::make_unique<ArchiveLoader>(m_ctx, m_driver, seq, view);
}

int FlashdockSteps::LoadFirmwareFromFile(int argument) {
    return Loader ? Loader->LoadFirmwareFromFile(argument) : 2;
}
