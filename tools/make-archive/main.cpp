/*
 * Turns the command line into an ArchiveMaker::Recipe, has the archive built and written from it,
 * and prints where it went and what identifies it. The options are checked in turn, and a bad one
 * puts its reason into the shared error text and ends the run with status 2. The order counts: the
 * variant limits the firmware size and the slot count, and the chosen break can raise the slot
 * count, so both are settled before the slots are parsed. The output folder is checked or made
 * last, and a failed write ends with status 1.
 */
#include "ToolArguments.h"
#include "make-archive/ArchiveMaker.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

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
    p.addOption({"break",
                 "A fault: WrongContentVerification, MissingContentVerification, VersionGate, "
                 "DataLineLfOnly, WrongMd5, CutAfterDigest, CutBeforeDigest, OtherVariantId, OneSlotTooMany, "
                 "Record129Bytes, RecordOutsideFlash, WrongRecordChecksum, RecordLengthMismatch, LfOnlyLines, "
                 "BlockCountOverflow, RecordBelowFlash, EmptyRecord.",
                 "name"});
    p.addOption({"slot", "An asset slot INDEX:TYPE:FORMAT:FILE[:FLAGS[:FIXED]] (2144).", "slot"});
    QString error;
    // Holds error by reference, so it prints the text as it is at the call: a path that refuses
    // must have filled error first. The 2 it returns becomes the exit status through "return
    // refuse();".
    const auto refuse = [&error] {
        std::fprintf(stderr, "kerno-make-archive: %s\n", qPrintable(error));
        return 2;
    };
    // An option it does not know is a bad argument as any other (QCommandLineParser::process would end with 1).
    if (!p.parse(app.arguments())) {
        error = p.errorText();
        return refuse();
    }
    // parse() only records that help was asked for, so it is answered here, after unknown options
    // were refused. showHelp ends the process and does not come back.
    if (p.isSet(QStringLiteral("help")))
        p.showHelp(0);
    if (!p.positionalArguments().isEmpty()) {
        error = QStringLiteral("unexpected argument %1").arg(p.positionalArguments().constFirst());
        return refuse();
    }
    ArchiveMaker::Recipe recipe;
    // Read before the size and the slots, whose limits come from it. The default "2145" goes
    // through the same check as a typed value.
    const auto variant = ToolArguments::WholeNumber(QStringLiteral("variant"), p.value("variant"), 2141, 2145, error);
    if (!variant)
        return refuse();
    recipe.Variant = int(*variant);
    recipe.Sfw = !p.isSet("dat");
    // The upper limit depends on the variant, so a size that one variant takes may be refused for
    // another. Zero is refused as well.
    const auto size = ToolArguments::WholeNumber(QStringLiteral("size"), p.value("size"), 1,
                                                 ArchiveMaker::MaxFirmwareSize(recipe.Variant), error);
    if (!size)
        return refuse();
    recipe.FirmwareSize = int(*size);
    // Both stand as they are in a line of the info block: a printable text, and a date the calendar has.
    recipe.SoftwareVersion = p.value("software");
    // A line break in the text would split its line of the info block, so control characters are
    // out, as is what lies above 0x7E. A space (0x20) passes, an "é" (0xE9) does not.
    if (recipe.SoftwareVersion.isEmpty() ||
        std::any_of(recipe.SoftwareVersion.cbegin(), recipe.SoftwareVersion.cend(),
                    [](QChar c) { return c.unicode() < 0x20 || c.unicode() > 0x7E; })) {
        error = QStringLiteral("--software takes a text of printable ASCII characters, not \"%1\"")
                    .arg(recipe.SoftwareVersion);
        return refuse();
    }
    recipe.ReleaseDate = p.value("release");
    // The length alone is not enough: 20240230 has eight digits but names no day, so fromString
    // gives an invalid date and it is refused.
    if (recipe.ReleaseDate.size() != 8 ||
        !QDate::fromString(recipe.ReleaseDate, QStringLiteral("yyyyMMdd")).isValid()) {
        error = QStringLiteral("--release takes a date as yyyymmdd, not \"%1\"").arg(recipe.ReleaseDate);
        return refuse();
    }
    // The name is a file's, in the folder of --out.
    const QString name = p.value("name");
    // A slash would lead to another folder than the one checked below, and "." and ".." name
    // folders themselves.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String("..")) {
        error = QStringLiteral("--name takes a file name without a folder, not \"%1\"").arg(name);
        return refuse();
    }
    // The position in this table is the value of the enumerator, so the names must stand in the
    // order of ArchiveMaker::Break, with None first. A break added to the enum needs its name at
    // the same place here.
    static const char *const breaks[] = {"None",
                                         "WrongContentVerification",
                                         "MissingContentVerification",
                                         "VersionGate",
                                         "DataLineLfOnly",
                                         "WrongMd5",
                                         "CutAfterDigest",
                                         "CutBeforeDigest",
                                         "OtherVariantId",
                                         "OneSlotTooMany",
                                         "Record129Bytes",
                                         "RecordOutsideFlash",
                                         "WrongRecordChecksum",
                                         "RecordLengthMismatch",
                                         "LfOnlyLines",
                                         "BlockCountOverflow",
                                         "RecordBelowFlash",
                                         "EmptyRecord"};
    if (p.isSet("break")) {
        bool found = false;
        // The name must match exactly, case included. "VersionGate" is found at i = 3 and cast to
        // the enumerator of value 3; "None" is accepted and leaves the archive whole, as without
        // the option.
        for (int i = 0; i < int(std::size(breaks)); ++i)
            if (p.value("break") == QLatin1String(breaks[i])) {
                recipe.Fault = ArchiveMaker::Break(i);
                found = true;
            }
        if (!found) {
            error = QStringLiteral("unknown break %1").arg(p.value("break"));
            return refuse();
        }
    }
    // The slots the archive's directory has, one more with the break that counts one too many.
    const int slotCount = ArchiveMaker::VariantFacts(recipe.Variant).SlotCount +
                          (recipe.Fault == ArchiveMaker::Break::OneSlotTooMany ? 1 : 0);
    for (const QString &s : p.values("slot")) {
        // Four parts are the least, as in 0:1:2:logo.bin; a fifth gives the flags and a sixth the
        // fixed offset.
        const QStringList f = s.split(QLatin1Char(':'));
        if (f.size() < 4 || f.size() > 6) {
            error = QStringLiteral("--slot takes INDEX:TYPE:FORMAT:FILE[:FLAGS[:FIXED]], not \"%1\"").arg(s);
            return refuse();
        }
        // Without this check the highest index allowed below would be -1, and the message would
        // speak of a range instead of the missing slots.
        if (slotCount == 0) {
            error = QStringLiteral("--slot: the %1 has no asset slots").arg(recipe.Variant);
            return refuse();
        }
        bool ok = true;
        // Once a field has failed, the later ones are not parsed, so error keeps the reason of the
        // first bad field. The 0 returned for a failed field is a filler that must not be used
        // before ok is tested.
        const auto field = [&](const char *what, const QString &text, qint64 max, int base = 10) {
            const auto n =
                ok ? ToolArguments::WholeNumber(QLatin1String(what), text, 0, max, error, base) : std::nullopt;
            ok = n.has_value();
            return n.value_or(0);
        };
        // The limits of these five fields fit the members of Slot they end up in, so the casts
        // further down lose nothing. With a count of 4, the highest index is 3.
        const qint64 index = field("slot INDEX", f[0], slotCount - 1);
        const qint64 type = field("slot TYPE", f[1], 255);
        const qint64 format = field("slot FORMAT", f[2], 255);
        // f.value gives "0" when the part was left out, so a slot of four parts gets flags 0 and
        // fixed offset 0.
        const qint64 flags = field("slot FLAGS", f.value(4, QStringLiteral("0")), 0xFFFF);
        const qint64 fixed = field("slot FIXED", f.value(5, QStringLiteral("0")), 0xFFFFFFFF, 0);
        if (!ok)
            return refuse();
        // Reached only with good numbers, so a mistyped field is told before a file is opened.
        const auto content = ToolArguments::ReadRegularFile(QStringLiteral("slot"), f[3], error);
        if (!content)
            return refuse();
        if (content->isEmpty()) {
            error = QStringLiteral("--slot: %1 is empty").arg(f[3]);
            return refuse();
        }
        ArchiveMaker::Slot slot;
        slot.Index = int(index);
        slot.SlotType = quint8(type);
        slot.Format = quint8(format);
        slot.Content = *content;
        slot.Flags = quint16(flags);
        slot.FixedOffset = quint32(fixed);
        recipe.Slots << slot;
    }
    // The folder to write into is there, or is made when the folder above it is: a mistyped path is told.
    const QString out = p.value("out");
    // QFileInfo keeps what it found, so the checks below decide between using the folder and
    // making it from one and the same answer.
    const QFileInfo outInfo(out);
    if (outInfo.exists() && !outInfo.isDir()) {
        error = QStringLiteral("--out %1 is not a folder").arg(out);
        return refuse();
    }
    // The files it would write are looked at before anything is: a pipe or a read-only file at one is refused.
    for (const QString &target : ArchiveMaker::Targets(recipe, out, name))
        if (!MayWriteFile(target, &error))
            return refuse();
    // Asked with the rights the writes would have: a folder it may not write into is told by its own name.
    if (outInfo.exists() && ::faccessat(AT_FDCWD, QFile::encodeName(out).constData(), W_OK | X_OK, AT_EACCESS) != 0) {
        // errno still holds the reason of the failed faccessat; a system call put in between could
        // replace it.
        error = QStringLiteral("--out: cannot write into the folder %1: %2").arg(out, qt_error_string(errno));
        return refuse();
    }
    // Stands after the checks of the arguments and targets, so a run refused by them leaves no new
    // folder behind. mkdir makes one level: for a/b without a it fails. The umask still narrows
    // the 0777.
    if (!outInfo.exists() && ::mkdir(QFile::encodeName(out).constData(), 0777) != 0) {
        error = QStringLiteral("--out: cannot make the folder %1: %2").arg(out, qt_error_string(errno));
        return refuse();
    }
    const UpdaterConstants c = UpdaterConstants::Read();
    const ArchiveMaker::Result r = ArchiveMaker::Build(recipe, c);
    const QString path = ArchiveMaker::Write(r, recipe, out, name, &error);
    // An empty path is how Write tells failure, with the reason in error. Status 1 keeps this
    // apart from the 2 of a refused argument.
    if (path.isEmpty()) {
        std::fprintf(stderr, "kerno-make-archive: cannot write the archive: %s\n", qPrintable(error));
        return 1;
    }
    // Flash is a map by address, so its size counts distinct addresses. It can differ from --size,
    // as the record across a segment start adds its own bytes.
    std::printf("%s\nDeviceID=%s\nMD5=%s\nFirmware bytes=%lld\n", qPrintable(path), qPrintable(r.DeviceID),
                qPrintable(r.Md5), qlonglong(r.Flash.size()));
    return 0;
}
