#pragma once

#include "displays/LiveValues.h"

#include <QFont>
#include <QWidget>
#include <array>
#include <functional>
#include <span>

class QLabel;

// The live-value panel's labels: per row a name, a value and a unit, and the three raw levels below.
// Rows are placed at the layout's positions in twips and scaled, with the font, to the panel's height.
class LiveValueBoard : public QWidget {
    Q_OBJECT
public:
    explicit LiveValueBoard(QWidget *parent = nullptr);

    std::array<QLabel *, LiveValueRowCount> lblDisplayValue{};
    std::array<QLabel *, LiveValueRowCount> DisplayValue{};
    std::array<QLabel *, LiveValueRowCount> lblDisplayUnit{};
    std::array<QLabel *, 3> RawValue{}; // LA, LC, LCpeak
    std::array<QLabel *, 3> RawCaption{};
    std::array<QLabel *, 3> RawUnit{};

    // Shows the rows whose value bit is set in the variant's mask, in the setup table's order of values
    // (setup value numbers 1 to 27), and the raw levels below them; the time row keeps its place.
    void LayoutRows(std::span<const int> rowOrder, qint32 variantMask);
    // Shows every row in panel order (before a device is known).
    void LayoutAllRows();

    // A row's name caption; a caption wider than its place is written smaller.
    void SetNameCaption(int row, const QString &text);
    void SetValueText(int row, const QString &text);
    void SetValueColor(int row, qint32 colour);
    void SetValueBackColor(int row, qint32 colour);
    qint32 ValueColor(int row) const { return m_fore[size_t(row)]; }

    // A click on a value row.
    std::function<void(int row)> OnValueClick;

    // The panel's content height in twips before scaling.
    int ContentHeightTwips() const { return m_bottom; }

protected:
    void resizeEvent(QResizeEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Place {
        QLabel *Label;
        int Left, Top, Width, Height; // twips
    };
    void place();
    void fit(QLabel *label);
    std::vector<Place> m_places;
    QFont m_font;
    std::array<qint32, LiveValueRowCount> m_fore{};
    int m_bottom = 0;
};

// A colour &H00BBGGRR as the toolkit's; system colours (top bit) become the palette's button text.
QColor LiveColor(qint32 colour);
