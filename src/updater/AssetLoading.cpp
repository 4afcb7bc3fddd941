/*
 * Converts the archive's asset slots into image index entries for the device. LoadAssets empties
 * the index, then lets the image or sound reader try a slot's bytes, converts what was taken and
 * stores it with CRC, size and placement under the same slot number. Slots that are absent, unused
 * or not recognised keep an empty entry and count as handled, while a recognised but unreadable
 * one stops the load. The two readers and the current image format are shared by all slots, so the
 * slots have to be processed in order.
 */
#include "updater/AssetLoading.h"

#include "assets/FlashPages.h"
#include "assets/ImageFunctions.h"
#include "assets/SoundFunctions.h"
#include "core/Crc16.h"
#include "updater/FlashdockContext.h"

namespace {

// Gives the image code the device's page layout without tying it to DeviceMemoryMap. Only a
// reference is held, so the map must outlive this object.
class AssetLoadingPages : public FlashPages {
public:
    explicit AssetLoadingPages(const DeviceMemoryMap &map) : m_map(map) {}
    qint32 PageSize() const override { return m_map.PageSize; }
    std::optional<qint16> GetPageCount(qint32 n) const override {
        const int count = m_map.GetPageCount(n);
        // The map reports an unknown count as a negative number; FlashPages expects an empty
        // optional for it.
        if (count < 0)
            return std::nullopt;
        return qint16(count);
    }

private:
    const DeviceMemoryMap &m_map;
};

// CRC-16 of the data without their last byte, as the device's index holds it.
qint32 assetLoadingCrc(const QByteArray &data) {
    quint32 crc = 0;
    // The bound i + 1 < size leaves out the last byte: of 5 bytes the first 4 are counted. Data of
    // one byte or none give 0.
    for (qsizetype i = 0; i + 1 < data.size(); ++i)
        crc = UpdateCRC16(crc, quint8(data[i]));
    return qint32(crc & 0xFFFF);
}

} // namespace

namespace AssetLoading {

bool LoadAssets(FlashdockContext &ctx, const Log &log, const std::function<void()> &processEvents) {
    const DeviceMemoryMap &map = ctx.MemoryMap;
    // A device without image slots has nothing to load, which is a success and is tested before
    // the archive's version.
    if (map.ImageSlotCount <= 0)
        return true;
    // An archive without a slot directory would have the upload empty the device's index.
    if (ctx.FirmwareInfo.FileVersionNumber <= 199)
        return false;
    auto &index = ctx.Images.ArchiveImageIndex;
    // The writes below use the slot number as index unchecked, so the list must have
    // ImageSlotCount entries.
    if (index.size() != size_t(map.ImageSlotCount))
        ctx.Images.Create(map);
    // Clears what an earlier archive left, since skipped slots are not written again.
    for (ImageIndexEntry &e : index)
        e = ImageIndexEntry{};

    const AssetLog assetLog = [&log](const QString &text) { log(text); };
    const AssetLoadingPages pages(map);
    ImageFunctions images(pages, assetLog);
    SoundFunctions sounds(assetLog);
    // Returns false so that a failing slot can log and leave in one statement.
    const auto broken = [&](int s, const ArchiveSlot &slot, const char *what) {
        log(QStringLiteral(": Asset slot %1 (type %2, format %3) %4")
                .arg(s)
                .arg(slot.SlotType)
                .arg(slot.Format)
                .arg(QLatin1String(what)));
        return false;
    };

    // The image format carries over from one image slot to the next when a Format byte names none.
    quint8 imageType = ctx.Archive.DefaultImageFormat;
    for (int s = 0; s < map.ImageSlotCount; ++s) {
        // Wrapped in a lambda so that an early return ends only this slot and processEvents still
        // runs after it, even for a skipped or broken one.
        const bool ok = [&] {
            if (s >= ctx.Archive.ArchiveSlots.size() || s >= ctx.Archive.SlotData.size())
                return true;
            // A reference, because the image type found below is written back into the archive's
            // slot.
            ArchiveSlot &slot = ctx.Archive.ArchiveSlots[s];
            const QByteArray &bytes = ctx.Archive.SlotData[s];
            if (slot.Start == 0)
                return true;
            ImageIndexEntry e;
            e.CRC = 0xFFFF;
            e.Width = 0;
            e.Height = 0;
            e.InUse = true;
            // Placement of sounds and fonts: Flags 1 gives Location 1 and Flags 5 gives Location
            // 2. Images use another rule: they also need bit 2 or 4, so Flags 1 alone leaves them
            // unfixed, and with Flags 7 they get Location 1 where a sound gets 2.
            const auto fixedPlace = [&] {
                if (slot.Flags & 1) {
                    e.FixedOffset = slot.FixedOffset;
                    e.FixedLocation = true;
                    e.Location = (slot.Flags & 4) ? 2 : 1;
                }
            };
            switch (slot.SlotType) {
            case 0:
            case 255:
            case 16:
            case 17: {
                SlotRead r = SlotRead::NotMine;
                // Type 16 is tried as BMP only and 17 as PNG only; 0 and 255 try BMP first, then
                // PNG, and take the type of the reader that accepts the bytes. A broken BMP is not
                // offered to the PNG reader.
                if (slot.SlotType != 17) {
                    r = images.Load_BMP_FromArchive(bytes);
                    if (r == SlotRead::Taken && slot.SlotType != 16)
                        slot.SlotType = 16;
                }
                if (r == SlotRead::NotMine && slot.SlotType != 16) {
                    r = images.Load_PNG_FromArchive(bytes);
                    if (r == SlotRead::Taken)
                        slot.SlotType = 17;
                }
                if (r == SlotRead::NotMine)
                    return true;
                if (r == SlotRead::Broken)
                    return broken(s, slot, "could not be read");
                // Runs only for slots that were read, so a skipped slot does not change the format
                // carried on.
                switch (slot.Format) {
                case 0:
                    imageType = ctx.Archive.DefaultImageFormat;
                    break;
                case 16:
                    imageType = FormatRGB565;
                    break;
                case 17:
                    imageType = FormatCI;
                    break;
                case 18:
                    imageType = FormatCI2;
                    break;
                case 19:
                    imageType = FormatA4;
                    break;
                default:
                    break;
                }
                if (images.ConvertImage(imageType) != 1)
                    return broken(s, slot, "could not be converted");
                e.EntryType = imageType;
                e.Width = images.ImageWidth;
                e.Height = images.ImageHeight;
                e.Data = images.ImageOutput;
                e.CRC = assetLoadingCrc(e.Data);
                if ((slot.Flags & 1) && (slot.Flags & 2)) {
                    e.Location = 1;
                } else if ((slot.Flags & 1) && (slot.Flags & 4)) {
                    e.Location = 2;
                } else {
                    index[size_t(s)] = e;
                    return true;
                }
                e.FixedOffset = slot.FixedOffset;
                e.FixedLocation = true;
                index[size_t(s)] = e;
                return true;
            }
            case 32: {
                const SlotRead r = sounds.Load_DPCM12_FromArchive(bytes);
                if (r == SlotRead::NotMine)
                    return true;
                if (r == SlotRead::Broken)
                    return broken(s, slot, "could not be read");
                if (sounds.ConvertSound() != 1)
                    return broken(s, slot, "could not be converted");
                e.EntryType = 32;
                // The sample count is split over two fields: 70000 samples give Width 4464 and
                // Height 1.
                e.Width = sounds.SoundSampleCount % 65536;
                e.Height = sounds.SoundSampleCount / 65536;
                e.Data = sounds.SoundOutput;
                e.CRC = assetLoadingCrc(e.Data);
                fixedPlace();
                index[size_t(s)] = e;
                return true;
            }
            case 64:
            case 65: {
                const SlotRead r = images.Load_FONT_FromArchive(bytes);
                if (r == SlotRead::NotMine)
                    return true;
                if (r == SlotRead::Broken)
                    return broken(s, slot, "could not be read");
                // Fonts are stored as read, without conversion, and keep Width and Height 0.
                e.EntryType = slot.SlotType;
                e.Data = images.AssetBytes;
                e.CRC = assetLoadingCrc(e.Data);
                fixedPlace();
                index[size_t(s)] = e;
                return true;
            }
            default:
                return true;
            }
        }();
        if (processEvents)
            processEvents();
        if (!ok)
            return false;
    }
    return true;
}

} // namespace AssetLoading
