#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <optional>

// Flags in the state record are 16-bit integers: -1 for true, 0 for false.
constexpr qint16 StateTrue = -1;
constexpr qint16 StateFalse = 0;

// The device's operating states, as "gds" reports them and "swm" sets them; the record keeps the number.
enum class OperatingState : qint16 {
    Unknown = 0,
    Initialisation = 1,
    Stop = 10,
    Measurement = 11,
    Pause = 12,
    MeasurementOther = 13, // shown as "Measurement" too, no action of its own
    RepeatModeWait = 14,
    PrintDialog = 15,
    Setup = 20,
    Calibration = 21,
    CalibrationActivated = 22,
    CalibrationResult = 23,
    CalibrationAccepted = 24,
    CalibrationError = 25,
    NoiseCalibration = 26,
    PrintResults = 30,
    Service = 50,
};

constexpr bool InState(int code, OperatingState state) {
    return code == int(state);
}

// Measuring or paused: a measurement is open on the device.
constexpr bool MeasurementOpen(int code) {
    return InState(code, OperatingState::Measurement) || InState(code, OperatingState::Pause);
}

// One reported item: its value, whether a reply has delivered it, whether it changed since the
// session monitor last acted on it.
template <typename T> struct StateItem {
    T Value{};
    qint16 Received = StateFalse;
    qint16 Changed = StateFalse;

    // The state reply's rule: a new value sets Changed; the first delivery sets Received and Changed.
    void Update(const T &v) {
        if (!(v == Value)) {
            Value = v;
            Changed = StateTrue;
        }
        if (Received == StateFalse) {
            Received = StateTrue;
            Changed = StateTrue;
        }
    }

    // The information replies' rule: the value is written and both flags are set on every reply.
    void Store(const T &v) {
        Value = v;
        Received = StateTrue;
        Changed = StateTrue;
    }

    void Clear(const T &v) {
        Value = v;
        Received = StateFalse;
        Changed = StateFalse;
    }

    bool operator==(const StateItem &) const = default;
};

// Flag items: a set bit makes a false value true, a clear bit a true value false.
inline void UpdateFlag(StateItem<qint16> &item, bool bitSet) {
    item.Update(bitSet ? StateTrue : StateFalse);
}

struct CalibrationChannel {
    float Gain = 0.0f;
    float Offset = 0.0f;
    QString GainText; // the eight hexadecimal digits as received
    QString OffsetText;
    qint16 Received = StateFalse;
    qint16 Changed = StateFalse;

    bool operator==(const CalibrationChannel &) const = default;
};

// The firmware version shares one pair of flags with its text: [0] version x 100, [1] customer number.
struct FirmwareVersionItem {
    std::array<qint16, 2> Value{};
    qint16 Received = StateFalse;
    qint16 Changed = StateFalse;

    qint16 operator[](int i) const { return Value[size_t(i)]; }
    bool operator==(const FirmwareVersionItem &) const = default;
};

// The program's picture of the connected device. The reply handlers write it, the session monitor reads
// it; the main window keeps a second one with what it currently shows.
struct DeviceStateRecord {
    qint16 ConnectState = 0; // 0 no port open, 1 port open, 2 device answering
    qint16 DeviceType = 0;   // 2141 to 2145
    qint16 FastBaudRateActive = 0;
    qint16 FastBaudRateSupported = StateFalse;
    qint16 TempFileSyncQueued = StateFalse;
    qint16 StorageAlarmFlags = 0;
    StateItem<qint16> DeviceFeatureFlags;
    StateItem<qint16> DeviceState;
    StateItem<qint16> DeviceDisplayValue;
    StateItem<qint16> RecordingActive;
    StateItem<qint16> KeyState;
    StateItem<qint16> CalibrationFlag;
    StateItem<qint16> StatusFlagBit4;
    StateItem<qint16> CurrentStorageFileNumber;
    StateItem<qint16> StorageState;
    StateItem<qint16> AuxiliaryState;
    StateItem<qint16> PrinterStatus;
    StateItem<qint32> DeviceSerialNumber;
    StateItem<QString> AmplifierSerialNumber;
    StateItem<QString> MicrophoneSerialNumber;
    StateItem<qint16> DeviceSoftwareOptions;
    std::array<CalibrationChannel, 6> CalibrationChannels;
    QString FirmwareVersionText; // flags: those of FirmwareVersion
    FirmwareVersionItem FirmwareVersion;
    StateItem<QString> EpldVersion;
    StateItem<qint32> FirmwareBuild;
    StateItem<QString> FirmwareChecksum;
    qint16 StorageTableColumn = 0; // 1 below firmware 1.44, 2 from 1.44
    StateItem<qint16> BootloaderEnabled;
    StateItem<qint16> DeviceBootloaderVersion;
    StateItem<qint16> FrequencyCorrection;
    StateItem<QString> HardwareRevision;
    StateItem<qint16> DeviceFlashSize;
    qint16 UsedFlashBlocks = 0;
    StateItem<qint16> ConfigurationFlashState;
    StateItem<qint16> BatteryVoltage;
    StateItem<qint16> CpuVoltage;
    StateItem<qint16> AnalogVoltage;
    StateItem<qint16> DeviceTemperature;
    StateItem<qint16> SupplyVoltage;
    StateItem<qint16> DeviceRestrictions;
    StateItem<qint16> StartupOptions;
    // The setup replies taken since the link came up (SetupReply bits): entry 1 of the setup list holds this
    // meter's own setup once they are all in.
    quint8 SetupRepliesTaken = 0;
    // Counts the clearings of the record: what waits for one meter's reports sees that meter go even when
    // another is answering by the time it looks again.
    quint32 Connection = 0;
    // The reports (bits 1 << Report) whose queries were given up on this link and that have not come since: they
    // are unknown, never a value.
    quint16 ReportsGivenUp = 0;
    // The meter's list of stored files came on this link (StorageFiles holds it, not just the empty head).
    qint16 FilesListed = StateFalse;
    // How many replies of each report were read (Report), counted on and never reset: a query is answered once
    // the counts of its reports have moved since it was asked.
    std::array<quint16, 10> ReportsRead{};

    bool operator==(const DeviceStateRecord &) const = default;
};

// The setup replies, one bit each in SetupRepliesTaken.
enum SetupReply : quint8 {
    SetupReplyDisplay = 1,     // "gdc"/"sdc"
    SetupReplyStorage = 2,     // "gsc"/"ssc"
    SetupReplyMeasurement = 4, // "gmc"/"smc"
    SetupReplyPrint = 8,       // "gpc"/"spc"
};

// The reports whose replies are counted in ReportsRead.
enum Report : int {
    ReportFirmware,         // "sw-rev"
    ReportFeatures,         // "hw-rev"
    ReportFlash,            // "flash"
    ReportOptions,          // "gso"
    ReportDisplaySetup,     // "gdc"/"sdc", taken
    ReportStorageSetup,     // "gsc"/"ssc", taken
    ReportMeasurementSetup, // "gmc"/"smc", taken
    ReportPrintSetup,       // "gpc"/"spc", taken
    ReportFiles,            // "gfi", the whole list
    ReportDeviceState,      // "gds", the state word taken
};

constexpr quint16 ReportBit(Report report) {
    return quint16(1u << report);
}

// What a report is called in the log and in what the user is told.
QString ReportName(Report report);
// Names as one phrase: "a", "a and b", "a, b and c".
QString ReportNamesPhrase(QStringList names);
// The reports a record of the meter's configuration rests on (firmware, hardware revision, flash size, options) that
// the meter has not given on this link, by name.
QStringList UnreportedConfiguration(const DeviceStateRecord &state);

// The reports of what the meter is that are missing and given up (ReportBit bits): a report merely on its way, or one
// that came after its give-up, is not among them.
quint16 ConfigurationGivenUp(const DeviceStateRecord &state);

// The reports Apply rests on (what the meter is, or a setup reply of its own not in) that are missing and were given up
// (ReportBit bits): the meter's setup will not be known on this link unless it answers after all.
quint16 SetupReportsGivenUp(const DeviceStateRecord &state);
// What the user is told of reports (ReportBit bits) that the meter did not give: "The device did not report its
// options"; empty for none.
QString NotReportedText(quint16 reports);

// The part of the meter's own setup that a setup query ("gdc", "gsc", "gmc", "gpc") reports or a setup command ("sdc",
// "ssc", "smc", "spc") changes, by its keyword (lower case); none for other keywords.
std::optional<SetupReply> SetupPartOf(QStringView keyword);
// A setup reply taken into the meter's own setup: its bit, and its count.
void TakeSetupReply(DeviceStateRecord &state, SetupReply reply);
// A setup command whose outcome is not known (its reply did not come): what that reply carries of the meter's own
// setup is not known until the meter reports it again, and its query is owed again.
void ForgetSetupReply(DeviceStateRecord &state, SetupReply reply);

// Resets the record to its cleared values; the device type, the speed items, the alarm digit, the
// queued clean-up mark, the customer number, the calibration texts and the start-up options survive, and the
// connection count goes up.
void ClearDeviceState(DeviceStateRecord &state);

// The meter a user was asked about (or pressed a button for), taken before the question: after the answer it tells
// whether that meter is still the one connected. A new connection is another meter, even the same one plugged in
// again: what the user saw went with the link. A question asked, or a button pressed, with no meter connected was
// meant for none: whatever meter is connected by the answer never gets it.
struct MeterAtQuestion {
    bool Connected = false;
    quint32 Connection = 0;

    static MeterAtQuestion Of(const DeviceStateRecord &state) { return {state.ConnectState == 2, state.Connection}; }
    // False when there was none, or it went, or another connection took its place, meanwhile.
    bool StayedIn(const DeviceStateRecord &state) const {
        return Connected && state.ConnectState == 2 && state.Connection == Connection;
    }
};

// A meter that cannot report its options ("gso err") has none.
constexpr qint16 OptionsOfAFailedReply = 0;

// The feature bits that a hardware-revision line brings: they follow the variant (and a 2145's firmware), not
// the line's text, so any such line gives them.
qint16 FeatureFlagsOfVariant(qint16 type, int firmware, qint16 flags);

// The calibration channel that holds the microphone's sensitivity: 4 on a meter with six channels, else 2; none
// while the features are not reported.
std::optional<int> SensitivityChannel(const DeviceStateRecord &state);

// From firmware 1.27 the LAFn rows store at 5 min to 60 min (and share one active interval), below at 500 ms to
// 60 min; none while the firmware is not reported.
std::optional<bool> LongLAFnStorageIntervals(const DeviceStateRecord &state);

struct AppContext;

// Appends the connected device's calibration factor (7.268 / gain) to "Calibration.log".
void WriteCalibrationLog(const AppContext &ctx, const DeviceStateRecord &state);
