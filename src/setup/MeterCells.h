#pragma once

#include <QtGlobal>

struct DeviceStateRecord;

// Which cells of the setup table the meter takes, by its variant, firmware, options, feature flags and flash:
// the bits of "sdc", the rows of "ssc", "smc" and "spc" and the option settings. The enabling, every way of
// showing a setup, the memory estimate and the transfer ask this one rule, so that what the table offers,
// counts and sends is one set. A failed options reply reads as a meter without options.
struct MeterCells {
    // A meter of a known variant is identified and its firmware, options (or their failure), flash and features
    // replies are in: a shown setup is held to what it takes. Otherwise a setup shows as it is stored.
    bool Known = false;
    // The meter's own setup replies are all in since the link came up: entry 1 holds what it holds.
    bool OwnSetup = false;
    // The setup replies (SetupReply bits) that make up the meter's own setup.
    quint8 SetupReplies = 0;
    int Type = 0;
    int Firmware = 0; // version times 100

    quint32 DisplayBits = 0;         // display mask bits 1..28 the meter shows
    quint32 SdcBits = 0;             // the bits "sdc" carries (its variant's rows at its firmware, all options)
    quint32 FilledBoxes = 0;         // the bits a stored setup's display mask fills the boxes with
    quint32 OfferedBoxes = 0;        // of those, the boxes the user may switch
    quint32 StorageRows = 0;         // storage rows 1..27 and 30 the meter stores
    int StorageDigits = 0;           // row digits of "ssc" before the spectrum digit
    quint32 DisplayIntervalRows = 0; // 2144: display interval rows 1.. and 28
    int DisplayIntervalDigits = 0;   // 2144: row digits of "smc" before the spectrum's
    quint32 PrintRows = 0;           // print rows that print
    // The storage and print rows a setup shows as it is stored, before the meter has said what it has: those of
    // its variant at that firmware. Once it has, the rows it takes.
    quint32 ShownStorageRows = 0, ShownPrintRows = 0;
    int PrintDigits = 0;               // row digits of "spc"; 0: no "spc"
    bool SynchronisationDigit = false; // "ssc" carries the synchronisation (variants other than 2144)
    bool Synchronisation = false;      // the meter takes a storage synchronisation (firmware and flash)
    bool LAFnPercent = false;
    bool OctaveDisplayWeighting = false;
    bool OctaveStorageWeighting = false;
    bool OctaveMode = false;

    bool Display(int v) const { return bit(DisplayBits, v); }
    bool Offered(int v) const { return bit(OfferedBoxes, v); }
    bool Storage(int v) const { return bit(StorageRows, v); }
    bool DisplayInterval(int v) const { return bit(DisplayIntervalRows, v); }
    bool Print(int v) const { return bit(PrintRows, v); }
    bool Filled(int v) const { return bit(FilledBoxes, v); }
    bool StorageShown(int v) const { return bit(ShownStorageRows, v); }
    bool PrintShown(int v) const { return bit(ShownPrintRows, v); }
    bool Stores() const { return StorageRows != 0; }
    // Apply and the estimate rest on both: what the meter takes, and what it holds where the table shows nothing.
    bool Ready() const { return Known && OwnSetup; }

    bool operator==(const MeterCells &) const = default;

private:
    static bool bit(quint32 bits, int v) { return v >= 0 && v < 32 && ((bits >> v) & 1u); }
};

MeterCells CellsTheMeterTakes(int type, int firmware, int options, int features, int flashSize, bool known = true);
MeterCells CellsTheMeterTakes(const DeviceStateRecord &state);

// What the meter takes is known once its firmware, options (or their failure), flash and features replies are
// in, not when it is identified; before, a shown setup already follows each report that is in. The setup view
// follows every change of it: each report as it comes, an options word changed, the link gone and back.
class MeterCellsWatch {
public:
    // True when what the meter takes differs from what the last call saw, known or not.
    bool Changed(const DeviceStateRecord &state);

private:
    MeterCells m_last;
};

// The 2144's rows no print setting reaches: LAF, LAS, LCF and LAFT.
bool NeverPrinted(int v);
// Rows 25 to 27 came with firmware 2.30.
bool RowInFirmware(int v, int firmware);
