#pragma once

#include <QString>
#include <QtGlobal>

// Packs the work folder of a Revisor export into one ZIP archive: the index files ("*.xml") at the top
// and the data files ("<data folder>/*.dat", "<data folder>/*.csv") under their folder, nothing else (no link).
// The archive is written under a temporary name beside the target and renamed over it only when complete,
// so a failed packing leaves an older target as it was.
class RevisorArchive {
public:
    virtual ~RevisorArchive() = default;

    // 0 when the archive was written; otherwise a libzip error code (1 when nothing better is known)
    // with errorText.
    virtual int Pack(const QString &workFolder, const QString &dataFolderName, const QString &target,
                     QString &errorText);

    // Test seam: the packing fails while writing, after this many entries are taken (negative: never).
    int FailAfterEntries = -1;
};
