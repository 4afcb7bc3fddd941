/*
 * Builds a two-column table of caption and value labels inside a scroll area and keeps it filled
 * and fitted. The constructor creates the labels once; after that LayoutRows() decides which
 * result rows are shown and in what order, and Show() only exchanges texts, the CRC colour and the
 * break row. Both end in fitRows(), as does a resize, because the height of the rows and the width
 * left beside the scroll bar depend on what is shown. Positions are given in twips measured from
 * the top of the panel and converted to pixels when a label is placed.
 */
#include "mainwindow/FileInfoPanel.h"

#include "mainwindow/frmFieldbenchSettings.h"
#include "storage/FileInfoTexts.h"

#include <QLabel>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace {

// Captions of the rows as the window is created; 28 and 29 are never shown.
const char *fileInfoCaption(int k) {
    switch (k) {
    case 1:
        return "LAF :";
    case 2:
        return "LAFmax :";
    case 3:
        return "LAS :";
    case 4:
        return "LASmax :";
    case 5:
        return "LCpeak :";
    case 6:
        return "LAeq :";
    case 7:
        return "LAE :";
    case 8:
        return "LAFTeq :";
    case 9:
        return "LAFTeq - LAeq :";
    case 10:
        return "LCpeak> (1) :";
    case 11:
        return "LCpeak> (2) :";
    case 12:
        return "LCpeak> (3) :";
    case 13:
        return "LAFn (1) :";
    case 14:
        return "LAFn (2) :";
    case 15:
        return "LAFn (3) :";
    case 16:
        return "LAFmin :";
    case 17:
        return "LASmin :";
    case 18:
        return "LCF :";
    case 19:
        return "LCFmax :";
    case 20:
        return "LCFmin :";
    case 21:
        return "LCeq :";
    case 22:
        return "LCeq - LAeq :";
    case 23:
        return "LAFT :";
    case 24:
        return "LAImax :";
    case 25:
        return "LAIeq :";
    case 26:
        return "LAIeq - LAeq :";
    case 27:
        return "LApeak :";
    case 28:
        return "28 :";
    case 29:
        return "29 :";
    case 30:
        return "Spectrum :";
    case 32:
        return "Overrange :";
    case 33:
        return "Underrange :";
    // Of the numbers 1 to 33 only 31 ends here, so its entries in both label arrays stay null.
    default:
        return nullptr;
    }
}

// Column geometry in twips: captions span 60 to 1700, and values begin at 1760 and end at 3840.
// fitRows() starts from these full widths on each call, so narrowing does not add up over several
// calls.
constexpr int LabelLeft = 60;
constexpr int LabelWidth = 1640;
constexpr int ValueLeft = 1760;
constexpr int ValueWidth = 2080;
constexpr int RowPitch = 240;
// Where the scrolled rows begin, under the picture and the file name.
constexpr int RowsTop = 720;

// The null test lets Show() pass a row number that has no labels, such as 31.
void setIfChanged(QLabel *label, const QString &text) {
    if (label && label->text() != text)
        label->setText(text);
}

QLabel *makeLabel(QWidget *parent, const QString &name, const QString &text, bool value) {
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    // The alignment is more than looks: fitRows() tells captions from values by it, so a caption
    // that is not right-aligned would be moved into the value column.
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
    // A child of the panel and not of m_rows, so the name stays in place while the rows scroll. It
    // ends at 480 twips, above RowsTop.
    AnzFileName->setGeometry(TwipsToPixels(120) + 40, TwipsToPixels(240), TwipsToPixels(2800), TwipsToPixels(240));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("PanelFileInfo_Rows"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A click still gives the focus to the panel, not to the scroll area.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // Created without a parent because setWidget() makes the scroll area its owner. The scroll
    // area does not resize it, so fitRows() has to set its size.
    m_rows = new QWidget;
    m_scroll->setWidget(m_rows);
    // Must come after setWidget(), which switches the widget's background filling on.
    m_rows->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);

    struct Fixed {
        const char *label;
        const char *labelName;
        const char *valueName;
        QLabel **value;
        int top;
    };
    // Each entry carries the address of the member that receives its value label, so one loop can
    // create all three rows.
    const Fixed fixed[] = {
        {"Created :", "lblFileTime", "AnzFileTime", &AnzFileTime, 960},
        {"Size :", "lblFileSize", "AnzFileSize", &AnzFileSize, 1200},
        {"Duration :", "lblFileDuration", "AnzFileDuration", &AnzFileDuration, 1440},
    };
    for (const Fixed &f : fixed) {
        QLabel *l = makeLabel(m_rows, QString::fromLatin1(f.labelName), QString::fromLatin1(f.label), false);
        *f.value = makeLabel(m_rows, QString::fromLatin1(f.valueName), QStringLiteral("---"), true);
        placeRow(l, *f.value, f.top);
    }
    // The row number is also the array index, hence 34 entries with 0 unused. Rows 28 and 29 do
    // get labels, which LayoutRows() keeps hidden.
    for (int k = 1; k <= 33; ++k) {
        const char *caption = fileInfoCaption(k);
        if (!caption)
            continue;
        const QString suffix = QStringLiteral("_%1").arg(k);
        lblFileInfo[size_t(k)] =
            makeLabel(m_rows, QStringLiteral("lblFileInfo") + suffix, QString::fromLatin1(caption), false);
        FIValue[size_t(k)] = makeLabel(m_rows, QStringLiteral("FIValue") + suffix, QStringLiteral("---"), true);
    }
    // The range rows stand under the duration on every variant.
    placeRow(lblFileInfo[32], FIValue[32], 1920);
    placeRow(lblFileInfo[33], FIValue[33], 2160);
    lblCRCCheck = makeLabel(m_rows, QStringLiteral("lblCRCCheck"), QStringLiteral("CRC-Check:"), false);
    txtCRCCheck = makeLabel(m_rows, QStringLiteral("txtCRCCheck"), QStringLiteral("---"), true);
    lblSynchronisationMode =
        makeLabel(m_rows, QStringLiteral("lblSynchronisationMode"), QStringLiteral("Synchronisation :"), false);
    txtSynchronisationMode = makeLabel(m_rows, QStringLiteral("txtSynchronisationMode"), QStringLiteral("---"), true);
    lblFileInfoBreakTime =
        makeLabel(m_rows, QStringLiteral("lblFileInfoBreakTime"), QStringLiteral("Recording break :"), false);
    txtBreakTime = makeLabel(m_rows, QStringLiteral("txtBreakTime"), QStringLiteral("---"), true);
    lblFileInfoBreakTime->hide();
    txtBreakTime->hide();
    // Until a variant lays the rows out, those of a 2143.
    QList<int> rows;
    for (int k : {2, 16, 4, 17, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})
        rows << k;
    LayoutRows(rows, false);
}

void FileInfoPanel::placeRow(QLabel *label, QLabel *value, int topTwips) {
    // Tops are counted from the panel, but the labels live in m_rows, which begins at RowsTop: a
    // top of 960 lands 240 twips below the start of the scrolled area.
    const int top = TwipsToPixels(topTwips) - TwipsToPixels(RowsTop);
    const int height = TwipsToPixels(RowPitch);
    label->setGeometry(TwipsToPixels(LabelLeft), top, TwipsToPixels(LabelWidth), height);
    value->setGeometry(TwipsToPixels(ValueLeft), top, TwipsToPixels(ValueWidth), height);
}

void FileInfoPanel::LayoutRows(const QList<int> &rows, bool crcRow) {
    // Uses the labels without a null test, which holds because each number from 1 to 30 has a
    // caption. Rows 32 and 33 are outside the loop and stay shown.
    for (int k = 1; k <= 30; ++k) {
        const bool shown = rows.contains(k) && k != 28 && k != 29;
        lblFileInfo[size_t(k)]->setVisible(shown);
        FIValue[size_t(k)]->setVisible(shown);
    }
    // The underrange row ends at 2400, so starting at 2640 leaves one row empty. The 15 rows set
    // by the constructor fill 2640 to 6240; without a CRC row synchronisation then stands at 6480
    // and the break at 6720, with one they move to 6720 and 6960.
    int t = 2640;
    for (int k : rows) {
        // An unusable number is skipped without advancing t, so it leaves no gap.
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
    // The added pitch keeps an empty row above synchronisation. The break row is placed even while
    // hidden, so that Show() only has to switch its visibility.
    placeRow(lblSynchronisationMode, txtSynchronisationMode, t + RowPitch);
    placeRow(lblFileInfoBreakTime, txtBreakTime, t + 2 * RowPitch);
    fitRows();
}

void FileInfoPanel::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    const QRect inside = contentsRect();
    const int top = std::max(inside.top(), TwipsToPixels(RowsTop));
    // QRect::bottom() is the last row of pixels inside, hence the + 1. A panel lower than the
    // header gives a height of 0 instead of a negative one.
    m_scroll->setGeometry(inside.left(), top, inside.width(), std::max(0, inside.bottom() + 1 - top));
    fitRows();
}

// The rows' area as high as its last shown row. With the scroll bar beside it the columns give up its width,
// first the room the captions leave free, then the values' room, so that both stay readable.
void FileInfoPanel::fitRows() {
    if (!m_rows)
        return;
    int bottom = 0;
    int caption = 0;
    const QList<QLabel *> labels = m_rows->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    for (const QLabel *l : labels) {
        // isHidden() is true only for labels that were switched off themselves. isVisible() would
        // also leave out every row while the panel is not on screen yet, and the height would come
        // out too small.
        if (l->isHidden())
            continue;
        bottom = std::max(bottom, l->geometry().bottom() + 1);
        if (l->alignment() & Qt::AlignRight)
            caption = std::max(caption, l->fontMetrics().horizontalAdvance(l->text()) + 2 * l->margin() + 2);
    }
    const int height = bottom + TwipsToPixels(60);
    int width = m_scroll->width();
    // The width of the bar is taken off in advance, by the same comparison of heights that makes
    // the scroll area show it.
    if (height > m_scroll->height())
        width -= m_scroll->verticalScrollBar()->sizeHint().width();
    const int labelWidth = TwipsToPixels(LabelWidth);
    const int shortfall = std::max(0, TwipsToPixels(ValueLeft) + TwipsToPixels(ValueWidth) - width);
    // With a shortfall of 20 pixels and captions that leave 14 free, the value column moves left
    // by 14 and its labels lose the other 6. If the widest caption already fills its column, the
    // shift is 0 and the values bear all of it.
    const int shift = std::clamp(labelWidth - caption, 0, shortfall);
    const int valueWidth = TwipsToPixels(ValueWidth) - (shortfall - shift);
    // Hidden labels are adjusted too, so a row shown later already has the current widths. Only x
    // and width change; the vertical place comes from placeRow().
    for (QLabel *l : labels) {
        if (l->alignment() & Qt::AlignRight)
            l->setGeometry(TwipsToPixels(LabelLeft), l->y(), labelWidth - shift, l->height());
        else
            l->setGeometry(TwipsToPixels(ValueLeft) - shift, l->y(), valueWidth, l->height());
    }
    m_rows->resize(std::max(0, width), height);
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
    // Duration, CRC and synchronisation are optional: when one is absent, its label keeps the text
    // of the earlier call.
    if (t.Duration)
        setIfChanged(AnzFileDuration, *t.Duration);
    if (t.CrcText) {
        setIfChanged(txtCRCCheck, *t.CrcText);
        // Set on each CRC text, even an unchanged one, so that the red of an earlier error goes
        // away with the next result that has none.
        QPalette p = txtCRCCheck->palette();
        p.setColor(QPalette::WindowText, t.CrcError ? QColor(Qt::red) : palette().color(QPalette::ButtonText));
        txtCRCCheck->setPalette(p);
    }
    if (t.Synchronisation)
        setIfChanged(txtSynchronisationMode, *t.Synchronisation);
    // A hidden row keeps no measurement's break: it comes back with its own or with none.
    setIfChanged(txtBreakTime, t.BreakVisible ? t.BreakTime : QStringLiteral("---"));
    txtBreakTime->setVisible(t.BreakVisible);
    lblFileInfoBreakTime->setVisible(t.BreakVisible);
    // The captions and the break row may have changed the room the rows need.
    fitRows();
}
