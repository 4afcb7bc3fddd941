#include "session/Session.h"

#include "core/Log.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/ReceiveRing.h"
#include "link/frmCOMx.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>

namespace {
constexpr int ErrSubscript = 9;
constexpr qint16 DefaultDeviceType = 2143;

// "214.4" gives 2144; an entry without a model variant (fixed list, stored-port fallback) counts as
// the middle variant, whose layout the window also shows before any device is known.
qint16 DeviceTypeOf(const QString &variant) {
    if (variant.size() < 4)
        return DefaultDeviceType;
    bool ok = false;
    const int type = (variant.left(3) + variant.right(1)).toInt(&ok);
    return ok && type >= 2141 && type <= 2145 ? qint16(type) : DefaultDeviceType;
}
} // namespace

Session::Session(AppContext &ctx, LinkRecords &records, ReceiveRing &ring, frmCOMx &com, WindowViews window,
                 DeviceDirectory &devices)
    : Sequence(com, records.DeviceState), FollowUp(com, records.DeviceState),
      Commands(com, records.DeviceState, records.Meters), Timer1(&m_timer1), JobTimer(&m_jobTimer),
      MessageBoxTimer(&m_messageBoxTimer), m_ctx(ctx), m_r(records), m_ring(ring), m_com(com), m_window(window),
      m_devices(devices) {
    m_timer1.SetInterval(500);
    m_jobTimer.SetInterval(JobInterval);
    m_messageBoxTimer.SetInterval(100);
    SendConnectJob = [this](int &phase) { return Sequence.SendConnectJob(phase); };
    // Every query, whoever sends it, is followed until it is answered.
    m_com.CommandSent = [this](const QString &command) {
        noteSent(command);
        m_r.Asks.Sent(command, m_r.DeviceState);
        Commands.Sent(command);
        if (command.startsWith(QLatin1String("gsfd "))) {
            bool ok = false;
            if (const int file = QStringView(command).mid(5).trimmed().toInt(&ok); ok)
                m_r.Storage.Transfer.DataAsked(file);
        }
        // The Setup tab asks every 2144 for its print setup; only one that has it is waited for.
        if (command.startsWith(QLatin1String("gpc")) &&
            !(CellsTheMeterTakes(m_r.DeviceState).SetupReplies & SetupReplyPrint))
            return;
        FollowUp.Sent(command);
    };
    m_r.Asks.AskAgain = [this](const QString &command) { m_com.SendCommand(command, int(command.size())); };
    m_r.Asks.WriteLog = [this](const QString &line) { m_ctx.WriteLog(line); };
    FollowUp.WriteLog = [this](const QString &line) { m_ctx.WriteLog(line); };
    FollowUp.ShowNotice = [this](const QString &text) { m_window.State.ShowReportNotice(text); };
    FollowUp.OwedSetupReplies = [this] { return owedSetupReplies(); };
    Commands.LinkReady = [this] {
        return m_r.DeviceState.ConnectState == 2 && ConnectPhase == 0 && m_com.GetCOMPort() > 0;
    };
    Commands.WriteLog = [this](const QString &line) { m_ctx.WriteLog(line); };
    // Told once the tick is through: a message box inside it would hold the link still until closed.
    Commands.Tell = [this](const QString &text) {
        QTimer::singleShot(0, &m_tellLater, [this, text] { m_window.State.DisplayErrorMessage(text); });
    };
}

Session::~Session() {
    m_com.CommandSent = nullptr;
    m_r.Asks.AskAgain = [](const QString &) {};
    m_r.Asks.WriteLog = [](const QString &) {};
}

void Session::UseTimers(SessionTimer &timer1, SessionTimer &jobTimer, SessionTimer &messageBoxTimer) {
    Timer1 = &timer1;
    JobTimer = &jobTimer;
    MessageBoxTimer = &messageBoxTimer;
}

void Session::send(const QString &command) {
    m_com.SendCommand(command + u'\r', int(command.size()) + 1);
}

void Session::logTickError(int number) {
    m_ctx.WriteLog(LogTime() + QStringLiteral(": frmFieldbench.Timer1.Error: ") + QString::number(number));
}

QString Session::SelectedFtdiSerial() const {
    SessionDevice entry;
    return m_devices.DeviceEntry(m_devices.SelectedDevice(), entry) ? entry.FtdiSerial : QString();
}

void Session::resetCurrentValues() {
    auto &v = m_r.Live.CurrentValues;
    v.PresentMask = 0;
    v.UpdatedMask = 0;
    v.ValidMask = 0;
    v.RecordFlags = 0;
    // The status (overload, underrange, marker) is the link's: none is known on a new link, or without one.
    v.StatusBits = 0;
    v.Time = -999;
    for (int n = 1; n <= 30; ++n)
        v.SetValue(n, -999);
}

void Session::Reset_KernoState() {
    ConnectPhase = 1;
    ClearDeviceState(m_r.DeviceState);
    m_r.Storage.Clear();
    m_r.Live.LastLiveTime = -99;
    ConfigurationConfirmed = false;
    Timer1->SetInterval(ConnectInterval);
}

void Session::ResetDisplayedState() {
    ConnectPhase = 1;
    ClearDeviceState(DisplayedState);
    DisplayedState.ConnectState = -1;
    m_r.Storage.Clear();
    Timer1->SetInterval(ConnectInterval);
}

void Session::Timer1Tick() {
    if (SetupTransferActive)
        return;
    if (!Timer1->Tag.isEmpty())
        return;
    Timer1->Tag = QStringLiteral("1");

    DeviceStateRecord &state = m_r.DeviceState;
    m_window.State.RunSessionCountdowns();

    if (m_com.GetCOMPort() > 0) {
        if (state.DeviceSerialNumber.Received == StateFalse) {
            send(QStringLiteral("gsn"));
            state.ConnectState = 1;
        }
        if (m_r.LinkAliveCounter != 0) {
            if (state.ConnectState < 2)
                identify();
            --m_r.LinkAliveCounter;
            ConnectPhase = SendConnectJob(ConnectPhase);
            m_reached = std::max(m_reached, ConnectPhase);
            FollowUp.Tick();
            reactToConnectStep();
            followReports();
            m_window.State.HandleDeviceStateChange();
            if (!InState(state.DeviceState.Value, OperatingState::Unknown))
                m_window.State.ShowDeviceStatusItems();
        } else {
            if (state.ConnectState == 2)
                state.ConnectState = m_com.TestCOMPort(m_com.GetCOMPort()) ? 1 : 0;
            m_ring.ResetReceiveBuffer(m_r);
        }
    } else {
        noPortBranch();
    }

    if (state.ConnectState != DisplayedState.ConnectState) {
        // The reset below empties the list the download writes into, so it cannot end any more: say so now
        // instead of when its watchdog, counted at the slower ticks of the search for the meter, runs out.
        if (state.ConnectState < 2 && DownloadWatchdog != 0)
            BreakOffDownload();
        if (state.ConnectState == 0)
            disconnectReset();
        else if (state.ConnectState == 1)
            portReset();
        DisplayedState.ConnectState = state.ConnectState;
    }
    Commands.Tick();
    announceMeterCells();
    Timer1->Tag.clear();
}

// The meter's own setup replies owed once the connect steps that ask them are through; the follow-up asks those
// not in.
quint8 Session::owedSetupReplies() const {
    const DeviceStateRecord &s = m_r.DeviceState;
    if (s.ConnectState != 2 || s.FirmwareVersion.Received == StateFalse || m_reached < 12)
        return 0;
    return CellsTheMeterTakes(s).SetupReplies;
}

// The setup view hears once per change of what the meter takes, once that is known.
void Session::announceMeterCells() {
    if (SetupTransferActive)
        return;
    if (m_meterCells.Changed(m_r.DeviceState))
        m_window.Setup.FollowMeterCells();
}

void Session::noPortBranch() {
    DeviceStateRecord &state = m_r.DeviceState;
    Timer1->SetInterval(NoPortInterval);
    state.ConnectState = 0;
    const int selected = m_devices.SelectedDevice();
    if (selected == 0)
        return;
    SessionDevice wanted;
    if (!m_devices.DeviceEntry(selected, wanted)) {
        logTickError(ErrSubscript);
        return;
    }
    if (!m_com.TestCOMPort(wanted.ComPortNumber))
        return;
    if (!wanted.HasFtdiSerial()) {
        // A fixed-list or stored-port entry: the enumeration would replace that list, so keep it and
        // take the entry's own port.
        m_com.OpenCOMPort(wanted.ComPortNumber);
        state.ConnectState = 1;
        return;
    }
    // The enumeration can order the devices anew: find the chosen meter again by its FTDI serial.
    m_devices.SaveDeviceList();
    if (m_devices.GetDeviceList() < 1) {
        m_devices.RestoreDeviceList();
        return;
    }
    SessionDevice entry;
    for (int i = 1; i <= m_devices.DeviceCount(); ++i) {
        if (m_devices.DeviceEntry(i, entry) && entry.FtdiSerial == wanted.FtdiSerial) {
            m_devices.SetSelectedDevice(i);
            m_com.OpenCOMPort(entry.ComPortNumber);
            state.ConnectState = 1;
            return;
        }
    }
    // Not there (another meter answers at that port): open nothing and look again on the next tick.
    m_devices.RestoreDeviceList();
}

void Session::identify() {
    DeviceStateRecord &state = m_r.DeviceState;
    state.ConnectState = 2;
    ResetDisplayedState();
    SessionDevice entry;
    if (m_devices.DeviceEntry(m_devices.SelectedDevice(), entry))
        state.DeviceType = DeviceTypeOf(entry.ModelVariant);
    else
        logTickError(ErrSubscript);
    m_window.Setup.SetupUserInterface(state.DeviceType);
    resetViewsOfTheLink();
    m_window.State.SetPanelPicture(StatusPanel::ConnectionState, 3);
    m_window.State.SetPanelText(StatusPanel::Interface, QStringLiteral("COM") + QString::number(m_com.GetCOMPort()));
    ConnectPhase = 1;
    forgetReportsFollowed();
}

void Session::disconnectReset() {
    DeviceStateRecord &state = m_r.DeviceState;
    ResetDisplayedState();
    Reset_KernoState();
    if (state.FastBaudRateActive >= 1) {
        m_com.SetBaudRate(frmCOMx::StandardBaud);
        state.FastBaudRateActive = 0;
    }
    m_r.LinkAliveCounter = 0;
    resetViewsOfTheLink();
    m_window.Setup.EnableDisplaySetup(DisplaySetupPanel::M214, false);
    m_window.Setup.EnableDisplaySetup(DisplaySetupPanel::M2144, false);
    m_window.State.SetPanelPicture(StatusPanel::ConnectionState, 1);
    m_window.State.SetPanelText(StatusPanel::Interface, QStringLiteral("---"));
    m_window.State.SetPanelText(StatusPanel::DeviceState, QStringLiteral("unknown"));
    m_window.State.UpdateMainTabs();
    forgetReportsFollowed();
}

void Session::portReset() {
    DeviceStateRecord &state = m_r.DeviceState;
    ResetDisplayedState();
    Reset_KernoState();
    m_window.Setup.EnableDisplaySetup(DisplaySetupPanel::M214, true);
    m_window.Setup.EnableDisplaySetup(DisplaySetupPanel::M2144, true);
    if (state.FastBaudRateActive >= 1) {
        m_com.SetBaudRate(frmCOMx::StandardBaud);
        state.FastBaudRateActive = 0;
    }
    m_r.LinkAliveCounter = 0;
    resetViewsOfTheLink();
    m_window.State.SetPanelPicture(StatusPanel::ConnectionState, 2);
    m_window.State.SetPanelText(StatusPanel::Interface, QStringLiteral("COM") + QString::number(m_com.GetCOMPort()));
    m_window.State.SetPanelText(StatusPanel::DeviceState, QStringLiteral("unknown"));
    m_window.State.UpdateMainTabs();
    forgetReportsFollowed();
}

// Every view of a meter's data, with the records it is drawn from: a new link, or none, starts each as a fresh start
// with that meter shows it. This is their one list; the identification and the two resets of the link run it.
void Session::resetViewsOfTheLink() {
    // The live panel: its values and status pictures, and the captions of the meter's options.
    resetCurrentValues();
    m_window.Measurement.DisplayMeasurementValues();
    m_window.Measurement.ShowOptionCaptions(std::nullopt);
    // The history graph.
    m_r.History.ResetMeasurementValueHistory();
    m_r.History.ResetMeasurementValue125msHistory();
    m_window.Measurement.RedrawHistoryGraph();
    // Both spectrum displays, and the kind of spectrum whose tab is offered.
    ThirdOctaveMode = true;
    m_window.Measurement.ClearSpectrumDisplays();
    // The Info tab, the service controls, the raw levels and the status bar's marks (the tool buttons too, with no
    // meter); the status bar's storage and printer pictures and its notice of reports given up.
    m_window.State.ClearDeviceInformation();
    m_window.State.DisplayStorageState();
    m_window.State.DisplayPrinterState();
    FollowUp.Reset();
    // The Data tab: the list, emptied with the records, and its file panel.
    m_window.Storage.UpdateStorageFileList();
    // The Setup tab's meter entry: the next meter's replies fill only what it has.
    if (m_r.DeviceSetup) {
        ForgetReportedSetup(*m_r.DeviceSetup);
        m_window.Setup.ShowDisplaySetup();
    }
}
