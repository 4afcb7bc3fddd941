/*
 * Copies one set of band levels with its source, so the caller's buffer may go afterwards.
 */
#include "mainwindow/BandDisplayStandIn.h"

int BandDisplayStandIn::SetData(int source, std::span<const qint16> levels) {
    if (qsizetype(levels.size()) != BandCount())
        return 0;
    m_levels.assign(levels.begin(), levels.end());
    m_levelsSource = source;
    return 1;
}
