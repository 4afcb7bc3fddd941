// The settings store on large files: a read, one write and a save of a file of 20 MiB, once all UTF-8 and once with
// texts in Windows-1252 bytes, and one write at 1, 5 and 20 MiB. Each file is measured in a child process of its own,
// so that its peak resident memory is its own. With --compare OTHER (this benchmark built against another revision of
// the store) both run side by side, alternately, and the CPU times are compared.
//
// Each child prints: read, write (one setValue inside a batch: no save), save (the batch's end: the whole file written
// and checked), setValue (one plain write with its save), all in CPU seconds (the best of the repetitions), its peak
// resident memory and its resident memory before the first read, in bytes.

#include "ShortForm.h"
#include "platform/RegistryStore.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace {

constexpr quint32 HKCU = RegistryStore::HKEY_CURRENT_USER;

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A settings file of about `bytes`: keys of ten values each as the program writes them (paths, titles, numbers,
// binary); with foreign, the paths and notes hold Windows-1252 bytes, as a file of another program may.
bool writeFile(const QString &path, qint64 bytes, bool foreign) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray out = "REGEDIT4\r\n";
    const QByteArray umlaut = foreign ? "Pr\xfc"
                                        "fung"
                                      : "Pr\xc3\xbc"
                                        "fung";
    const QByteArray sharp = foreign ? "Gr\xf6\xdf"
                                       "e"
                                     : "Gr\xc3\xb6\xc3\x9f"
                                       "e";
    qint64 written = 0;
    for (int k = 0; written + out.size() < bytes; ++k) {
        const QByteArray n = QByteArray::number(k);
        out += "\r\n[HKEY_CURRENT_USER\\Software\\ORMEL Feldtronik GmbH\\M214_Kerno\\Bench\\File_" + n + "]\r\n";
        out += "\"Path\"=\"/home/user/Messungen/" + umlaut + " " + n + "/Export\"\r\n";
        out += "\"FileTitle\"=\"FileName_" + n + ".csv\"\r\n";
        out += "\"NumberOfValues\"=dword:" + QByteArray::number(k % 40, 16).rightJustified(8, '0') + "\r\n";
        out += "\"ExportMode\"=dword:00000001\r\n";
        out += "\"WorkSheetTitle\"=\"Table " + n + "\"\r\n";
        out += "\"Colors\"=hex:00,ff,80,40,00,00,ff,ff,12,34,56,78,9a,bc,de,f0\r\n";
        out += "\"Note\"=\"" + sharp + " \\\"alt\\\" in C:\\\\Daten\\\\Kerno " + n + "\"\r\n";
        out += "\"Flags\"=dword:ffffffff\r\n";
        out += "\"Separator\"=\";\"\r\n";
        out += "\"Enabled\"=dword:00000000\r\n";
        if (out.size() > (1 << 20)) {
            written += f.write(out);
            out.clear();
        }
    }
    written += f.write(out);
    return f.flush() && written > 0;
}

struct Figures {
    double read = 1e9, write = 1e9, save = 1e9, setValue = 1e9;
    qint64 peak = 0;  // the child's peak resident memory
    qint64 start = 0; // its resident memory before the first read (the libraries, the event loop's objects)
};

qint64 peakResident() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return qint64(ru.ru_maxrss) * 1024;
}

// In the child: each step measured `reps` times on the file as written, the best kept.
int runChild(const QString &source, int reps) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/registry.reg";
    Figures f;
    f.start = peakResident();
    RegistryStore::Value v;
    v.text = QStringLiteral("/home/user/Messungen/new");
    for (int r = 0; r < reps; ++r) {
        QFile::remove(path);
        if (!QFile::copy(source, path))
            return 2;
        double t0 = cpuSeconds();
        RegistryStore store(path);
        f.read = std::min(f.read, cpuSeconds() - t0);
        if (!store.droppedLines().empty() || !store.movedAsidePath().isEmpty())
            return 3;
        {
            RegistryStore::Batch batch(store);
            t0 = cpuSeconds();
            store.setValue(HKCU, QStringLiteral("Software\\Bench\\Batch"), QStringLiteral("V%1").arg(r), v);
            f.write = std::min(f.write, cpuSeconds() - t0);
            t0 = cpuSeconds();
            if (!batch.finish())
                return 4;
            f.save = std::min(f.save, cpuSeconds() - t0);
        }
        t0 = cpuSeconds();
        if (!store.setValue(HKCU, QStringLiteral("Software\\Bench\\Plain"), QStringLiteral("V%1").arg(r), v))
            return 5;
        f.setValue = std::min(f.setValue, cpuSeconds() - t0);
    }
    std::printf("%.6f %.6f %.6f %.6f %lld %lld\n", f.read, f.write, f.save, f.setValue, (long long)peakResident(),
                (long long)f.start);
    return 0;
}

bool runMeasured(const QString &binary, const QString &file, int reps, Figures &best) {
    QProcess child;
    child.start(binary, {QStringLiteral("--child"), file, QString::number(reps)});
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "%s on %s failed (%d)\n", qPrintable(binary), qPrintable(file), child.exitCode());
        return false;
    }
    const QList<QByteArray> parts = child.readAllStandardOutput().simplified().split(' ');
    if (parts.size() != 6)
        return false;
    best.read = std::min(best.read, parts[0].toDouble());
    best.write = std::min(best.write, parts[1].toDouble());
    best.save = std::min(best.save, parts[2].toDouble());
    best.setValue = std::min(best.setValue, parts[3].toDouble());
    best.peak = std::max(best.peak, parts[4].toLongLong());
    best.start = std::max(best.start, parts[5].toLongLong());
    return true;
}

} // namespace

int main(int argc, char **argv) {
    // The short form: files of a twentieth of the size, each measured once.
    const bool shortForm = TakeShortSwitch(argc, argv);
    const int scale = shortForm ? 20 : 1;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--child"))
        return runChild(args[2], args[3].toInt());
    QString other;
    if (args.size() == 3 && args[1] == QLatin1String("--compare"))
        other = args[2];
    else if (args.size() != 1) {
        std::fprintf(stderr, "usage: %s [--short] [--compare OTHER-BUILD-OF-THIS-BENCHMARK]\n", argv[0]);
        return 2;
    }
    QTemporaryDir dir;
    struct File {
        const char *name;
        qint64 bytes;
        bool foreign;
        QString path;
        Figures mine, theirs;
    };
    File files[] = {{"UTF-8", (20 << 20) / scale, false, {}, {}, {}},
                    {"Windows-1252 texts", (20 << 20) / scale, true, {}, {}, {}},
                    {"UTF-8", (5 << 20) / scale, false, {}, {}, {}},
                    {"UTF-8", (1 << 20) / scale, false, {}, {}, {}}};
    for (File &f : files) {
        f.path = dir.path() + QStringLiteral("/%1-%2.reg").arg(f.bytes).arg(f.foreign);
        if (!writeFile(f.path, f.bytes, f.foreign))
            return 2;
    }
    const QString self = app.applicationFilePath();
    const int rounds = shortForm ? 1 : 3;
    const int reps = shortForm ? 1 : 3;
    for (int round = 0; round < rounds; ++round) {
        for (File &f : files) {
            if (!runMeasured(self, f.path, reps, f.mine))
                return 2;
            if (!other.isEmpty() && !runMeasured(other, f.path, reps, f.theirs))
                return 2;
        }
    }
    bool failed = false;
    // The peak is shown whole and above the child's start; the check takes what the store adds (above the start).
    std::printf("%-28s %9s %9s %9s %9s %9s %9s\n", "file", "read s", "write us", "save s", "setValue s", "peak/file",
                "added/file");
    for (const File &f : files) {
        const double size = double(QFile(f.path).size());
        const auto line = [&](const char *who, const Figures &x) {
            const QByteArray name = QByteArray::number(double(f.bytes) / (1 << 20), 'g', 3) + " MiB, " + f.name;
            std::printf("%-28s %9.3f %9.1f %9.3f %9.3f %8.1fx %8.1fx  %s\n", name.constData(), x.read, x.write * 1e6, x.save,
                        x.setValue, double(x.peak) / size, double(x.peak - x.start) / size, who);
        };
        line("this build", f.mine);
        if (!other.isEmpty()) {
            line("other", f.theirs);
            const double r[] = {f.mine.read / f.theirs.read, f.mine.save / f.theirs.save,
                                f.mine.setValue / f.theirs.setValue};
            std::printf("%-28s %9.2f %9s %9.2f %9.2f            ratio (this / other)\n", "", r[0], "", r[1], r[2]);
            if (f.bytes == files[0].bytes && (r[0] > 1.1 || r[1] > 1.1 || r[2] > 1.1))
                failed = true;
        }
        if (double(f.mine.peak - f.mine.start) > 10 * size)
            failed = true;
    }
    // One write costs what it costs whatever the file: at 20 MiB no more than a few times what it costs at 1 MiB.
    const double small = files[3].mine.write, large = files[0].mine.write;
    std::printf("one write: %.1f us at %.2f MiB, %.1f us at %.2f MiB\n", small * 1e6, double(files[3].bytes) / (1 << 20),
                large * 1e6, double(files[0].bytes) / (1 << 20));
    if (large > 4 * small + 20e-6)
        failed = true;
    return failed && !shortForm ? 1 : 0;
}
