// kerno-export-sample: runs the export of a sample folder of the export tests again through the export
// driver and writes what it exports into the folder's out/ (or the folder given).
#include "export-sample/ExportSampleRun.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    if (args.size() < 2 || args.size() > 3 || args.at(1).startsWith(QLatin1Char('-'))) {
        err << "usage: kerno-export-sample <sample-folder> [out-folder]\n";
        return 2;
    }
    const QString sample = args.at(1);
    const QString out = args.size() == 3 ? args.at(2) : sample + QStringLiteral("/out");
    QString error;
    const int result = RunExportSample(sample, out, error);
    if (!error.isEmpty())
        err << error << '\n';
    QTextStream(stdout) << "export result " << result << '\n';
    return result == 1 ? 0 : 1;
}
