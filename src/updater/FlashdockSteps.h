#pragma once

#include "updater/ArchiveLoader.h"
#include "updater/UpdaterSteps.h"

#include <memory>

struct FlashdockContext;
class FtdiDriver;
class JobSequencer;

// The step functions of the real program, owned here and given to the window's sequencer. The parts
// that talk to the window are made once the window stands (Attach).
class FlashdockSteps : public UpdaterSteps {
public:
    FlashdockSteps(FlashdockContext &ctx, FtdiDriver &driver) : m_ctx(ctx), m_driver(driver) {}

    void Attach(JobSequencer &seq, LoaderView &view);

    int LoadFirmwareFromFile(int argument) override;

    std::unique_ptr<ArchiveLoader> Loader;

private:
    FlashdockContext &m_ctx;
    FtdiDriver &m_driver;
};
