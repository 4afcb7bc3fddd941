#pragma once

#include "updater/FirmwareArchive.h"

#include <QDate>
#include <QString>
#include <functional>

struct FlashdockContext;
class FtdiDriver;
class JobSequencer;
class QWidget;

// What the loading job shows in the updater window.
class LoaderView {
public:
    virtual ~LoaderView() = default;
    virtual void ShowFirmwareVersion(const QString &text) = 0;
    virtual void ShowReleaseDate(const QString &text) = 0;
    virtual void ShowDeviceInfo(const QString &text) = 0;
    virtual void EnableUploadFirmware() = 0;
    virtual void EnableUploadImages() = 0;
    virtual void SetBusyPointer(bool busy) = 0;
    virtual void ProcessEvents() {}
    // The window the file dialog stands over.
    virtual QWidget *DialogWindow() { return nullptr; }
};

// Job 20: takes an archive through its checks, finds the device and prepares the firmware's blocks,
// one step per tick.
class ArchiveLoader {
public:
    enum Step {
        ChooseFile = 0,
        InfoBlock,
        ReadArchive,
        Digest,
        Device,
        ComPort,
        Extraction,
        FirmwareData,
        Assets,
        Failed = 99
    };
    static constexpr int CancelError = 32755; // the file dialog's cancel
    static constexpr int TypeMismatch = 13;

    ArchiveLoader(FlashdockContext &ctx, FtdiDriver &driver, JobSequencer &seq, LoaderView &view);

    // 0 go on, 1 loaded, 2 failed.
    int LoadFirmwareFromFile(int argument);

    // The info file beside a .dat ("<name before the first point>.info"), or the .sfw archive itself.
    static QString InfoFileName(const QString &fileTitle);
    // The release date's year, month and day (month and day carry over); false when not numeric.
    static bool ReleaseDate(const QString &text, QDate &date);

    int LoadStep = ChooseFile;
    QString ShortDateFormat;            // the system's, unless a test sets one
    std::function<void()> CloseCOMPort; // the serial link's, before the detection

private:
    int step();
    int fail(const QString &message, const QString &logText);
    void message(const QString &text);
    void log(const QString &text);
    bool loadAssets();

    FlashdockContext &m_ctx;
    FtdiDriver &m_driver;
    JobSequencer &m_seq;
    LoaderView &m_view;
};
