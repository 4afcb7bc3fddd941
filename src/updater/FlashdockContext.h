#pragma once

#include "core/CoreContext.h"
#include "core/WithheldValues.h"
#include "updater/ImageIndex.h"
#include "updater/UpdaterRecords.h"

#include <vector>

#include <QString>

// Flashdock's own version. Archives name the lowest updater they need as major.minor; the gate compares
// that with major x 100 + minor x 10 + revision.
struct UpdaterVersion {
    int Major = 2;
    int Minor = 3;
    int Revision = 5;
    int Number() const { return Major * 100 + Minor * 10 + Revision; }
    QString Text() const { return QStringLiteral("%1.%2.%3").arg(Major).arg(Minor).arg(Revision); }
};
inline constexpr UpdaterVersion FlashdockVersion{};

// The start routine's settings, made once and read by the window and its jobs afterwards.
struct UpdaterSettings {
    int StartMode = 0;            // 0 automatic placement, 1 keep the device's entries, 2 place all
    bool DevelopmentMode = false; // taller window with "Upload Images"
    QString CommandLineFirmwareFile;
    bool CommandLineFirmwareFileSet = false;
    int DebugLevel = 0;    // above 1 the serial traffic trace
    QString BadDebugLevel; // a "-DEBUGLEVEL:" argument whose value does not fit 16 bits: the start fails
};

// What Flashdock keeps program-wide: the shared core context with its own log file, the start settings
// and the version it checks archives against (tests put in others).
struct FlashdockContext : CoreContext {
    static constexpr const char *LogName = "M214_Flashdock.log";
    static constexpr const char *ProgramName = "Flashdock";

    FlashdockContext() : CoreContext(QString::fromLatin1(LogName), QString::fromLatin1(ProgramName)) {}

    UpdaterSettings Settings;
    UpdaterVersion Version = FlashdockVersion;
    QString ProgramFolder; // the folder that holds the program file

    // Set and cleared by the bootloader activation; leaving the program first restarts the device.
    bool BootloaderActive = false;
    DeviceMemoryMap MemoryMap;
    FirmwareInfoRecord FirmwareInfo;
    TargetDevice Target;
    ArchiveState Archive;
    std::vector<SegmentEntry> SegmentTable;
    ImageIndexState Images;

    // The withheld values and the maker's vendor id, read once at start (tests set their own).
    UpdaterConstants Constants;
    quint16 MakerVendorId = 0xFFFF;
};
