/*
 * Recognises bitmap and font slots by their leading tag and leaves their fields and bytes in the
 * object for later steps. A field outside the slot throws Trapped, which the reader logs and
 * returns as Broken. The constructor, the log line and the size limit used by the conversion are
 * here too.
 */
#include "assets/ImageFunctions.h"
#include "assets/SlotBytes.h"

#include <utility>

using namespace slotbytes;

ImageFunctions::ImageFunctions(const FlashPages &pages, AssetLog log) : m_pages(pages), m_log(std::move(log)) {}

void ImageFunctions::logError(const char *procedure, int number, const QString &text) const {
    if (m_log)
        m_log(QStringLiteral(": mImageFunctions.") + QLatin1String(procedure) + QStringLiteral(".Error: ") +
              QString::number(number) + (text.isEmpty() ? QString() : QStringLiteral(" - ") + text));
}

bool ImageFunctions::pictureFits(qint32 width, qint32 height) const {
    // Both limits are needed: 16384 by 16384 passes the side check but would take over a gigabyte.
    // Zero sides pass.
    return width >= 0 && height >= 0 && width <= MaxImageSide && height <= MaxImageSide &&
           qint64(width) * height * 5 <= MaxImageBuffers;
}

SlotRead ImageFunctions::Load_BMP_FromArchive(const QByteArray &slot) {
    if (!HasTag(slot, 0, "BM"))
        return SlotRead::NotMine;
    AssetType = 16;
    try {
        // Read into locals first, so a broken header leaves the earlier sizes and bytes in place,
        // although AssetType has already changed.
        const qint32 offset = Int32At(slot, 10);
        const qint32 width = Int32At(slot, 18);
        const qint32 height = Int32At(slot, 22); // a top-down bitmap's negative height overflows here
        const qint16 bits = Int16At(slot, 28);
        if (!pictureFits(width, height))
            throw Trapped{ErrOutOfMemory};
        if (offset >= slot.size())
            throw Trapped{ErrSubscript}; // no pixel bytes
        ImageWidth = width;
        ImageHeight = height;
        BitsPerPixel = bits;
        AssetBytes = slot.mid(offset);
        return SlotRead::Taken;
    } catch (const Trapped &e) {
        logError("Load_BMP_FromArchive", e.Number);
        return SlotRead::Broken;
    }
}

SlotRead ImageFunctions::Load_FONT_FromArchive(const QByteArray &slot) {
    if (!HasTag(slot, 0, "FONT"))
        return SlotRead::NotMine;
    try {
        // A slot that ends right after the tag has no byte 4 and is reported as Broken.
        AssetType = ByteAt(slot, 4) == 2 ? 65 : 64;
        AssetBytes = slot;
        return SlotRead::Taken;
    } catch (const Trapped &e) {
        logError("Load_FONT_FromArchive", e.Number);
        return SlotRead::Broken;
    }
}
