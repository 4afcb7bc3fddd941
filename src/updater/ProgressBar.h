#pragma once

#include <QWidget>

// The updater's own progress bar: a filled rectangle 15 twips in from the left and top whose width
// follows Value (0 to 100). Sizes are kept in twips (15 to a pixel) as the window's layout is.
class ProgressBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int TwipsPerPixel = 15;

    explicit ProgressBar(QWidget *parent = nullptr);

    int Value() const { return m_value; }
    // Values above 100 count as 100 (and below 0 as 0); redraws.
    void SetValue(int value);
    // Width of the filled rectangle in twips: (width - 60) x Value / 100, at least 1.
    int RectangleWidth() const;
    int RectangleHeight() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_value = 0;
};
