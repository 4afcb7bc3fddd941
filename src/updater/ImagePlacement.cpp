/*
 * Assigns flash pages to the archive's images and turns the result into data blocks for the
 * segments. Three passes claim pages in order of how little choice they have: fixed locations,
 * unchanged images at their device address, then everything else. Only afterwards are image bytes
 * and index records cut into blocks, since both depend on the final addresses. The page map, the
 * segment table and the archive's entries are changed in place, so PlaceImagesStep restores them
 * from a snapshot before a repeated run.
 */
#include "updater/ImagePlacement.h"

#include "core/Log.h"
#include "updater/FirmwareArchive.h"
#include "updater/FlashdockContext.h"

#include <cstring>

namespace {

constexpr int PlacementOverflow = 6;
constexpr int PlacementSubscript = 9;

bool placementAllErased(const char *bytes, int count) {
    for (int i = 0; i < count; ++i)
        if (quint8(bytes[i]) != 0xFF)
            return false;
    return true;
}

} // namespace

void ImagePlacement::log(const QString &text) const {
    m_ctx.WriteLog(LogTime() + text);
}

// On entry start is the first page to look at; on success it is the first page of the run,
// otherwise it is unchanged. With pages 1, 2 and 4 to 6 free, a count of 3 from 0 completes its
// run at page 6 and gives start 4. A count of 0 still needs one free page.
void ImagePlacement::FindFreePages(int kind, int count, int &start, int &found) const {
    found = 0;
    if (kind != 1)
        return;
    const auto &map = m_ctx.Images.PageMap;
    const int pages = int(map.size());
    const int need = qMax(count, 1);
    int run = 0;
    for (int p = qMax(start, 0); p < pages; ++p) {
        run = map[size_t(p)].Used ? 0 : run + 1;
        if (run == need) {
            start = p - need + 1;
            found = 1;
            return;
        }
    }
}

int ImagePlacement::PageToSegment(int kind, int page) const {
    if (kind != 1)
        return 0;
    const DeviceMemoryMap &m = m_ctx.MemoryMap;
    return FlashSegments::FindSegment(m_ctx.SegmentTable, qint64(m.ImageDataStart) + qint64(page) * m.PageSize);
}

// Compares CRC and size, not the bytes. A fixed entry must also lie at its wanted address already:
// offset 0x4000 with a flash start of 0x8000000 asks for 0x8004000 on the device.
bool ImagePlacement::unchanged(size_t k, int mode) const {
    if (mode == 1)
        return false;
    const ImageIndexEntry &a = m_ctx.Images.ArchiveImageIndex[k];
    const ImageIndexEntry &d = m_ctx.Images.DeviceImageIndex[k];
    if (!a.InUse || !d.InUse || a.CRC != d.CRC || a.Width != d.Width || a.Height != d.Height)
        return false;
    if (a.FixedLocation) {
        const qint64 base = a.Location == 2 ? m_ctx.MemoryMap.ExternalFlashStart : m_ctx.MemoryMap.FlashStart;
        if (qint64(d.Address) != qint64(a.FixedOffset) + base)
            return false;
    }
    return true;
}

void ImagePlacement::takePages(size_t k, bool asNew) {
    const DeviceMemoryMap &m = m_ctx.MemoryMap;
    ImageIndexEntry &e = m_ctx.Images.ArchiveImageIndex[k];
    auto &map = m_ctx.Images.PageMap;
    // An asset without data ends one byte before it starts and takes no page.
    if (e.EndAddress < e.Address)
        return;
    // Both ends are inclusive: 2500 bytes from page 5 with pages of 1024 cover offsets 5120 to
    // 7619, so pages 5 to 7.
    const int first = (e.Address - m.ImageDataStart) / m.PageSize;
    const int last = (e.EndAddress - m.ImageDataStart) / m.PageSize;
    for (int p = first; p <= last && p < int(map.size()); ++p) {
        map[size_t(p)].Used = true;
        map[size_t(p)].EntryIndex = qint16(k);
        const int s = PageToSegment(1, p);
        if (s < 0 || s >= int(m_ctx.SegmentTable.size()))
            continue;
        SegmentEntry &seg = m_ctx.SegmentTable[size_t(s)];
        seg.HasData = true;
        // A kept image only notes that the segment holds data; a new one also has the segment
        // written. The flags are never cleared here, so one new image is enough to mark a segment
        // it shares with kept ones.
        if (asNew) {
            seg.WriteSegment = true;
            seg.HasNewImages = true;
        }
    }
}

// Bytes that are all 0xFF are left out, as erased flash already reads that way. Callers pass at
// most 128 bytes.
void ImagePlacement::appendBlock(int segment, qint32 address, const char *bytes, int count) {
    if (count <= 0 || placementAllErased(bytes, count) || segment < 0 || segment >= int(m_ctx.SegmentTable.size()))
        return;
    SegmentEntry &seg = m_ctx.SegmentTable[size_t(segment)];
    // Blocks count from 1: with BlockCount 0 the list is sized to one element, the new block lands
    // at index 1 and BlockCount becomes 1.
    seg.Blocks.resize(size_t(seg.BlockCount) + 1);
    DataBlock b;
    b.Count = count;
    b.Address = address;
    std::memcpy(b.Data.data(), bytes, size_t(count));
    seg.Blocks.push_back(b);
    ++seg.BlockCount;
}

// A failure doesn't stop the passes, so the result gathers the bits of all entries. The bits are
// 2, 4 and 8, which keeps a failure distinct from the 1 of success.
int ImagePlacement::PlaceImages(int mode) {
    const DeviceMemoryMap &m = m_ctx.MemoryMap;
    auto &archive = m_ctx.Images.ArchiveImageIndex;
    auto &device = m_ctx.Images.DeviceImageIndex;
    auto &pages = m_ctx.Images.PageMap;
    if (m.PageSize <= 0 || archive.size() != device.size())
        return 1;
    int bits = 0;
    // What the original trapped as run-time errors: reported as the failure they amount to, so that the
    // job ends instead of calling again on every tick.
    const auto fault = [&](int number, int bit) {
        log(QStringLiteral(": frmProgramKerno.PlaceImages.Error: %1").arg(number));
        bits |= bit;
    };
    const auto pageCount = [&](const ImageIndexEntry &e, int &count) {
        count = m.GetPageCount(e.Data.size());
        if (count < 0) {
            fault(PlacementOverflow, NoFreeRun);
            return false;
        }
        return true;
    };
    const auto place = [&](ImageIndexEntry &e, int page) {
        e.Address = qint32(qint64(page) * m.PageSize + m.ImageDataStart);
        e.EndAddress = qint32(e.Address + e.Data.size() - 1);
    };
    const size_t n = archive.size();
    // Settled before any pass runs, because the passes change the entries that unchanged looks at.
    std::vector<char> keep(n);
    for (size_t k = 0; k < n; ++k)
        keep[k] = unchanged(k, mode);

    // Fixed locations.
    for (size_t k = 0; k < n; ++k) {
        ImageIndexEntry &e = archive[k];
        if (!e.InUse || !e.FixedLocation)
            continue;
        if (e.Location != 1) {
            bits |= ExternalFlash;
            continue;
        }
        const qint64 wanted = qint64(e.FixedOffset) + m.FlashStart - m.ImageDataStart;
        // The sign is tested before dividing, as integer division rounds towards zero: -100 / 1024
        // gives 0 and would pass for the first page.
        if (wanted < 0 || wanted / m.PageSize >= qint64(pages.size())) {
            fault(PlacementSubscript, FixedTaken);
            continue;
        }
        int count = 0;
        if (!pageCount(e, count))
            continue;
        const int p0 = int(wanted / m.PageSize);
        int p = p0, found = 0;
        FindFreePages(1, count, p, found);
        if (!found) {
            bits |= NoFreeRun;
            continue;
        }
        // The search only moves upwards, so a different page means that the wanted run isn't free.
        if (p != p0) {
            bits |= FixedTaken;
            continue;
        }
        place(e, p);
        takePages(k, !keep[k]);
        // WriteData later marks the segment that holds this entry's index record for writing.
        if (!keep[k])
            e.WriteData = true;
        e.Placed = true;
        e.DataCopied = false;
    }
    // Unchanged entries stay where the device has them.
    for (size_t k = 0; k < n; ++k) {
        ImageIndexEntry &e = archive[k];
        if (!keep[k] || e.Placed)
            continue;
        if (device[k].Location != 1) {
            bits |= ExternalFlash;
            continue;
        }
        int count = 0;
        if (!pageCount(e, count))
            continue;
        const int p0 = (device[k].Address - m.ImageDataStart) / m.PageSize;
        int p = p0, found = 0;
        FindFreePages(1, count, p, found);
        if (!found) {
            bits |= NoFreeRun;
            continue;
        }
        // A fixed entry may have claimed these pages. Placed stays false, so the next pass finds
        // another run and has the image written.
        if (p != p0)
            continue; // placed anew below
        place(e, p);
        takePages(k, false);
        e.Placed = true;
        e.DataCopied = false;
    }
    // The rest, first fit in slot order.
    for (size_t k = 0; k < n; ++k) {
        ImageIndexEntry &e = archive[k];
        // Fixed entries that failed above also come through here, but their bit stays set and the
        // result is still a failure.
        if (!e.InUse || e.Placed)
            continue;
        int count = 0;
        if (!pageCount(e, count))
            continue;
        int p = 0, found = 0;
        FindFreePages(1, count, p, found);
        if (!found) {
            bits |= NoFreeRun;
            continue;
        }
        place(e, p);
        takePages(k, true);
        e.WriteData = true;
        e.Placed = true;
        e.DataCopied = false;
        e.Location = 1;
    }
    // Asset data, page by page, unchanged entries too: an erased segment gets all its images back.
    for (size_t p = 0; p < pages.size(); ++p) {
        if (!pages[p].Used)
            continue;
        const size_t k = size_t(pages[p].EntryIndex);
        if (k >= n)
            continue;
        ImageIndexEntry &e = archive[k];
        // An image that spans several pages is met once for each; DataCopied lets only the first
        // meeting copy it.
        if (!e.Placed || e.DataCopied)
            continue;
        const int firstPage = (e.Address - m.ImageDataStart) / m.PageSize;
        qint64 copied = 0;
        for (int q = firstPage; copied < e.Data.size(); ++q) {
            const int segment = PageToSegment(1, q);
            // Blocks never cross a page, so each goes to the segment of its own page. With pages
            // of 1024, 2500 bytes split into 1024, 1024 and 452, and the last share into three
            // blocks of 128 and one of 68.
            const qint64 share = qMin<qint64>(m.PageSize, e.Data.size() - copied);
            for (qint64 done = 0; done < share;) {
                const int count = int(qMin<qint64>(128, share - done));
                appendBlock(segment, qint32(e.Address + copied), e.Data.constData() + copied, count);
                done += count;
                copied += count;
            }
        }
        e.DataCopied = true;
    }
    // The index records, all of them, empty ones included.
    QByteArray index(m.ImageIndexSize, '\0');
    for (size_t k = 0; k < n && qint64(16 * (k + 1)) <= index.size(); ++k) {
        const ImageIndexEntry &e = archive[k];
        if (e.WriteData) {
            const int s = FlashSegments::FindSegment(m_ctx.SegmentTable, qint64(m.ImageIndexStart) + 16 * qint64(k));
            if (s >= 0 && s < int(m_ctx.SegmentTable.size())) {
                m_ctx.SegmentTable[size_t(s)].WriteSegment = true;
                m_ctx.SegmentTable[size_t(s)].HasNewImages = true;
            }
        }
        index.replace(qsizetype(16 * k), 16, e.Record());
    }
    for (qint64 offset = 0; offset < index.size();) {
        const qint64 address = qint64(m.ImageIndexStart) + offset;
        const int s = FlashSegments::FindSegment(m_ctx.SegmentTable, address);
        qint64 count = qMin<qint64>(128, index.size() - offset);
        if (s >= 0 && s < int(m_ctx.SegmentTable.size())) {
            const SegmentEntry &seg = m_ctx.SegmentTable[size_t(s)];
            // Cuts the block at the segment's end: 64 bytes before it, only 64 go in and the next
            // round looks up the following segment. The minimum of 1 keeps the loop moving.
            count = qMax<qint64>(1, qMin<qint64>(count, qint64(seg.Start) + seg.Size - address));
        }
        appendBlock(s, qint32(address), index.constData() + offset, int(count));
        offset += count;
    }
    return bits ? bits : 1;
}

// The first call after Forget takes the snapshot and later calls start from it, so the pages,
// flags and blocks of an earlier run don't add up.
int ImagePlacement::PlaceImagesStep(int mode) {
    if (!m_saved)
        m_saved = Saved{m_ctx.Images, m_ctx.SegmentTable};
    else {
        m_ctx.Images = m_saved->Images;
        m_ctx.SegmentTable = m_saved->Segments;
    }
    return PlaceImages(mode);
}
