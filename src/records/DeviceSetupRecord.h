#pragma once

// Header-only on purpose: the reply handlers of the link library fill entry 1 of the setup list
// and must not pull in the setup library.

#include <QString>
#include <QtGlobal>
#include <array>
#include <memory>
#include <vector>

// One measurement setup. Values are numbered as in the setup table: 0 "Time", 1 LAF .. 27 LApeak,
// 28 the spectrum for display and print, 30 the spectrum for storage.
struct DeviceSetupRecord {
    QString SourcePath;    // the setup's XML file; "M214" for the device's own setup and its changed copies
    qint16 Changed = 0;    // -1 edited and not saved since
    qint16 FromDevice = 0; // 1 once the device's measurement-configuration reply filled the entry
    QString SetupName;
    qint32 DisplayMask = 0;               // bit n: the device display shows value n
    qint32 LiveValueMask = 0;             // bit n: value n is available as a live value
    std::array<qint16, 31> StorageCode{}; // 28 and 29 carry nothing
    std::array<qint16, 29> DisplayCode{};
    std::array<qint16, 29> PrintCode{};
    qint16 LAEWeighting = 0;               // 0 one second, 1 eight hours
    std::array<qint16, 4> PeakThreshold{}; // indices 1 to 3, whole dB
    std::array<qint16, 4> LAFnPercent{};   // indices 1 to 3
    qint16 ThirdOctave = 0;                // -1 third-octave mode, 0 octave mode
    qint16 OctaveDisplayWeight = 0;        // 0 Z, 1 A, 2 C
    qint16 OctaveStorageWeight = 0;
    qint16 Synchronisation = 0; // -1 on the hour

    bool operator==(const DeviceSetupRecord &) const = default;
};

// Resets the interval codes and options of a setup; names, paths, the marks, the print codes, the time
// channel, the spectrum mode and the synchronisation keep their values.
inline void InitSetupDefaults(DeviceSetupRecord &r) {
    r.DisplayMask = 0;
    r.LiveValueMask = 0;
    for (int v = 1; v <= 30; ++v)
        r.StorageCode[size_t(v)] = 0;
    for (int v = 1; v <= 28; ++v)
        r.DisplayCode[size_t(v)] = 0;
    r.LAEWeighting = 0;
    r.PeakThreshold[1] = 130;
    r.PeakThreshold[2] = 135;
    r.PeakThreshold[3] = 140;
    r.LAFnPercent[1] = 50;
    r.LAFnPercent[2] = 90;
    r.LAFnPercent[3] = 95;
    r.OctaveDisplayWeight = 0;
    r.OctaveStorageWeight = 0;
    r.FromDevice = 0;
}

// The device's own setup (entry 1) as it is before any meter has reported: every code as at the program's
// start; the name, the path and the mark stay. Each meter's replies then fill only what that meter has, so
// nothing of a meter before is left in it.
inline void ForgetReportedSetup(DeviceSetupRecord &r) {
    DeviceSetupRecord fresh;
    fresh.SourcePath = r.SourcePath;
    fresh.SetupName = r.SetupName;
    fresh.Changed = r.Changed;
    InitSetupDefaults(fresh);
    r = fresh;
}

// The setups the main window knows, numbered from 1; entry 0 holds nothing, entry 1 is the connected
// device's own setup and always exists. Every entry keeps its address while it is in the list: the reply
// handlers write into entry 1 through a pointer while copies are appended and removed.
class DeviceSetupList {
public:
    DeviceSetupList() { Reset(); }

    // A new list with entries 0 and 1, all fields empty; entry 1 stays where it was.
    void Reset() {
        if (m_entries.size() < 2) {
            m_entries.clear();
            m_entries.push_back(std::make_unique<DeviceSetupRecord>());
            m_entries.push_back(std::make_unique<DeviceSetupRecord>());
        }
        m_entries.resize(2);
        *m_entries[0] = DeviceSetupRecord{};
        *m_entries[1] = DeviceSetupRecord{};
    }

    // The index of the last entry.
    int N() const { return int(m_entries.size()) - 1; }

    // Out-of-range indices throw std::out_of_range.
    DeviceSetupRecord &operator[](int i) { return *m_entries.at(size_t(i)); }
    const DeviceSetupRecord &operator[](int i) const { return *m_entries.at(size_t(i)); }

    // Appends a copy at the end; returns its index. Existing entries keep their indices.
    int Append(const DeviceSetupRecord &r) {
        m_entries.push_back(std::make_unique<DeviceSetupRecord>(r));
        return N();
    }

    // Removes entry i (2 and above) and moves the later ones down by one; false for entries 0 and 1 and
    // indices out of range.
    bool Remove(int i) {
        if (i < 2 || i > N())
            return false;
        m_entries.erase(m_entries.begin() + i);
        return true;
    }

private:
    std::vector<std::unique_ptr<DeviceSetupRecord>> m_entries;
};
