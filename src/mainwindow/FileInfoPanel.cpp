#include "mainwindow/FileInfoPanel.h"

#include "mainwindow/frmFieldbenchSettings.h"
#include "storage/FileInfoTexts.h"

#include <QLabel>
#include <QPalette>

namespace {

// Captions of the rows as the window is created; 28 and 29 are never shown.
const char *fileInfoCaption(int k) {
    switch (k) {
    case 1: return "LAF :";
    case 2: return "LAFmax :";
    case 3: return "LAS :";
    case 4: return "LASmax :";
    case 5: return "LCpeak :";
    case 6: return "LAeq :";
    case 7: return "LAE :";
    case 8: return "LAFTeq :";
    case 9: return "LAFTeq - LAeq :";
    case 10: return "LCpeak> (1) :";
    case 11: return "LCpeak> (2) :";
    case 12: return "LCpeak> (3) :";
    case 13: return "LAFn (1) :";
    case 14: return "LAFn (2) :";
    case 15: return "LAFn (3) :";
    case 16: return "LAFmin :";
    case 17: return "LASmin :";
    case 18: return "LCF :";
    case 19: return "LCFmax :";
    case 20: return "LCFmin :";
    case 21: return "LCeq :";
    case 22: return "LCeq - LAeq :";
    case 23: return "LAFT :";
    case 24: return "LAImax :";
    case 25: return "LAIeq :";
    case 26: return "LAIeq - LAeq :";
    case 27: return "LApeak :";
    case 28: return "28 :";
    case 29: return "29 :";
    case 30: return "Spectrum :";
    case 32: return "Overrange :";
    case 33: return "Underrange :";
    default: return nullptr;
    }
}

constexpr int LabelLeft = 60;
constexpr int LabelWidth = 1640;
constexpr int ValueLeft = 1760;
constexpr int ValueWidth = 2080;
constexpr int RowPitch = 240;

void setIfChanged(QLabel *label, const QString &text) {
    if (label && label->text() != text)
        label->setText(text);
}

QLabel *makeLabel(QWidget *parent, const QString &name, const QString &text, bool value) {
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAlignment((value ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    if (value)
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

} // namespace

FileInfoPanel::FileInfoPanel(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("PanelFileInfo"));
    setFrameShape(QFrame::StyledPanel);
    // An erased or scheduled row hands the focus here, so the list loses it.
    setFocusPolicy(Qt::ClickFocus);
    AnzFileName = makeLabel(this, QStringLiteral("AnzFileName"), QStringLiteral("---"), true);
    QFont bold = AnzFileName->font();
    bold.setBold(true);
    AnzFileName->setFont(bold);
    AnzFileName->setGeometry(TwipsToPixels(120) + 40, TwipsToPixels(240), TwipsToPixels(2800), TwipsToPixels(240));

    struct Fixed {
        const char *label;
        const char *labelName;
        const char *valueName;
        QLabel **value;
        int top;
    };
    const Fixed fixed[] = {
        {"Created :", "lblFileTime", "AnzFileTime", &AnzFileTime, 960},
        {"Size :", "lblFileSize", "AnzFileSize", &AnzFileSize, 1200},
        {"Duration :", "lblFileDuration", "AnzFileDuration", &AnzFileDuration, 1440},
    };
    for (const Fixed &f : fixed) {
        QLabel *l = makeLabel(this, QString::fromLatin1(f.labelName), QString::fromLatin1(f.label), false);
        *f.value = makeLabel(this, QString::fromLatin1(f.valueName), QStringLiteral("---"), true);
        placeRow(l, *f.value, f.top);
    }
    for (int k = 1; k <= 33; ++k) {
        const char *caption = fileInfoCaption(k);
        if (!caption)
            continue;
        const QString suffix = QStringLiteral("_%1").arg(k);
        lblFileInfo[size_t(k)] = makeLabel(this, QStringLiteral("lblFileInfo") + suffix, QString::fromLatin1(caption), false);
        FIValue[size_t(k)] = makeLabel(this, QStringLiteral("FIValue") + suffix, QStringLiteral("---"), true);
    }
    // The range rows stand under the duration on every variant.
    placeRow(lblFileInfo[32], FIValue[32], 1920);
    placeRow(lblFileInfo[33], FIValue[33], 2160);
    lblCRCCheck = makeLabel(this, QStringLiteral("lblCRCCheck"), QStringLiteral("CRC-Check:"), false);
    txtCRCCheck = makeLabel(this, QStringLiteral("txtCRCCheck"), QStringLiteral("---"), true);
    lblSynchronisationMode =
        makeLabel(this, QStringLiteral("lblSynchronisationMode"), QStringLiteral("Synchronisation :"), false);
    txtSynchronisationMode = makeLabel(this, QStringLiteral("txtSynchronisationMode"), QStringLiteral("---"), true);
    lblFileInfoBreakTime =
        makeLabel(this, QStringLiteral("lblFileInfoBreakTime"), QStringLiteral("Recording break :"), false);
    txtBreakTime = makeLabel(this, QStringLiteral("txtBreakTime"), QStringLiteral("---"), true);
    lblFileInfoBreakTime->hide();
    txtBreakTime->hide();
    // Until a variant lays the rows out, those of a 2143.
    QList<int> rows;
    for (int k : {2, 16, 4, 17, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})
        rows << k;
    LayoutRows(rows, false);
}

void FileInfoPanel::placeRow(QLabel *label, QLabel *value, int topTwips) {
    const int top = TwipsToPixels(topTwips);
    const int height = TwipsToPixels(RowPitch);
    label->setGeometry(TwipsToPixels(LabelLeft), top, TwipsToPixels(LabelWidth), height);
    value->setGeometry(TwipsToPixels(ValueLeft), top, TwipsToPixels(ValueWidth), height);
}

void FileInfoPanel::LayoutRows(const QList<int> &rows, bool crcRow) {
    for (int k = 1; k <= 30; ++k) {
        const bool shown = rows.contains(k) && k != 28 && k != 29;
        lblFileInfo[size_t(k)]->setVisible(shown);
        FIValue[size_t(k)]->setVisible(shown);
    }
    int t = 2640;
    for (int k : rows) {
        if (k < 1 || k > 30 || k == 28 || k == 29)
            continue;
        placeRow(lblFileInfo[size_t(k)], FIValue[size_t(k)], t);
        t += RowPitch;
    }
    lblCRCCheck->setVisible(crcRow);
    txtCRCCheck->setVisible(crcRow);
    if (crcRow) {
        placeRow(lblCRCCheck, txtCRCCheck, t);
        t += RowPitch;
    }
    placeRow(lblSynchronisationMode, txtSynchronisationMode, t + RowPitch);
    placeRow(lblFileInfoBreakTime, txtBreakTime, t + 2 * RowPitch);
}

void FileInfoPanel::SetFileTime(const QString &text) {
    setIfChanged(AnzFileTime, text);
}

void FileInfoPanel::Show(const FileInfoTexts &t) {
    setIfChanged(AnzFileName, t.FileName);
    setIfChanged(AnzFileTime, t.FileTime);
    setIfChanged(AnzFileSize, t.FileSize);
    for (const auto &[k, text] : t.Labels)
        if (k >= 1 && k <= 33)
            setIfChanged(lblFileInfo[size_t(k)], text);
    for (const auto &[k, text] : t.Values)
        if (k >= 1 && k <= 33)
            setIfChanged(FIValue[size_t(k)], text);
    if (t.Duration)
        setIfChanged(AnzFileDuration, *t.Duration);
    if (t.CrcText) {
        setIfChanged(txtCRCCheck, *t.CrcText);
        QPalette p = txtCRCCheck->palette();
        p.setColor(QPalette::WindowText, t.CrcError ? QColor(Qt::red) : palette().color(QPalette::ButtonText));
        txtCRCCheck->setPalette(p);
    }
    if (t.Synchronisation)
        setIfChanged(txtSynchronisationMode, *t.Synchronisation);
    if (t.BreakVisible)
        setIfChanged(txtBreakTime, t.BreakTime);
    txtBreakTime->setVisible(t.BreakVisible);
    lblFileInfoBreakTime->setVisible(t.BreakVisible);
}
