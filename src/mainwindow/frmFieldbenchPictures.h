#pragma once

#include <QPixmap>
#include <QString>

// The window's pictures, drawn for this program. Each returns a null pixmap for a key or number the
// picture list does not hold.
namespace FieldbenchPictures {

// ilsIcons: the command items' pictures, numbers 0 to 33.
QPixmap Icon(int number, int size = 16);
// imlToolbar: the tool buttons in their raised, pressed and disabled states ("StartRaised", ...).
QPixmap ToolButton(const QString &key, int size);
// imlRecordState ("RecordDisabled", ...) and imlPrinterState ("PrinterDisabled", "PrinterAttached").
QPixmap RecordState(const QString &key, int size = 16);
QPixmap PrinterState(const QString &key, int size = 16);
// imlConnectionState pictures 1 to 4: disconnected, unknown, connected, high speed.
QPixmap ConnectionState(int number, int size = 16);
// imlDisplayTabs pictures 1 to 6.
QPixmap TabImage(int number, int size = 16);
// imlOverflowIcons and imlUnderrangeIcons, pictures 1 to 5: no status known, then status 0 to 3 (bit 0
// an overload now, bit 1 one since the start).
QPixmap OverflowIcon(int number, int size = 16);
QPixmap UnderrangeIcon(int number, int size = 16);
// The program's logo on the tool bar and the tool bar's background strip.
QPixmap Logo(int width, int height);
// The same logo stood up for a tall picture (the start-up splash, the information window): the wave on top,
// the name beneath it read upwards.
QPixmap TallLogo(int width, int height);
QPixmap ToolbarBackground(int width, int height);
// The window icon.
QPixmap WindowIcon(int size = 32);

} // namespace FieldbenchPictures
