#pragma once

#include "records/DeviceSetupRecord.h"

#include <QString>
#include <array>
#include <functional>

struct AppContext;

// Reads and writes one setup file. The setup and the file path pass through the hand-over record given
// at construction (its SourcePath names the file); each object serves one command and is dropped.
class cXMLConfiguration {
public:
    cXMLConfiguration(const AppContext &ctx, DeviceSetupRecord &setupTransfer);

    // Written into the file; after a successful load it holds the file's version text.
    QString Version = QStringLiteral("1.0.1");
    // 1: load failures are reported through OnError; any other value: by a message box.
    qint16 ErrorMode = 0;
    // 1 = the file failed to parse, 2 = the file was not found.
    std::function<void(int errorCode)> OnError;

    // 0 when the file was written, 1 otherwise (logged, with SaveFailure).
    qint16 SaveConfiguration();
    // After a failed save: the file and the cause, as the user knows the file; empty after a save that was made.
    QString SaveFailure;
    // 0 when the file was read into the hand-over record, 1 otherwise (the record is then unchanged).
    qint16 LoadConfiguration();

    // The channel names of the file, channels 0 to 28. 19 and 20 are swapped against the values they
    // hold; every stored file depends on this pairing.
    static const std::array<const char *, 29> ChannelNames;

private:
    void reportLoadFailure(int code, const QString &path);

    const AppContext &m_ctx;
    DeviceSetupRecord &m_transfer;
};
