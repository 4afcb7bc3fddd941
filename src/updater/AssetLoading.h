#pragma once

#include <QString>
#include <functional>

struct FlashdockContext;

// The last step of the loading job: every asset slot of the archive converted into the bytes the device
// stores, with its CRC, size and placement wishes, into the archive's side of the image index.
namespace AssetLoading {

// Lines without date and time.
using Log = std::function<void(const QString &)>;

// True when every slot has been handled. A slot a reader took by its signature but could not read or
// convert ends the load with false and a log line naming it: skipping it would have the upload write
// its record as empty and so erase that asset from the device.
bool LoadAssets(FlashdockContext &ctx, const Log &log, const std::function<void()> &processEvents);

} // namespace AssetLoading
