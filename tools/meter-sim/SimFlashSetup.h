#pragma once

#include <QCommandLineOption>
#include <QString>
#include <memory>

class QCommandLineParser;
class SimBootFlash;
class SimBootloader;

// The program's flash behind the bootloader: loaded from a dump of an earlier run at the start and
// dumped at the end, so that a later run finds the image index and assets an update left.
struct SimFlashSetup {
    QCommandLineOption load{QStringLiteral("flash-load"),
                            QStringLiteral("With --usb: start with the flash as a dump of an earlier run left it."),
                            QStringLiteral("file")};
    QCommandLineOption dump{QStringLiteral("flash-dump"),
                            QStringLiteral("With --usb: write the whole flash to the file when the run ends."),
                            QStringLiteral("file")};
    QCommandLineOption silentReads{QStringLiteral("silent-after-reads"),
                                   QStringLiteral("With --usb: the bootloader answers only the first k flash reads."),
                                   QStringLiteral("k"), QStringLiteral("-1")};

    void addTo(QCommandLineParser &cli) const;
    // The flash of the variant on the bootloader; nothing and the reason when the dump cannot be loaded.
    std::unique_ptr<SimBootFlash> attach(const QCommandLineParser &cli, SimBootloader &boot, int variant,
                                         QString &error) const;
    // Writes the dump when asked for; false, and the file and why in error, when it cannot be written.
    bool finish(const QCommandLineParser &cli, const SimBootFlash &flash, QString &error) const;
};
