// A history export of a million rows of ten numeric columns into a new worksheet, written and saved;
// then the saved workbook opened again and a small worksheet added to it, as the result list does.
// Reports the write rate and the peak memory of both against the size of the saved file; ends with 2
// when either peak exceeds twice the file.

#include "ShortForm.h"
#include "export/cXMLExcelExport.h"
#include "link/AppContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <string>
#include <sys/resource.h>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

namespace {

// The process's resident set now or at its peak since the last reset, in bytes; Qt's containers and the
// XML library allocate with malloc, so the resident set is what tells.
double statusBytes(const char *field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = field;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::strtod(line.c_str() + key.size(), nullptr) * 1024.0;
    return -1;
}

void resetPeak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv) {
    const bool shortForm = TakeShortSwitch(argc, argv);
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : shortForm ? 5000 : 1000000;
    AppContext ctx;
    ctx.LogFolder = QStringLiteral("/nonexistent/kerno-bench");
    if (rows < 1) {
        std::fprintf(stderr, "usage: bench_spreadsheet [--short] [rows, 1 or more]\n");
        return 2;
    }
    // The run's own folder: two runs at once never open each other's workbook, and it goes when the run ends.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "bench_spreadsheet: no temporary folder: %s\n", qPrintable(folder.errorString()));
        return 1;
    }
    const QString file = folder.filePath(QStringLiteral("history.xml"));
    const auto failed = [&file](const char *what) {
        std::fprintf(stderr, "bench_spreadsheet: cannot %s %s\n", what, qPrintable(file));
        return 1;
    };

    resetPeak();
    double base = statusBytes("VmRSS:");
    double cpu = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    {
        cXMLExcelExport x(ctx);
        x.XMLFileName = file;
        if (x.OpenExportFile() != 1)
            return failed("open");
        const QString number = x.AddStyle(QString(), QStringLiteral("Number"), QStringLiteral("0.0"), QString());
        for (int c = 1; c <= 10; ++c)
            x.SetColumnStyle(qint16(c), number);
        x.WorkSheetName = QStringLiteral("History");
        x.CreateWorkSheet();
        x.AddHeaderLine(QStringLiteral("LAF;LAFmax;LAS;LASmax;LCpeak;LAeq;LAE;LAFTeq;LAFmin;LCF"));
        QString line;
        for (int i = 0; i < rows; ++i) {
            line.clear();
            for (int c = 0; c < 10; ++c) {
                const int v = 300 + (i * 37 + c * 101) % 700;
                if (c)
                    line += u';';
                line += QString::number(v / 10) + u',' + QString::number(v % 10);
            }
            x.AddRow(line);
        }
        x.CloseWorkSheet();
        if (x.SaveExportFile() != 1)
            return failed("save");
    }
    const double writeSeconds = clock.elapsed() / 1000.0;
    const double writeCpu = cpuSeconds() - cpu;
    const double writePeak = statusBytes("VmHWM:") - base;
    const double fileBytes = double(QFile(file).size());
    if (fileBytes <= 0)
        return failed("find the saved");

    resetPeak();
    base = statusBytes("VmRSS:");
    cpu = cpuSeconds();
    clock.restart();
    {
        cXMLExcelExport x(ctx);
        x.XMLFileName = file;
        if (x.OpenExportFile() != 1)
            return failed("open");
        x.WorkSheetName = QStringLiteral("Results");
        x.CreateWorkSheet();
        x.AddHeaderLine(QStringLiteral("Measurement;Start;LAeq"));
        x.AddHeaderLine(QStringLiteral("M0001;2024-05-02 10:00:00;63.2"));
        x.CloseWorkSheet();
        if (x.SaveExportFile() != 1)
            return failed("save");
    }
    const double addSeconds = clock.elapsed() / 1000.0;
    const double addCpu = cpuSeconds() - cpu;
    const double addPeak = statusBytes("VmHWM:") - base;

    std::printf("rows %d x 10, file %.1f MB\n", rows, fileBytes / 1e6);
    std::printf("write and save: %.2f s (%.2f s CPU), %.0f rows/s, %.1f MB/s; peak RSS growth %.1f MB = %.3f x file "
                "(goal <= 2)\n",
                writeSeconds, writeCpu, rows / writeSeconds, fileBytes / 1e6 / writeSeconds, writePeak / 1e6,
                writePeak / fileBytes);
    std::printf("re-open, add a worksheet, save: %.2f s (%.2f s CPU); peak RSS growth %.1f MB = %.3f x file "
                "(goal <= 2)\n",
                addSeconds, addCpu, addPeak / 1e6, addPeak / fileBytes);
    return (writePeak <= 2 * fileBytes && addPeak <= 2 * fileBytes) || shortForm ? 0 : 2;
}
