#include "make-archive/ArchiveMaker.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

// kerno-make-archive --variant 2144 [--dat] [--out DIR] [--name BASE] [--size N] [--break NAME]
//                    [--slot INDEX:TYPE:FORMAT:FILE[:FLAGS[:FIXED]]]...
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({"variant", "Device type 2141 to 2145.", "type", "2145"});
    p.addOption({"dat", "A .dat archive with its .info file, else .sfw."});
    p.addOption({"out", "Folder to write into.", "dir", "."});
    p.addOption({"name", "File name without extension.", "base", "Firmware"});
    p.addOption({"size", "Firmware bytes.", "n", "2048"});
    p.addOption({"software", "SoftwareVersion.", "text", "V1.23"});
    p.addOption({"release", "ReleaseDate.", "yyyymmdd", "20240315"});
    p.addOption({"break", "A fault: WrongContentVerification, MissingContentVerification, VersionGate, "
                          "DataLineLfOnly, WrongMd5, CutAfterDigest, CutBeforeDigest, OtherVariantId, OneSlotTooMany, "
                          "Record129Bytes, RecordOutsideFlash, WrongRecordChecksum, RecordLengthMismatch, LfOnlyLines, "
                          "BlockCountOverflow, RecordBelowFlash, EmptyRecord.",
                 "name"});
    p.addOption({"slot", "An asset slot INDEX:TYPE:FORMAT:FILE[:FLAGS[:FIXED]] (2144).", "slot"});
    p.process(app);

    ArchiveMaker::Recipe recipe;
    recipe.Variant = p.value("variant").toInt();
    recipe.Sfw = !p.isSet("dat");
    recipe.FirmwareSize = p.value("size").toInt();
    recipe.SoftwareVersion = p.value("software");
    recipe.ReleaseDate = p.value("release");
    static const char *const breaks[] = {"None", "WrongContentVerification", "MissingContentVerification",
                                         "VersionGate", "DataLineLfOnly", "WrongMd5", "CutAfterDigest",
                                         "CutBeforeDigest", "OtherVariantId", "OneSlotTooMany", "Record129Bytes",
                                         "RecordOutsideFlash", "WrongRecordChecksum", "RecordLengthMismatch",
                                         "LfOnlyLines", "BlockCountOverflow", "RecordBelowFlash", "EmptyRecord"};
    if (p.isSet("break")) {
        bool found = false;
        for (int i = 0; i < int(std::size(breaks)); ++i)
            if (p.value("break") == QLatin1String(breaks[i])) {
                recipe.Fault = ArchiveMaker::Break(i);
                found = true;
            }
        if (!found) {
            std::fprintf(stderr, "unknown break %s\n", qPrintable(p.value("break")));
            return 2;
        }
    }
    for (const QString &s : p.values("slot")) {
        const QStringList f = s.split(QLatin1Char(':'));
        QFile file(f.value(3));
        if (f.size() < 4 || !file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "bad slot %s\n", qPrintable(s));
            return 2;
        }
        ArchiveMaker::Slot slot;
        slot.Index = f[0].toInt();
        slot.SlotType = quint8(f[1].toUInt());
        slot.Format = quint8(f[2].toUInt());
        slot.Content = file.readAll();
        slot.Flags = quint16(f.value(4).toUInt());
        slot.FixedOffset = f.value(5).toUInt(nullptr, 0);
        recipe.Slots << slot;
    }
    const UpdaterConstants c = UpdaterConstants::Read();
    const ArchiveMaker::Result r = ArchiveMaker::Build(recipe, c);
    const QString path = ArchiveMaker::Write(r, recipe, p.value("out"), p.value("name"));
    std::printf("%s\nDeviceID=%s\nMD5=%s\nFirmware bytes=%lld\n", qPrintable(path), qPrintable(r.DeviceID),
                qPrintable(r.Md5), qlonglong(r.Flash.size()));
    return 0;
}
