/*
 * Lays out a device service form and connects it in both directions. User actions go straight to
 * ServiceFunctions: button clicks, typing in the serial-number boxes and choices in the combo
 * boxes. Values reported by the device come back through the Fill and Show methods, which set the
 * controls without those changes counting as user input. Two things keep the directions apart: the
 * connections use signals that fire for user actions, and FillingControls in ServiceFunctions is
 * raised while code changes the choice controls. The constructor has to create every label and
 * box, because the later methods use the stored pointers without checking them.
 */
#include "mainwindow/ServicePanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <functional>

namespace {

// Indexed by channel number in the constructor's loop, so ServiceFunctions::Channels must not
// exceed the six entries here, nor the six label slots in m_gain and m_offset.
const char *const ChannelCaptions[6] = {
    "Channel 0 (LA-Raw) :",  "Channel 1 (LA-Fine) :", "Channel 2 (LC-Raw) :",
    "Channel 3 (LC-Fine) :", "Channel 4 (ADC-Raw) :", "Channel 5 (ADC-Fine) :",
};

// In the order of ServiceFunctions::SerialBox.
const char *const SerialBoxNames[3] = {"txtSerialNumber_Device", "txtSerialNumber_Amplifier",
                                       "txtSerialNumber_Microphone"};

} // namespace

// Keeps a reference to the functions object, which therefore has to outlive the panel. The widgets
// become children of the panel or of its sub-widgets, so Qt deletes them with it and the stored
// raw pointers own nothing.
ServicePanel::ServicePanel(ServiceFunctions &functions, QWidget *parent) : QWidget(parent), m_f(functions) {
    setObjectName(QStringLiteral("PanelAdministration"));
    auto *outer = new QVBoxLayout(this);

    auto *calibration = new QGroupBox(this);
    auto *cal = new QGridLayout(calibration);
    // Row 0 holds the headings, so channel n stands in grid row n + 1: channel 0 in row 1, channel
    // 5 in row 6.
    cal->addWidget(new QLabel(QStringLiteral("Gain"), calibration), 0, 1);
    cal->addWidget(new QLabel(QStringLiteral("Offset"), calibration), 0, 2);
    for (int n = 0; n < ServiceFunctions::Channels; ++n) {
        cal->addWidget(new QLabel(QString::fromLatin1(ChannelCaptions[n]), calibration), n + 1, 0);
        // Field::Count tells field() not to enter the label in m_fields; the calibration labels
        // are kept per channel in m_gain and m_offset instead.
        m_gain[size_t(n)] = field(Field::Count, QStringLiteral("lblCalibrationValueGain_%1").arg(n));
        m_offset[size_t(n)] = field(Field::Count, QStringLiteral("lblCalibrationValueOffset_%1").arg(n));
        cal->addWidget(m_gain[size_t(n)], n + 1, 1);
        cal->addWidget(m_offset[size_t(n)], n + 1, 2);
        QPushButton *plus = button(QStringLiteral("cmdIncreaseOffset_%1").arg(n), QStringLiteral("+"));
        QPushButton *minus = button(QStringLiteral("cmdDecreaseOffset_%1").arg(n), QStringLiteral("-"));
        // n is captured by value, since the click comes long after the loop variable has gone.
        connect(plus, &QPushButton::clicked, this, [this, n] { m_f.IncreaseOffset(n); });
        connect(minus, &QPushButton::clicked, this, [this, n] { m_f.DecreaseOffset(n); });
        cal->addWidget(plus, n + 1, 3);
        cal->addWidget(minus, n + 1, 4);
    }
    outer->addWidget(calibration);

    auto *buttons = new QGridLayout;
    // One row per button, in display order. A null action leaves the button without a connection
    // here; a typed index makes it available through ActionButton, where other code can reach it.
    const struct {
        const char *name;
        const char *caption;
        void (ServiceFunctions::*action)();
        int typed; // the Button it is, -1 none
    } actions[] = {
        {"cmdGainCalibration", "Gain Calibration", &ServiceFunctions::GainCalibration, int(Button::GainCalibration)},
        {"cmdSetCalibration", "Set Calibration", &ServiceFunctions::SetCalibration, -1},
        {"cmdResetCalibration", "Reset Calibration", &ServiceFunctions::ResetCalibration, -1},
        {"cmdNoiseCalibration", "Noise Calibration", &ServiceFunctions::NoiseCalibration,
         int(Button::NoiseCalibration)},
        {"cmdEraseFlashComplete", "Erase Data Flash", &ServiceFunctions::EraseFlashComplete,
         int(Button::EraseFlashComplete)},
        {"cmdResetDeviceConfiguration", "Reset Configuration", &ServiceFunctions::ResetDeviceConfiguration,
         int(Button::ResetDeviceConfiguration)},
        {"cmdSaveDeviceConfiguration", "Init/Save Configuration", &ServiceFunctions::SaveDeviceConfiguration,
         int(Button::SaveDeviceConfiguration)},
        {"cmdResetDevice", "Restart Device", &ServiceFunctions::ResetDevice, int(Button::ResetDevice)},
        {"cmdLoadDeviceConfiguration", "Load Configuration", nullptr, int(Button::LoadDeviceConfiguration)},
        {"cmdSaveLogfile", "Save Logfile", nullptr, -1},
    };
    int i = 0;
    for (const auto &a : actions) {
        QPushButton *b = button(QString::fromLatin1(a.name), QString::fromLatin1(a.caption));
        if (a.action) {
            // The bind holds a pointer to the functions object, so the action runs on that object
            // and not on a copy. The std::function fixes the signature at no arguments, which
            // makes Qt drop the checked flag that clicked carries.
            const std::function<void()> run = std::bind(a.action, &m_f);
            connect(b, &QPushButton::clicked, this, run);
        }
        // The test keeps -1 away from the cast, where it would become a huge index into m_buttons.
        if (a.typed >= 0)
            m_buttons[size_t(a.typed)] = b;
        // Fills two columns from left to right: the fifth button has i = 4 and lands in row 2,
        // column 0.
        buttons->addWidget(b, i / 2, i % 2);
        ++i;
    }
    outer->addLayout(buttons);

    auto *form = new QGridLayout;
    int row = 0;
    // Captures row by reference, so each call takes the next grid line, and the order of the calls
    // below is the order on screen.
    const auto addRow = [&](const QString &caption, QWidget *w, const QString &unit = QString()) {
        form->addWidget(new QLabel(caption, this), row, 0);
        form->addWidget(w, row, 1);
        if (!unit.isEmpty())
            form->addWidget(new QLabel(unit, this), row, 2);
        ++row;
    };
    const char *const serialCaptions[3] = {"Serial number :", "S/N preamplifier :", "S/N microphone :"};
    for (int b = 0; b < 3; ++b) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(SerialBoxNames[b]));
        // eventFilter needs the FocusOut of these boxes, which is when an entered serial number is
        // handed over.
        edit->installEventFilter(this);
        const auto which = ServiceFunctions::SerialBox(b);
        // textEdited fires for typing but not for setText, so a number filled in by
        // FillSerialNumber is not reported as an edit.
        connect(edit, &QLineEdit::textEdited, this, [this, which] { m_f.Box(which).TextChanged(); });
        m_serial[size_t(b)] = edit;
        addRow(QString::fromLatin1(serialCaptions[b]), edit);
    }

    m_bootloader = new QCheckBox(this);
    m_bootloader->setObjectName(QStringLiteral("chkEnableBootloader"));
    m_bootloaderVersion = new QComboBox(this);
    m_bootloaderVersion->setObjectName(QStringLiteral("cbBootloaderVersion"));
    m_frequencyCorrection = new QComboBox(this);
    m_frequencyCorrection->setObjectName(QStringLiteral("cbFrequencyCorrection"));
    // Raised because filling already changes the controls: adding entries to an empty combo box
    // makes the first one current.
    m_f.FillingControls = true;
    m_bootloaderVersion->addItems({QStringLiteral("Standard"), QStringLiteral("PTB-Version")});
    m_frequencyCorrection->addItems({QStringLiteral("Disabled"), QStringLiteral("WS1/KWS1"), QStringLiteral("KWS2"),
                                     QStringLiteral("Generator Connection")});
    m_bootloaderVersion->setCurrentIndex(0);
    m_frequencyCorrection->setCurrentIndex(0);
    m_f.FillingControls = false;
    // User actions only: activated and clicked do not fire when code sets the controls.
    connect(m_bootloader, &QCheckBox::clicked, this, [this](bool on) { m_f.EnableBootloaderClicked(on ? 1 : 0); });
    connect(m_bootloaderVersion, &QComboBox::activated, this, [this](int i) { m_f.BootloaderVersionChosen(i); });
    connect(m_frequencyCorrection, &QComboBox::activated, this, [this](int i) { m_f.FrequencyCorrectionChosen(i); });
    // The grid takes one widget per cell, so the tick box and its version list are wrapped in a
    // container of their own.
    auto *boot = new QWidget(this);
    auto *bootRow = new QHBoxLayout(boot);
    bootRow->setContentsMargins(0, 0, 0, 0);
    bootRow->addWidget(m_bootloader);
    bootRow->addWidget(m_bootloaderVersion);
    addRow(QStringLiteral("Bootloader :"), boot);
    addRow(QStringLiteral("Frequency correction :"), m_frequencyCorrection);

    addRow(QStringLiteral("Config state :"),
           field(Field::ConfigurationFlashState, QStringLiteral("lblConfigurationFlashState")));
    addRow(QStringLiteral("CPU voltage :"), field(Field::CpuVoltage, QStringLiteral("lblCPUVoltage")),
           QStringLiteral("V"));
    addRow(QStringLiteral("Analog voltage :"), field(Field::AnalogVoltage, QStringLiteral("lblAnalogVoltage")),
           QStringLiteral("V (0.51 ... 0.69)"));
    addRow(QStringLiteral("EPLD version :"), field(Field::EpldVersion, QStringLiteral("lblEPLDVersion")));
    addRow(QStringLiteral("Temperature :"), field(Field::DeviceTemperature, QStringLiteral("lblDeviceTemperature")),
           QStringLiteral("\u00b0C"));
    addRow(QStringLiteral("Battery voltage :"), field(Field::BatteryVoltage, QStringLiteral("lblBatteryVoltage_0")),
           QStringLiteral("V"));
    addRow(QStringLiteral("Firmware :"), field(Field::FirmwareRevision, QStringLiteral("lblFirmwareRevision_0")));
    auto *flash = new QWidget(this);
    auto *flashRow = new QHBoxLayout(flash);
    flashRow->setContentsMargins(0, 0, 0, 0);
    const char *const flashCaptions[2] = {"8 MB", "32 MB"};
    // Both radio buttons have the same parent widget, which is what makes Qt treat them as one
    // exclusive pair.
    for (int n = 0; n < 2; ++n) {
        m_flashSize[size_t(n)] = new QRadioButton(QString::fromLatin1(flashCaptions[n]), flash);
        m_flashSize[size_t(n)]->setObjectName(QStringLiteral("optFlashSize_%1").arg(n));
        flashRow->addWidget(m_flashSize[size_t(n)]);
    }
    flashRow->addStretch();
    addRow(QStringLiteral("Flash size :"), flash);
    addRow(QStringLiteral("Hardware :"), field(Field::HardwareRevision, QStringLiteral("lblHardwareRevision_0")));
    outer->addLayout(form);
    outer->addStretch();
}

QPushButton *ServicePanel::button(const QString &name, const QString &caption) {
    auto *b = new QPushButton(caption, this);
    b->setObjectName(name);
    return b;
}

// Creates a label showing the "---" placeholder and, unless which is Field::Count, enters it in
// m_fields. ClearReported walks that array without a null check, so a new Field value also needs
// its label created in the constructor.
QLabel *ServicePanel::field(Field which, const QString &name) {
    auto *l = new QLabel(QStringLiteral("---"), this);
    l->setObjectName(name);
    if (which != Field::Count)
        m_fields[size_t(which)] = l;
    return l;
}

// Remembers the reported text as well as showing it, because eventFilter later passes both the
// box's content and this value on. Filled() comes last, when the box already holds the new text.
void ServicePanel::FillSerialNumber(ServiceFunctions::SerialBox box, const QString &text) {
    m_lastReceived[size_t(box)] = text;
    m_serial[size_t(box)]->setText(text);
    m_f.Box(box).Filled();
}

// Sets tick and version together, so that the two single-value variants below can share the same
// guard and fallback. With the two versions listed, 0 and 1 are taken, while 5 or -1 falls back to
// BootloaderVersionTag.
void ServicePanel::FillBootloader(bool enabled, int version) {
    // A version the list does not hold keeps the last one, so a later tick does not send it back.
    if (version < 0 || version >= m_bootloaderVersion->count())
        version = m_f.BootloaderVersionTag;
    m_f.FillingControls = true;
    m_bootloader->setChecked(enabled);
    // setChecked does not emit clicked, so the handler is called directly to bring
    // ServiceFunctions up to date; this happens while FillingControls is still raised.
    m_f.EnableBootloaderClicked(enabled ? 1 : 0);
    m_bootloaderVersion->setCurrentIndex(version);
    m_f.BootloaderVersionTag = version;
    m_f.FillingControls = false;
}

void ServicePanel::FillBootloaderEnabled(bool enabled) {
    FillBootloader(enabled, m_f.BootloaderVersionTag);
}

void ServicePanel::FillBootloaderVersion(int version) {
    FillBootloader(m_bootloader->isChecked(), version);
}

// Turns reported text into the matching Fill call. toInt yields 0 for text that is no number, so
// such text unticks the bootloader box or selects the first entry of a list.
void ServicePanel::FillControl(Filled control, const QString &text) {
    switch (control) {
    case Filled::SerialNumberDevice:
        FillSerialNumber(ServiceFunctions::SerialBox::Device, text);
        break;
    case Filled::SerialNumberAmplifier:
        FillSerialNumber(ServiceFunctions::SerialBox::Amplifier, text);
        break;
    case Filled::SerialNumberMicrophone:
        FillSerialNumber(ServiceFunctions::SerialBox::Microphone, text);
        break;
    case Filled::BootloaderEnabled:
        FillBootloaderEnabled(text.trimmed().toInt() != 0);
        break;
    case Filled::BootloaderVersion:
        FillBootloaderVersion(text.trimmed().toInt());
        break;
    case Filled::FrequencyCorrection:
        FillFrequencyCorrection(text.trimmed().toInt());
        break;
    }
}

// Unlike the bootloader version, an index outside the list is dropped whole: neither the selection
// nor FrequencyCorrectionTag changes. With four entries, 0 to 3 are accepted.
void ServicePanel::FillFrequencyCorrection(int index) {
    if (index < 0 || index >= m_frequencyCorrection->count())
        return;
    m_f.FillingControls = true;
    m_frequencyCorrection->setCurrentIndex(index);
    m_f.FrequencyCorrectionTag = index;
    m_f.FillingControls = false;
}

// The range check protects the fixed-size label arrays, as the channel number comes from the
// caller.
void ServicePanel::ShowCalibrationChannel(int channel, const QString &gain, const QString &offset) {
    if (channel < 0 || channel >= ServiceFunctions::Channels)
        return;
    m_gain[size_t(channel)]->setText(gain);
    m_offset[size_t(channel)]->setText(offset);
}

void ServicePanel::ClearReported() {
    const QString none = QStringLiteral("---");
    for (QLabel *l : m_fields)
        l->setText(none);
    for (int n = 0; n < ServiceFunctions::Channels; ++n)
        ShowCalibrationChannel(n, none, none);
    // Goes through FillSerialNumber so that "---" also becomes the last received value; otherwise
    // the previous meter's number would still be passed on at the next focus loss.
    for (int b = 0; b < 3; ++b)
        FillSerialNumber(ServiceFunctions::SerialBox(b), none);
    for (QRadioButton *o : m_flashSize) {
        // Qt refuses to uncheck the checked button of an exclusive group, so exclusivity is lifted
        // for the moment it takes to leave both sizes unselected.
        o->setAutoExclusive(false);
        o->setChecked(false);
        o->setAutoExclusive(true);
    }
    FillBootloader(false, 0);
    FillFrequencyCorrection(0);
}

// Watches the serial-number boxes for the loss of focus and hands the box's text, together with
// the last reported one, to ServiceFunctions. A returned value replaces what the box shows; an
// empty optional leaves it alone.
bool ServicePanel::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::FocusOut) {
        for (int b = 0; b < 3; ++b) {
            if (watched != m_serial[size_t(b)])
                continue;
            const auto shown = m_f.SerialNumberFocusLost(ServiceFunctions::SerialBox(b), m_serial[size_t(b)]->text(),
                                                         m_lastReceived[size_t(b)]);
            if (shown)
                m_serial[size_t(b)]->setText(*shown);
        }
    }
    // The event is passed on even when handled, because the line edit still needs its own FocusOut
    // processing.
    return QWidget::eventFilter(watched, event);
}
