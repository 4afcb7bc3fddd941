/*
 * Draws the window's icons, button faces, state pictures and logos in code, so no image files are
 * loaded. Most pictures go through draw, which hands a painter scaled to a 16 x 16 grid to a small
 * drawing function; the logos and the tool bar strip work in real pixels instead. The shape
 * helpers set their own pen and brush and leave them set, so code that draws after a helper has to
 * choose its own. The public functions select a drawing by number or key and keep no state between
 * calls.
 */
#include "mainwindow/frmFieldbenchPictures.h"

#include "platform/TextFit.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <functional>

namespace FieldbenchPictures {
namespace {

// Colours shared by the drawings. Grey is the glyph colour of a disabled button or state.
const QColor Ink(0x30, 0x38, 0x48);
const QColor Accent(0x1f, 0x6f, 0xb2);
const QColor Green(0x2e, 0x9e, 0x44);
const QColor Red(0xd0, 0x2b, 0x2b);
const QColor Amber(0xe8, 0xa3, 0x17);
const QColor Grey(0xa8, 0xa8, 0xa8);

// Draws on a transparent square in a 16 x 16 coordinate system.
QPixmap draw(int size, const std::function<void(QPainter &)> &body) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Scales grid units to pixels: at size 32 each unit is two pixels, so positions and pen widths
    // grow together. The body runs before draw returns, which is why callers may capture their
    // locals by reference.
    p.scale(size / 16.0, size / 16.0);
    body(p);
    return pm;
}

// The width is in grid units, so 1.2 becomes 2.4 pixels at size 32. The round caps also turn a
// drawPoint into a round dot, which infoMark and statusMark rely on.
QPen pen(const QColor &c, double w = 1.2) {
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The outline cuts the top right corner, and the polyline then adds the folded corner; a polyline
// is not filled, so the sheet's fill stays as it is.
void page(QPainter &p, const QColor &fill = Qt::white) {
    QPolygonF sheet({{3, 1.5}, {10, 1.5}, {13, 4.5}, {13, 14.5}, {3, 14.5}});
    p.setPen(pen(Ink, 1));
    p.setBrush(fill);
    p.drawPolygon(sheet);
    p.drawPolyline(QPolygonF({{10, 1.5}, {10, 4.5}, {13, 4.5}}));
}

void folder(QPainter &p) {
    p.setPen(pen(QColor(0x9a, 0x6b, 0x10), 1));
    p.setBrush(QColor(0xf4, 0xc8, 0x4a));
    p.drawPolygon(QPolygonF({{1.5, 4}, {6, 4}, {7.5, 5.5}, {14.5, 5.5}, {14.5, 13.5}, {1.5, 13.5}}));
    p.setBrush(QColor(0xfb, 0xdd, 0x7e));
    // The front flap comes after the back so that it covers the back's lower part.
    p.drawPolygon(QPolygonF({{1.5, 13.5}, {3.5, 7.5}, {15.5, 7.5}, {14.5, 13.5}}));
}

void disk(QPainter &p) {
    p.setPen(pen(Ink, 1));
    p.setBrush(Accent);
    p.drawRoundedRect(QRectF(2, 2, 12, 12), 1.5, 1.5);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 2, 7, 4.5));
    p.setBrush(QColor(0xdd, 0xe6, 0xf0));
    p.drawRect(QRectF(4, 9, 8, 5));
}

void cross(QPainter &p, const QColor &c) {
    p.setPen(pen(c, 2.4));
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
}

void gear(QPainter &p) {
    p.setPen(pen(Ink, 1));
    p.setBrush(QColor(0x8c, 0x9b, 0xab));
    QPainterPath path;
    for (int i = 0; i < 8; ++i) {
        // Each tooth starts from the saved transform. Without save and restore the turns would add
        // up: 0, 45, then 135 degrees instead of 90.
        p.save();
        p.translate(8, 8);
        p.rotate(i * 45);
        p.drawRect(QRectF(-1.3, -7, 2.6, 3));
        p.restore();
    }
    // The teeth reach from 7 to 4 units from the centre and the body has a radius of 5, so drawing
    // the body last hides their inner ends.
    p.drawEllipse(QPointF(8, 8), 5, 5);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 8), 2, 2);
}

void magnifier(QPainter &p, bool plus) {
    p.setPen(pen(Ink, 1.4));
    p.setBrush(QColor(0xe6, 0xf2, 0xff));
    p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
    p.setPen(pen(Ink, 2.4));
    p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
    p.setPen(pen(Accent, 1.4));
    // The horizontal stroke is common to both lenses; the vertical one below turns the minus into
    // a plus.
    p.drawLine(QPointF(4.5, 6.5), QPointF(8.5, 6.5));
    if (plus)
        p.drawLine(QPointF(6.5, 4.5), QPointF(6.5, 8.5));
}

void triangle(QPainter &p, const QColor &c) {
    p.setPen(pen(c.darker(140), 1));
    p.setBrush(c);
    p.drawPolygon(QPolygonF({{4.5, 2.5}, {13.5, 8}, {4.5, 13.5}}));
}

void pauseBars(QPainter &p, const QColor &c) {
    p.setPen(pen(c.darker(140), 1));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(3.5, 2.5, 3.2, 11), 0.8, 0.8);
    p.drawRoundedRect(QRectF(9.3, 2.5, 3.2, 11), 0.8, 0.8);
}

void square(QPainter &p, const QColor &c) {
    p.setPen(pen(c.darker(140), 1));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(3, 3, 10, 10), 1.2, 1.2);
}

void recordDot(QPainter &p, const QColor &c, bool filled) {
    p.setPen(pen(c.darker(130), 1.4));
    // The ring is drawn either way; ToolButton passes its ON state as filled, so an OFF button
    // shows a hollow ring.
    p.setBrush(filled ? QBrush(c) : QBrush(Qt::NoBrush));
    p.drawEllipse(QPointF(8, 8), 5.2, 5.2);
}

void flag(QPainter &p, const QColor &c) {
    p.setPen(pen(Ink, 1.3));
    p.drawLine(QPointF(4, 2), QPointF(4, 14.5));
    p.setPen(pen(c.darker(140), 1));
    p.setBrush(c);
    p.drawPolygon(QPolygonF({{4.5, 2.5}, {13, 5}, {4.5, 8}}));
}

void tuningFork(QPainter &p, const QColor &c) {
    p.setPen(pen(c, 1.6));
    p.drawLine(QPointF(8, 9), QPointF(8, 14.5));
    QPainterPath fork;
    fork.moveTo(5, 2);
    fork.lineTo(5, 7);
    fork.quadTo(5, 9.5, 8, 9.5);
    fork.quadTo(11, 9.5, 11, 7);
    fork.lineTo(11, 2);
    // Filling would close the open path from prong to prong, so the brush is switched off.
    p.setBrush(Qt::NoBrush);
    p.drawPath(fork);
}

void exportSheet(QPainter &p, const QColor &c) {
    page(p);
    p.setPen(pen(c, 1.6));
    p.drawLine(QPointF(5, 9), QPointF(11, 9));
    p.drawPolyline(QPolygonF({{9, 7}, {11, 9}, {9, 11}}));
}

void infoMark(QPainter &p, const QColor &c) {
    p.setPen(pen(c.darker(130), 1));
    p.setBrush(c);
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    p.setPen(pen(Qt::white, 2));
    p.drawLine(QPointF(8, 7), QPointF(8, 12));
    // A point drawn with the 2 unit round pen gives the dot above the stem.
    p.drawPoint(QPointF(8, 4.3));
}

// A tool button face: raised (light top left edge), pressed (sunken, glyph moved by a pixel).
void buttonFace(QPainter &p, bool pressed) {
    // The gradient runs from light to dark downwards when raised and from dark to light when
    // pressed, which makes the face look sunken.
    QLinearGradient g(0, 0, 0, 16);
    g.setColorAt(0, pressed ? QColor(0xd4, 0xda, 0xe2) : QColor(0xfb, 0xfc, 0xfd));
    g.setColorAt(1, pressed ? QColor(0xe8, 0xec, 0xf0) : QColor(0xdc, 0xe2, 0xe9));
    p.setPen(QPen(pressed ? QColor(0x70, 0x78, 0x88) : QColor(0x9a, 0xa4, 0xb0), 0.6));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.4, 0.4, 15.2, 15.2), 2, 2);
    // Changes the transform for whatever the caller draws next, so the glyph must follow the face.
    // The glyph shrinks to 16 * 0.72 = 11.52 units, and the offset 3.1 * 0.72 = 2.23 units centres
    // it. Pressed, it moves by 0.5 * 0.72 = 0.36 units to the right and down, about 0.7 pixels at
    // size 32.
    p.scale(0.72, 0.72);
    p.translate(pressed ? 3.6 : 3.1, pressed ? 3.6 : 3.1);
}

} // namespace

// The numbers are fixed positions in a picture list, so a new drawing has to keep the existing
// numbers. Numbers inside the list without a drawing of their own get a plain page.
QPixmap Icon(int number, int size) {
    switch (number) {
    case 0:
        return draw(size, [](QPainter &p) { page(p); });
    case 1:
        return draw(size, [](QPainter &p) { folder(p); });
    case 2:
        return draw(size, [](QPainter &p) { disk(p); });
    case 3:
        return draw(size, [](QPainter &p) {
            p.setPen(pen(Ink, 1));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(4.5, 1.5, 7, 5));
            p.setBrush(QColor(0x8c, 0x9b, 0xab));
            p.drawRoundedRect(QRectF(1.5, 6, 13, 6), 1, 1);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(4.5, 10, 7, 4.5));
        });
    case 7:
        return draw(size, [](QPainter &p) {
            p.translate(-1.5, -1);
            page(p, QColor(0xee, 0xf2, 0xf6));
            // The transforms add up: the front sheet ends up 1.5 units right of and below the
            // grid's origin, then shrinks to 85 percent, so the tinted sheet behind stays visible
            // at the top and left.
            p.translate(3, 2.5);
            p.scale(0.85, 0.85);
            page(p);
        });
    case 9:
        return draw(size, [](QPainter &p) {
            p.setPen(pen(Accent, 1.6));
            p.setBrush(Qt::NoBrush);
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock. The arc starts at 60 degrees and spans 290, leaving a gap of 70 degrees
            // with the arrowhead at its upper end.
            p.drawArc(QRectF(2.5, 2.5, 11, 11), 60 * 16, 290 * 16);
            p.setBrush(Accent);
            p.drawPolygon(QPolygonF({{11, 1.5}, {14, 4.5}, {10, 5.5}}));
        });
    case 22:
        return draw(size, [](QPainter &p) { infoMark(p, Accent); });
    case 23:
        return draw(size, [](QPainter &p) { cross(p, Red); });
    case 24:
        return draw(size, [](QPainter &p) {
            p.setPen(pen(Ink, 1.2));
            p.setBrush(Qt::white);
            QPainterPath eye;
            eye.moveTo(1.5, 8);
            eye.quadTo(8, 1.5, 14.5, 8);
            eye.quadTo(8, 14.5, 1.5, 8);
            p.drawPath(eye);
            p.setBrush(Accent);
            p.drawEllipse(QPointF(8, 8), 2.5, 2.5);
        });
    case 25:
        return draw(size, [](QPainter &p) { gear(p); });
    case 26:
        return draw(size, [](QPainter &p) {
            page(p);
            p.setPen(pen(Accent, 1.1));
            for (double y : {6.5, 9.0, 11.5})
                p.drawLine(QPointF(5, y), QPointF(11, y));
        });
    case 27:
        return draw(size, [](QPainter &p) { magnifier(p, true); });
    case 28:
        return draw(size, [](QPainter &p) { magnifier(p, false); });
    case 29:
        return draw(size, [](QPainter &p) {
            p.setPen(pen(Ink, 1));
            // Each value serves once as a column and once as a row, giving three strokes each way.
            // The body drawn over them leaves only the ends showing as pins on all four sides.
            for (double x : {5.0, 8.0, 11.0}) {
                p.drawLine(QPointF(x, 1), QPointF(x, 15));
                p.drawLine(QPointF(1, x), QPointF(15, x));
            }
            p.setBrush(QColor(0x45, 0x50, 0x60));
            p.drawRoundedRect(QRectF(3, 3, 10, 10), 1, 1);
            p.setPen(pen(Amber, 1.6));
            p.drawLine(QPointF(8, 5), QPointF(8, 11));
            p.drawPolyline(QPolygonF({{5.5, 7.5}, {8, 5}, {10.5, 7.5}}));
        });
    case 30:
        return draw(size, [](QPainter &p) { square(p, Red); });
    case 31:
        return draw(size, [](QPainter &p) { triangle(p, Green); });
    case 32:
        return draw(size, [](QPainter &p) { pauseBars(p, Amber); });
    case 33:
        return draw(size, [](QPainter &p) {
            page(p);
            p.setPen(pen(Green, 2));
            p.drawPolyline(QPolygonF({{5, 9}, {7.5, 11.5}, {11.5, 6}}));
        });
    default:
        // Reached by numbers outside the list, which give a null pixmap, and by 4 to 6, 8 and 10
        // to 21, which give the blank page.
        if (number < 0 || number > 33)
            return QPixmap();
        return draw(size, [](QPainter &p) { page(p); });
    }
}

// A key is a button name followed by its state: "StartPressed" splits into "Start" and "Pressed"
// and gives a green triangle on a sunken face. Record and Mark have longer keys and are handled
// after the table.
QPixmap ToolButton(const QString &key, int size) {
    struct Glyph {
        const char *Name;
        std::function<void(QPainter &, bool active)> Draw;
    };
    // The flag is false for the Disabled state, where most glyphs turn grey. Open, Save and Info
    // ignore it and look the same disabled as raised.
    static const Glyph glyphs[] = {
        {"Start", [](QPainter &p, bool a) { triangle(p, a ? Green : Grey); }},
        {"Pause", [](QPainter &p, bool a) { pauseBars(p, a ? Amber : Grey); }},
        {"Stop", [](QPainter &p, bool a) { square(p, a ? Red : Grey); }},
        {"SetupExport", [](QPainter &p, bool a) { exportSheet(p, a ? Accent : Grey); }},
        {"Open", [](QPainter &p, bool) { folder(p); }},
        {"Save", [](QPainter &p, bool) { disk(p); }},
        {"Info", [](QPainter &p, bool) { infoMark(p, Accent); }},
        {"Calibration", [](QPainter &p, bool a) { tuningFork(p, a ? Accent : Grey); }},
    };
    for (const Glyph &g : glyphs) {
        const QString name = QString::fromLatin1(g.Name);
        // No name in the table is the beginning of another, so the first match is the right one
        // and the order of entries doesn't matter. A new name has to keep that true.
        if (!key.startsWith(name))
            continue;
        const QString state = key.mid(name.size());
        // Once the name matches, an unknown or missing state ends the search; "StartHot" gives a
        // null pixmap.
        if (state != QLatin1String("Raised") && state != QLatin1String("Pressed") && state != QLatin1String("Disabled"))
            return QPixmap();
        return draw(size, [&](QPainter &p) {
            buttonFace(p, state == QLatin1String("Pressed"));
            g.Draw(p, state != QLatin1String("Disabled"));
        });
    }
    // Record and Mark: raised or pressed, enabled or disabled, ON or OFF.
    for (const char *name : {"Record", "Mark"}) {
        const QString base = QString::fromLatin1(name);
        if (!key.startsWith(base))
            continue;
        const bool isRecord = base == QLatin1String("Record");
        // The whole key is checked against these lists, so the substring tests below only ever see
        // valid combinations. Neither list holds a pressed and disabled key.
        static const QStringList recordKeys = {"RecordRaisedEnabledON",  "RecordPressedEnabledON",
                                               "RecordRaisedEnabledOFF", "RecordPressedEnabledOFF",
                                               "RecordRaisedDisabledON", "RecordRaisedDisabledOFF"};
        static const QStringList markKeys = {"MarkRaisedEnabledOFF", "MarkPressedEnabledOFF", "MarkRaisedDisabledOFF",
                                             "MarkRaisedDisabledON", "MarkRaisedEnabledON",   "MarkPressedEnabledON"};
        if (!(isRecord ? recordKeys : markKeys).contains(key))
            return QPixmap();
        const bool pressed = key.contains(QLatin1String("Pressed"));
        // The comparison is case-sensitive, so "Disabled" does not count as containing "Enabled".
        const bool enabled = key.contains(QLatin1String("Enabled"));
        const bool on = key.endsWith(QLatin1String("ON"));
        return draw(size, [&](QPainter &p) {
            buttonFace(p, pressed);
            const QColor c = !enabled ? Grey : (isRecord ? Red : Accent);
            if (isRecord)
                recordDot(p, c, on);
            else
                flag(p,
                     on ? (enabled ? Amber : Grey) : (enabled ? QColor(0xf0, 0xf0, 0xf0) : QColor(0xe0, 0xe0, 0xe0)));
        });
    }
    return QPixmap();
}

// The key selects both the fill level and its colour, so the same level can appear in green or
// red. An unknown key returns before anything is drawn.
QPixmap RecordState(const QString &key, int size) {
    // A storage gauge: a frame with a fill level.
    double level = 0;
    QColor fill = Grey;
    if (key == QLatin1String("RecordDisabled"))
        level = 0;
    else if (key == QLatin1String("RecordLowLevel"))
        level = 0.25, fill = Green;
    else if (key == QLatin1String("RecordHalfFull"))
        level = 0.5, fill = Green;
    else if (key == QLatin1String("RecordHalfFullRed"))
        level = 0.5, fill = Red;
    else if (key == QLatin1String("RecordFullRed"))
        level = 1.0, fill = Red;
    else if (key == QLatin1String("RecordFull"))
        level = 1.0, fill = Green;
    else
        return QPixmap();
    const bool disabled = key == QLatin1String("RecordDisabled");
    return draw(size, [&](QPainter &p) {
        p.setPen(pen(disabled ? Grey : Ink, 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(4, 1.5, 8, 13), 1, 1);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        // The fill grows upwards from a fixed bottom at 13.5. Half full is 5.5 units high with its
        // top at 8; full is 11 units high with its top at 2.5, one unit inside the frame.
        const double h = 11.0 * level;
        p.drawRect(QRectF(5, 13.5 - h, 6, h));
        // The disabled gauge is empty and crossed out by a diagonal stroke, which tells it apart
        // from a low level.
        if (disabled) {
            p.setPen(pen(Grey, 1.2));
            p.drawLine(QPointF(2, 14), QPointF(14, 2));
        }
    });
}

// Both states share one printer shape. The attached one has darker colours and a small green lamp.
QPixmap PrinterState(const QString &key, int size) {
    const bool attached = key == QLatin1String("PrinterAttached");
    if (!attached && key != QLatin1String("PrinterDisabled"))
        return QPixmap();
    return draw(size, [&](QPainter &p) {
        const QColor c = attached ? Ink : Grey;
        p.setPen(pen(c, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 2, 7, 4.5));
        p.setBrush(attached ? QColor(0x8c, 0x9b, 0xab) : QColor(0xdd, 0xdd, 0xdd));
        p.drawRoundedRect(QRectF(1.5, 6, 13, 6), 1, 1);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 10, 7, 4.5));
        if (attached) {
            p.setPen(Qt::NoPen);
            p.setBrush(Green);
            p.drawEllipse(QPointF(12.5, 8), 1, 1);
        }
    });
}

QPixmap ConnectionState(int number, int size) {
    if (number < 1 || number > 4)
        return QPixmap();
    // Two plug halves: apart while disconnected, joined when connected, with arrows at high speed.
    return draw(size, [number](QPainter &p) {
        const QColor c = number == 1 ? Red : number == 2 ? Amber : Green;
        // The gap is taken half from each plug half. With 2.0 the halves end at 6.5 and start at
        // 9.5; with 0.0 they end at 7.5 and start at 8.5, where their one unit wide outlines meet.
        const double gap = number <= 2 ? 2.0 : 0.0;
        p.setPen(pen(c.darker(150), 1));
        p.setBrush(c);
        p.drawRoundedRect(QRectF(1.5, 5, 6 - gap / 2, 6), 1, 1);
        p.drawRoundedRect(QRectF(8.5 + gap / 2, 5, 6 - gap / 2, 6), 1, 1);
        p.setPen(pen(c.darker(150), 1.2));
        p.drawLine(QPointF(0.5, 8), QPointF(1.5, 8));
        p.drawLine(QPointF(14.5, 8), QPointF(15.5, 8));
        // The unknown state differs from disconnected by its amber colour and the question mark;
        // the plug halves stay apart in both.
        if (number == 2) {
            p.setPen(pen(Ink, 1.2));
            p.drawText(QRectF(0, 0, 16, 6), Qt::AlignCenter, QStringLiteral("?"));
        }
        if (number == 4) {
            p.setPen(pen(Accent, 1.3));
            p.drawPolyline(QPolygonF({{4, 1}, {7, 3}, {4, 5}}));
            p.drawPolyline(QPolygonF({{8, 1}, {11, 3}, {8, 5}}));
        }
    });
}

QPixmap TabImage(int number, int size) {
    switch (number) {
    case 1: // setup: a table
        return draw(size, [](QPainter &p) {
            p.setPen(pen(Ink, 1));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(1.5, 2.5, 13, 11));
            p.setBrush(Accent);
            p.drawRect(QRectF(1.5, 2.5, 13, 3));
            p.drawLine(QPointF(6, 5.5), QPointF(6, 13.5));
            p.drawLine(QPointF(1.5, 9.5), QPointF(14.5, 9.5));
        });
    case 2: // level over time
        return draw(size, [](QPainter &p) {
            p.setPen(pen(Ink, 1));
            p.setBrush(QColor(0x10, 0x18, 0x20));
            p.drawRect(QRectF(1.5, 1.5, 13, 13));
            p.setPen(pen(QColor(0x4c, 0xd9, 0x64), 1.2));
            p.drawPolyline(QPolygonF({{2.5, 10}, {4.5, 7}, {6.5, 9}, {8.5, 4}, {10.5, 8}, {13.5, 6}}));
        });
    case 3:
    case 4: // spectrum bars, narrow for third-octaves
        return draw(size, [number](QPainter &p) {
            p.setPen(Qt::NoPen);
            p.setBrush(Accent);
            // Number 3 gets six bars in slots of 13 / 6 = 2.17 units, number 4 gets four in slots
            // of 3.25. Each bar is 0.6 units narrower than its slot.
            const int bars = number == 3 ? 6 : 4;
            const double w = 13.0 / bars;
            const double heights[] = {5, 9, 12, 8, 10, 6};
            for (int i = 0; i < bars; ++i) {
                // The bars stand on a baseline at 14.5, so the top is the baseline minus the
                // height.
                const double h = heights[i % 6];
                p.drawRect(QRectF(1.5 + i * w + 0.3, 14.5 - h, w - 0.6, h));
            }
        });
    case 5: // stored measurements: a stack of sheets
        return draw(size, [](QPainter &p) {
            // The same stacking as icon 7, with text lines added in the front sheet's shifted and
            // scaled coordinates.
            p.translate(-1.5, -1);
            page(p, QColor(0xee, 0xf2, 0xf6));
            p.translate(3, 2.5);
            p.scale(0.85, 0.85);
            page(p);
            p.setPen(pen(Accent, 1));
            for (double y : {7.0, 9.5, 12.0})
                p.drawLine(QPointF(5, y), QPointF(11, y));
        });
    case 6:
        return draw(size, [](QPainter &p) { infoMark(p, Accent); });
    default:
        return QPixmap();
    }
}

namespace {

// The mark's colour by picture: 1 unknown, 2 nothing, 3 now, 4 earlier, 5 now and earlier.
void statusMark(QPainter &p, int number, QColor active, const QPolygonF &shape, QPointF bar, QPointF dot) {
    const QColor grey(0xc8, 0xc8, 0xc8);
    // A current condition outranks an earlier one: 3 and 5 both give a filled shape with a white
    // mark and look alike. Number 4 keeps the coloured outline but stays hollow, and number 2 is a
    // hollow grey outline.
    const bool now = number == 3 || number == 5;
    const bool earlier = number == 4 || number == 5;
    p.setPen(pen((now || earlier ? active : grey).darker(130), number == 1 ? 1 : 1.4));
    p.setBrush(now ? active : number == 1 ? QColor(0xe8, 0xe8, 0xe8) : Qt::transparent);
    p.drawPolygon(shape);
    // With no status known, the pale shape stays without an exclamation mark.
    if (number == 1)
        return;
    // On a filled shape the mark has to be white to stand out; on a hollow one it takes the
    // darkened outline colour.
    p.setPen(pen(now ? Qt::white : earlier ? active.darker(130) : grey.darker(130), 1.8));
    p.drawLine(bar, bar + QPointF(0, 4));
    p.drawPoint(dot);
}

} // namespace

QPixmap OverflowIcon(int number, int size) {
    if (number < 1 || number > 5)
        return QPixmap();
    return draw(size, [number](QPainter &p) {
        // The triangle points up for an overflow. The bar's start and the dot are placed for this
        // shape, because statusMark only draws what it is given.
        statusMark(p, number, Red, QPolygonF({{8, 1.5}, {14.5, 14}, {1.5, 14}}), {8, 6}, {8, 12.3});
    });
}

QPixmap UnderrangeIcon(int number, int size) {
    if (number < 1 || number > 5)
        return QPixmap();
    return draw(size, [number](QPainter &p) {
        // The triangle points down here, so the mark sits 1.5 units higher than in OverflowIcon,
        // nearer the wide edge.
        statusMark(p, number, Amber, QPolygonF({{1.5, 2}, {14.5, 2}, {8, 14.5}}), {8, 4.5}, {8, 10.8});
    });
}

namespace {

// The logo's sound wave, h high, from (left + 2, top + h / 2) to 1.2 h further right.
void logoWave(QPainter &p, double left, double top, double h) {
    p.setPen(pen(Accent, std::max(1.0, h / 12)));
    QPainterPath wave;
    wave.moveTo(left + 2, top + h / 2);
    for (int i = 0; i <= 12; ++i) {
        const double x = left + 2 + i * h / 10.0;
        // The sign alternates from point to point, and the factor fades the swing from 1 at i = 6
        // to 1/7 at both ends. With h = 40 the points are 4 pixels apart and the largest swing is
        // 20 - 3 = 17 pixels, which leaves 3 pixels to the edge for the pen.
        const double amp = (i % 2 ? -1 : 1) * (h / 2 - 3) * (1.0 - std::abs(i - 6) / 7.0);
        wave.lineTo(x, top + h / 2 + amp);
    }
    p.drawPath(wave);
}

const QString &logoName() {
    static const QString name = QStringLiteral("Fieldbench");
    return name;
}

QFont logoFont(int pixels) {
    QFont f;
    f.setBold(true);
    // A size in pixels keeps the text in proportion to the picture, whatever the screen's
    // resolution.
    f.setPixelSize(pixels);
    return f;
}

} // namespace

QPixmap Logo(int width, int height) {
    QPixmap pm(width, height);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A sound wave and the program's name.
    const double h = height;
    logoWave(p, 0, 0, h);
    p.setFont(logoFont(std::max(8, int(h * 0.6))));
    p.setPen(Ink);
    // The wave ends at 2 + 1.2 h and the name starts at 1.35 h + 4. At a height of 40 that is 50
    // and 58, with letters 24 pixels high.
    p.drawText(QRectF(h * 1.35 + 4, 0, width - h * 1.35 - 4, h), Qt::AlignVCenter | Qt::AlignLeft, logoName());
    return pm;
}

QPixmap TallLogo(int width, int height) {
    QPixmap pm(width, height);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The wave across the top, at most two fifths of the height.
    const double h = std::min((width - 12) / 1.2, height * 0.4);
    // The left edge is moved back by 2 because logoWave starts 2 pixels to the right of it; this
    // centres the wave.
    logoWave(p, (width - 1.2 * h) / 2 - 2, 4, h);
    // The name beneath it, read upwards, as large as its length allows.
    const double length = height - h - 16;
    // After moving the origin to the bottom left and turning by -90 degrees, x runs up the picture
    // and y runs to the right. The text rectangle is therefore length by width, and it ends 8
    // pixels below the wave's area.
    p.translate(0, height - 4);
    p.rotate(-90);
    p.setFont(FontToFit(logoFont(std::max(8, width / 2)), logoName(), int(length)));
    p.setPen(Ink);
    p.drawText(QRectF(0, 0, length, width), Qt::AlignCenter, logoName());
    return pm;
}

QPixmap ToolbarBackground(int width, int height) {
    // At least one pixel each way, because a painter can't work on a null pixmap.
    QPixmap pm(std::max(1, width), std::max(1, height));
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, QColor(0xf7, 0xf9, 0xfb));
    g.setColorAt(1, QColor(0xdf, 0xe5, 0xec));
    p.fillRect(pm.rect(), g);
    p.setPen(QColor(0xc0, 0xc8, 0xd2));
    // A darker line along the last row closes the strip at the bottom.
    p.drawLine(0, height - 1, width, height - 1);
    return pm;
}

QPixmap WindowIcon(int size) {
    return draw(size, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Accent);
        p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
        p.setPen(pen(Qt::white, 1.4));
        p.drawPolyline(QPolygonF({{2.5, 8}, {4.5, 8}, {6, 4}, {8, 12}, {10, 5}, {11.5, 8}, {13.5, 8}}));
    });
}

} // namespace FieldbenchPictures
