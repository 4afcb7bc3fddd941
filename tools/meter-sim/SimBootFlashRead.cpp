#include "meter-sim/SimBootFlash.h"

#include "meter-sim/SimBootloader.h"

namespace {

int simReadKeyStart(quint8 s) {
    return (s + (s & 15) + (s >> 4)) & 31;
}

} // namespace

// 0x95: the length wanted (128) and a flash address, most significant byte first. The reply carries a
// spare byte and the flash bytes, scrambled with the reply's own sequence byte.
void SimBootFlash::readBlock(SimBootloader &b, const QByteArray &plain) {
    if (plain.size() != 6 || quint8(plain[1]) != 128) {
        b.reply(QByteArray("\x95\x00", 2), true);
        return;
    }
    const quint32 address = quint32(quint8(plain[2])) << 24 | quint32(quint8(plain[3])) << 16 |
                            quint32(quint8(plain[4])) << 8 | quint8(plain[5]);
    reads << address;
    if (faults.silentAfterReads >= 0 && reads.size() > faults.silentAfterReads)
        return;
    if (address < flashStart || qint64(address - flashStart) + 128 > flash.size()) {
        b.reply(QByteArray("\x95\x00", 2), true);
        return;
    }
    QByteArray reply("\x95\x00", 2);
    reply += flash.mid(qsizetype(address - flashStart), 128);
    int i = simReadKeyStart(b.nextReplySequence());
    for (qsizetype j = 1; j < reply.size(); ++j) {
        reply[j] = char(quint8(quint8(reply[j]) + i) ^ m_key[size_t(i)]);
        i = (i + 1) & 31;
    }
    b.reply(reply, false, faults.badReplyCrc);
}
