#pragma once

#include "updater/ImageIndex.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

struct FlashdockContext;

// Jobs 14 to 16: gives every asset of the archive a run of whole pages of the internal image area,
// keeping the device's unchanged assets where they are unless all are placed anew, and lays the asset
// data and the new index records into the segments' blocks, marking the segments to write.
class ImagePlacement {
public:
    enum Failure { NoFreeRun = 2, ExternalFlash = 4, FixedTaken = 8 };

    explicit ImagePlacement(FlashdockContext &ctx) : m_ctx(ctx) {}

    // mode 1 places every entry anew, any other value keeps the unchanged ones; 1 or the failure bits.
    int PlaceImages(int mode);
    // Only kind 1, the internal area: the first run of count free pages from start upwards.
    void FindFreePages(int kind, int count, int &start, int &found) const;
    int PageToSegment(int kind, int page) const;

    // What a placement changes, as the loading left it: each call of the job's step starts from there,
    // so that the retry of the automatic placement meets neither the pages nor the blocks of the first.
    struct Saved {
        ImageIndexState Images;
        std::vector<SegmentEntry> Segments;
    };
    int PlaceImagesStep(int mode);
    void Forget() { m_saved.reset(); }

private:
    bool unchanged(size_t k, int mode) const;
    void takePages(size_t k, bool asNew);
    void appendBlock(int segment, qint32 address, const char *bytes, int count);
    void log(const QString &text) const;

    FlashdockContext &m_ctx;
    std::optional<Saved> m_saved;
};
