/*
 * Shows what an export file's sidecar says about it and marks the file as unchecked, valid or in
 * error. setFileName has to come first: it stores the name, fills the labels and resets the
 * status. ValidateFile then passes that name to the check given to the constructor and shows the
 * verdict. OK stays disabled until a verdict is there. The status key and its picture change
 * together in showStatus.
 */
#include "exportui/frmValidityCheck.h"

#include "core/Helpers.h"
#include "core/IniProfile.h"
#include "export/ValidInfo.h"
#include "platform/Ansi.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

namespace {

// Positions and sizes are laid out in twips, 15 to a pixel, all scaled up alike where the font needs more
// room than the captions' column has.
QRect twips(double scale, int left, int top, int width, int height) {
    // The fixed 15 twips to a pixel ignore the screen's resolution; only scale enlarges the
    // layout. Fractions are cut off.
    const double f = scale / 15.0;
    return QRect(int(left * f), int(top * f), int(width * f), int(height * f));
}

QLabel *label(QWidget *parent, const QString &text, const QRect &r, bool right) {
    auto *l = new QLabel(text, parent);
    l->setGeometry(r);
    l->setAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}

// Reads one value from the sidecar's "Info" section; the callers take an empty result as a missing
// key.
QString readKey(const QString &exportFile, const char *key) {
    return fromAnsi(ReadProfileString(ValidInfo::SidecarName(exportFile), "Info", key));
}

} // namespace

frmValidityCheck::frmValidityCheck(std::function<qint16(const QString &)> check, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_check(std::move(check)) {
    setWindowTitle(QStringLiteral("Export file validity check"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    const QFontMetrics metrics(font());
    int widest = 0;
    // These have to match the captions created below, or the column may turn out too narrow for
    // one of them. The 4 pixels are spare room.
    for (const char *caption : {"File name :", "Device type :", "Firmware :", "Serial number :", "Export time :",
                                "Fieldbench :", "Validity status :"})
        widest = qMax(widest, metrics.horizontalAdvance(QString::fromLatin1(caption)) + 4);
    // The captions' column is 1095 / 15 = 73 pixels wide. If the widest caption needs 90, scale is
    // about 1.23 and the window grows from 440 by 166 to 542 by 204 pixels. A narrower font leaves
    // the scale at 1.
    const double scale = qMax(1.0, widest / (1095.0 / 15.0));
    const auto at = [scale](int left, int top, int width, int height) {
        return twips(scale, left, top, width, height);
    };
    setFixedSize(at(0, 0, 6600, 2490).size());

    label(this, QStringLiteral("File name :"), at(120, 240, 1095, 255), true);
    lblFileTitle = label(this, QString(), at(1320, 240, 5055, 255), false);
    label(this, QStringLiteral("Device type :"), at(120, 600, 1095, 255), true);
    lblDeviceInfo = label(this, QStringLiteral("---"), at(1320, 600, 3495, 255), false);
    label(this, QStringLiteral("Firmware :"), at(120, 840, 1095, 255), true);
    lblFirmwareInfo = label(this, QStringLiteral("---"), at(1320, 840, 4575, 255), false);
    label(this, QStringLiteral("Serial number :"), at(120, 1080, 1095, 255), true);
    lblSerialNumber = label(this, QStringLiteral("---"), at(1320, 1080, 3495, 255), false);
    label(this, QStringLiteral("Export time :"), at(120, 1320, 1095, 255), true);
    lblExportTime = label(this, QStringLiteral("---"), at(1320, 1320, 3495, 255), false);
    label(this, QStringLiteral("Fieldbench :"), at(120, 1560, 1095, 255), true);
    lblFieldbench = label(this, QStringLiteral("---"), at(1320, 1560, 4695, 255), false);
    label(this, QStringLiteral("Validity status :"), at(120, 1980, 1095, 255), true);
    imgStatus = new QLabel(this);
    imgStatus->setGeometry(at(1320, 1965, 375, 375));
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setGeometry(at(5160, 1920, 1215, 375));
    OKButton->setEnabled(false);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::close);
    showStatus(QStringLiteral("StateUnDone"));

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

void frmValidityCheck::setFileName(const QString &FileName) {
    m_fileName = FileName;
    lblFileTitle->setText(FileTitle(FileName));
    // A verdict on the file shown before must not stand beside the new name.
    showStatus(QStringLiteral("StateUnDone"));

    QString device = readKey(FileName, "MeasurementDevice");
    if (!device.isEmpty()) {
        const qsizetype comma = device.indexOf(QLatin1Char(','));
        // Puts a blank after the first comma: "AB,12" becomes "AB, 12". Without a comma the blank
        // goes to the front.
        device.insert(comma < 0 ? 0 : comma + 1, QLatin1Char(' '));
        lblDeviceInfo->setText(device);
    }
    QString firmware = readKey(FileName, "Firmware");
    if (!firmware.isEmpty()) {
        const qsizetype build = firmware.indexOf(QStringLiteral("Build"), 0, Qt::CaseInsensitive);
        // Sets the build apart from the version: "1.20Build 7" becomes "1.20 Build 7". Text
        // without the word stays as it is.
        if (build >= 0)
            firmware.insert(build, QLatin1Char(' '));
        lblFirmwareInfo->setText(firmware);
    }
    const QString serial = readKey(FileName, "SerialNumber");
    if (!serial.isEmpty())
        lblSerialNumber->setText(serial);
    const QString program = readKey(FileName, "Fieldbench");
    if (!program.isEmpty())
        lblFieldbench->setText(program);
    const QString time = ExportTimeText(readKey(FileName, "ExportTime"), Locale);
    if (time != QStringLiteral("---"))
        lblExportTime->setText(time);
    // Closed to the user again until ValidateFile has run for this file.
    OKButton->setEnabled(false);
}

QString frmValidityCheck::ExportTimeText(const QString &stamp, const QLocale &locale) {
    // "20250513140309" passes both tests. The length is tested before parsing; "20250231120000"
    // has 14 digits too, but is no real date and fails the second test.
    if (stamp.size() != 14)
        return QStringLiteral("---");
    const QDateTime moment = QDateTime::fromString(stamp, QStringLiteral("yyyyMMddHHmmss"));
    if (!moment.isValid())
        return QStringLiteral("---");
    // The locale's long time format without a time zone, which the stamp does not carry.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QLatin1Char('t'));
    // Trimming removes the blank that stood before the time zone: "HH:mm:ss t" has become
    // "HH:mm:ss ".
    return locale.toString(moment.date(), QLocale::LongFormat) + QStringLiteral(", ") +
           locale.toString(moment.time(), timeFormat.trimmed());
}

void frmValidityCheck::ValidateFile() {
    // Override cursors are stacked for the whole application, so each way out of this method has
    // to restore this one.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The digest lets window events run: the window may be closed meanwhile.
    const QPointer<frmValidityCheck> self(this);
    const qint16 valid = m_check ? m_check(m_fileName) : 0;
    // Once the window is gone no member may be touched; the cursor belongs to the application and
    // can still be restored.
    if (!self) {
        QApplication::restoreOverrideCursor();
        return;
    }
    // Only 1 counts as valid. Any other result shows the error picture, and so does a missing
    // check, which yields 0.
    showStatus(valid == 1 ? QStringLiteral("StateOK") : QStringLiteral("StateError"));
    QApplication::restoreOverrideCursor();
    OKButton->setEnabled(true);
}

void frmValidityCheck::showStatus(const QString &key) {
    m_statusKey = key;
    imgStatus->setPixmap(statusPicture(key));
}

// Draws a white mark on a coloured disc: a tick for "StateOK", a cross for "StateError", and a
// dash on grey for any other key, "StateUnDone" included.
QPixmap frmValidityCheck::statusPicture(const QString &key) {
    QPixmap picture(24, 24);
    // A new pixmap's content is undefined, so the corners around the disc have to be cleared.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = key == QStringLiteral("StateOK")      ? QColor(0x2e, 0x9d, 0x3a)
                        : key == QStringLiteral("StateError") ? QColor(0xcc, 0x22, 0x22)
                                                              : QColor(0xa0, 0xa0, 0xa0);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(1, 1, 22, 22));
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (key == QStringLiteral("StateOK")) {
        p.drawPolyline(QPolygonF({QPointF(6.5, 12.5), QPointF(10.5, 16.5), QPointF(17.5, 8)}));
    } else if (key == QStringLiteral("StateError")) {
        p.drawLine(QPointF(8, 8), QPointF(16, 16));
        p.drawLine(QPointF(16, 8), QPointF(8, 16));
    } else {
        p.drawLine(QPointF(7, 12), QPointF(17, 12));
    }
    return picture;
}
