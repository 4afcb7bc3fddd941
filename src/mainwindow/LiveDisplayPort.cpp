/*
 * Passes live readings and status changes on to the widgets handed over in Controls. Row texts,
 * colours and captions go to the value board and source names to the graph, while the overload,
 * underrange and record panels get a pixmap whose key is stored along with it. The marker panel
 * and the ShowMark callback may be missing; the other controls must be set before a call that uses
 * them.
 */
#include "mainwindow/LiveDisplayPort.h"

#include "displays/HistoryGraphPanel.h"
#include "displays/LiveValueBoard.h"
#include "mainwindow/frmFieldbenchPictures.h"
#include "session/ToolButtons.h"

#include <QLabel>
#include <QPalette>

void LiveDisplayPort::setPicture(const PicturePanel &panel, const QString &key, const QPixmap &picture) {
    panel.Label->setPixmap(picture);
    *panel.Key = key;
}

void LiveDisplayPort::SetValueText(int row, const QString &text) {
    m.Values->SetValueText(row, text);
}

void LiveDisplayPort::SetValueColor(int row, qint32 colour) {
    m.Values->SetValueColor(row, colour);
}

void LiveDisplayPort::SetNameCaption(int row, const QString &text) {
    m.Values->SetNameCaption(row, text);
}

void LiveDisplayPort::SetStatusIcon(StatusIcon icon, int number) {
    const bool overflow = icon == LiveValueView::Overflow;
    const PicturePanel &panel = overflow ? m.Overflow : m.Underrange;
    // The key is the bare number without the kind of icon, which is enough because the two panels
    // keep separate keys. A repeated number returns here before a pixmap is fetched.
    if (*panel.Key == QString::number(number))
        return;
    setPicture(panel, QString::number(number),
               overflow ? FieldbenchPictures::OverflowIcon(number) : FieldbenchPictures::UnderrangeIcon(number));
}

bool LiveDisplayPort::MarkerPanelVisible() const {
    // isHidden() reads the label's own flag, so a marker inside a window that is not on screen
    // still counts as visible.
    return m.Marker && !m.Marker->isHidden();
}

void LiveDisplayPort::SetMarkerPanelVisible(bool visible) {
    if (m.Marker)
        m.Marker->setVisible(visible);
}

bool LiveDisplayPort::MarkButtonHeld() const {
    return m.Mark->Tag == QLatin1String("1");
}

void LiveDisplayPort::SetMarkPicture(const QString &key) {
    m.Mark->Picture = key;
    if (m.ShowMark)
        m.ShowMark();
}

QString LiveDisplayPort::RecordPictureTag() const {
    return m.Record.Label->property("Tag").toString();
}

void LiveDisplayPort::SetRecordPicture(const RecordPicture &picture) {
    setPicture(m.Record, picture.Key, FieldbenchPictures::RecordState(picture.Key));
    m.Record.Label->setProperty("Tag", picture.Tag);
}

void LiveDisplayPort::SetLAFnSourceText(int valueIndex, const QString &text) {
    m.Graph->SetLAFnSourceText(valueIndex, text);
}

void LiveDisplayPort::SetRawValueCaption(RawValueLabel label, const QString &text) {
    if (label >= 0 && label < 3)
        m.Values->RawValue[size_t(label)]->setText(text);
}

void LiveDisplayPort::SetRawValueForeColor(RawValueLabel label, qint32 colour) {
    if (label < 0 || label >= 3)
        return;
    QLabel *l = m.Values->RawValue[size_t(label)];
    // Changing one role in a copy of the palette keeps the label's other colours.
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, LiveColor(colour));
    l->setPalette(p);
}
