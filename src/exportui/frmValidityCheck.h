#pragma once

#include <QDialog>
#include <QLocale>
#include <QPixmap>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;

// The export file validity check window: shows the values of an export file's sidecar and, after
// ValidateFile, whether the sidecar still matches the file. Not modal; OK or the close box unloads it.
class frmValidityCheck : public QDialog {
    Q_OBJECT
public:
    // check: the sidecar check of an export file (1 valid, 0 not).
    explicit frmValidityCheck(std::function<qint16(const QString &)> check, QWidget *parent = nullptr);

    QString FileName() const { return m_fileName; }
    // Fills the labels from the export file's sidecar; a label whose key is missing keeps its text.
    void setFileName(const QString &FileName);
    void ValidateFile();

    // The locale whose long date and time formats show the export time; the system's by default.
    QLocale Locale = QLocale::system();

    // The status picture's key: "StateUnDone", "StateOK" or "StateError".
    QString StatusKey() const { return m_statusKey; }

    QLabel *lblFileTitle = nullptr;
    QLabel *lblDeviceInfo = nullptr;
    QLabel *lblFirmwareInfo = nullptr;
    QLabel *lblSerialNumber = nullptr;
    QLabel *lblExportTime = nullptr;
    QLabel *lblFieldbench = nullptr;
    QLabel *imgStatus = nullptr;
    QPushButton *OKButton = nullptr;

    // "13 May 2025, 14:03:09" style: the locale's long date, ", ", its time; "---" unless exactly
    // 14 digits of a real moment.
    static QString ExportTimeText(const QString &stamp, const QLocale &locale);

private:
    void showStatus(const QString &key);
    static QPixmap statusPicture(const QString &key);

    std::function<qint16(const QString &)> m_check;
    QString m_fileName;
    QString m_statusKey;
};
