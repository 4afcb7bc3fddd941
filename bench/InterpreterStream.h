#pragma once

#include "link/LinkRecords.h"

#include <QByteArray>
#include <QList>

// What a 2144 on firmware 2.30 sends while it measures and a download runs: the replies are those this
// meter sends, so every one of them gets through its handler's checks (a test holds them to it).
namespace InterpreterStream {

// The state the replies are valid for: the identification has been read.
inline void PrepareState(LinkRecords &records) {
    records.DeviceState.DeviceType = 2144;
    records.DeviceState.FirmwareVersion.Value[0] = 230;
}

// One round of replies, each a whole line.
inline QList<QByteArray> Replies() {
    return {
        "gds 10031234501\r", // state word of 11 digits: a 2144 from firmware 2.20 on
        "mv 05 0000000f 000:00:01:02 (45.1) 50.2 60.3\r",
        "od 3 x 0123456789abcdef0123456789abcdef0123456789ab\r", // eleven octave bands
        "gsn 12345\r",
        "sw-rev : V2.30-C05\r",
        "gdr 1f\r",
        "v_batt 4123\r",
    };
}

inline QByteArray Block(int seq, const QByteArray &data) {
    QByteArray b;
    const char len = char(data.size());
    b.append('d').append(len).append(len).append(char(seq)).append('d').append(data);
    quint8 sum = 0;
    for (char c : data)
        sum = quint8(sum + quint8(c));
    return b.append(char(sum)).append('\r');
}

// About a mebibyte of replies, with three data blocks of 200 bytes after each round when withBlocks;
// dataBytes is what the blocks carry in all.
inline QByteArray Mixed(bool withBlocks, int &dataBytes) {
    QByteArray round;
    for (const QByteArray &reply : Replies())
        round += reply;
    QByteArray s;
    QByteArray payload(200, '\0');
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 31);
    int seq = 0;
    dataBytes = 0;
    while (s.size() < (1 << 20)) {
        s += round;
        if (withBlocks) {
            for (int k = 0; k < 3; ++k) {
                s += Block(seq, payload);
                seq = (seq + 1) % 256;
                dataBytes += int(payload.size());
            }
        }
    }
    return s + Replies().first(); // a block waits for one byte more than itself
}

} // namespace InterpreterStream
