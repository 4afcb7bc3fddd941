#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>

// Receives the file digest's progress: the storage-file entry and the state code 6 (processing).
class DigestProgress {
public:
    virtual ~DigestProgress() = default;
    virtual void DisplayTempFileState(int index, int state) = 0;
};

// MD5 as RFC 1321 with the two deviations stored sidecars and firmware archives depend on: a message of
// length 56 modulo 64 gets no padding at all, and a file whose length is a non-zero multiple of 64 is
// digested without its last block. Digests are 32 upper-case hexadecimal digits.
// Failures (a file that cannot be opened or read) raise RunTimeError to the caller.
class cMD5 {
public:
    cMD5() { MD5Init(); }

    // The chaining words as signed 32-bit decimal numbers.
    QString RegisterA() const;
    QString RegisterB() const;
    QString RegisterC() const;
    QString RegisterD() const;

    QString DigestFileToHexStr(const QString &FileName);
    // One byte per character, in the Windows-1252 code page.
    QString DigestStrToHexStr(const QString &SourceString);
    QString DigestArrayToHexStr(const QByteArray &SourceArray);

    QString GetValues() const;
    void MD5Init();
    void MD5Final();
    void MD5Update(qint64 InputLen, const QByteArray &InputBuffer);
    void MD5Update(qint64 InputLen, const unsigned char *InputBuffer);

    // Rotates left by bits modulo 32; a negative count leaves the value as it is.
    static quint32 LongLeftRotate(quint32 &value, qint32 bits);

    void SetResponseEndPoint(DigestProgress *ResponseEndPoint) { m_endPoint = ResponseEndPoint; }
    void SetMeasurementEntry(qint16 MeasurementEntry) { m_entry = MeasurementEntry; }
    // Lets window events run during a long digest. Fieldbench sets it; the updater digests without.
    void SetEventPump(std::function<void()> pump) { m_pump = std::move(pump); }

    // Bytes taken so far, padding included after MD5Final. Counted in 64 bits, so inputs of 256 MiB and
    // more keep their RFC 1321 length field instead of overflowing.
    quint64 ByteCount() const { return m_byteCount; }

private:
    void transformBlocks(const unsigned char *data, qint64 blocks);
    void progressStep();

    quint32 m_state[4] = {};
    quint64 m_byteCount = 0;
    unsigned char m_buffer[64] = {};
    DigestProgress *m_endPoint = nullptr;
    qint16 m_entry = 1;
    std::function<void()> m_pump;
    // Progress runs after at least 32 blocks and no more often than every 20 ms.
    int m_blocksSinceProgress = 0;
    std::chrono::steady_clock::time_point m_lastProgress;
};
