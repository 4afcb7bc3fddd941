/*
 * Joins the service panel, the functions behind it and the numeric input dialog into the view that
 * the session code drives. A click in the panel reaches ServiceFunctions, whose commands and jobs
 * leave through the ports given by the main window. In the other direction, the setters look up
 * the widget for a control and change its state or caption. The dialog's answer travels through
 * the shared application context.
 */
#include "mainwindow/ServicePage.h"

#include "link/AppContext.h"
#include "mainwindow/ServiceFunctions.h"
#include "mainwindow/ServicePanel.h"
#include "mainwindow/frmNumericInput.h"

#include <QLineEdit>
#include <QPushButton>

ServicePage::ServicePage(QWidget *parent, AppContext &ctx, DeviceStateRecord &state, ServicePagePorts ports)
    : m_ctx(ctx), m_ports(std::move(ports)) {
    // Created before the panel, which is built on a reference to it. The lambdas hold this page's
    // address and use m_ports at the time of the call, so the page must stay where it was created.
    m_service = std::make_unique<ServiceFunctions>(
        state, [this](const QString &command) { m_ports.SendCommand(command); },
        [this](qint16 job, qint32 argument) { return m_ports.AddJob(job, argument); });
    PanelAdministration = new ServicePanel(*m_service, parent);
}

ServicePage::~ServicePage() {
    // The panel's boxes report their lost focus to the functions: the panel goes first.
    delete PanelAdministration;
}

QWidget *ServicePage::serviceControl(ServiceControl control) const {
    using B = ServicePanel::Button;
    ServicePanel *p = PanelAdministration;
    switch (control) {
    case ServiceControl::SerialNumberAmplifier:
        return p->serialBox(ServiceFunctions::SerialBox::Amplifier);
    case ServiceControl::SerialNumberMicrophone:
        return p->serialBox(ServiceFunctions::SerialBox::Microphone);
    case ServiceControl::GainCalibration:
        return p->ActionButton(B::GainCalibration);
    case ServiceControl::NoiseCalibration:
        return p->ActionButton(B::NoiseCalibration);
    case ServiceControl::SaveDeviceConfiguration:
        return p->ActionButton(B::SaveDeviceConfiguration);
    case ServiceControl::LoadDeviceConfiguration:
        return p->ActionButton(B::LoadDeviceConfiguration);
    case ServiceControl::ResetDeviceConfiguration:
        return p->ActionButton(B::ResetDeviceConfiguration);
    case ServiceControl::ResetDevice:
        return p->ActionButton(B::ResetDevice);
    case ServiceControl::EraseFlashComplete:
        return p->ActionButton(B::EraseFlashComplete);
    }
    // Reached only by a value without a case above. The setters for enabled and visible use the
    // pointer without testing it, so a new control needs its own case here.
    return nullptr;
}

void ServicePage::SetServiceControlEnabled(ServiceControl control, bool enabled) {
    // Disabling or hiding a serial-number box acts on the edit field that serialBox() returns, not
    // on its stored number or its edited mark.
    serviceControl(control)->setEnabled(enabled);
}

void ServicePage::SetServiceControlVisible(ServiceControl control, bool visible) {
    serviceControl(control)->setVisible(visible);
}

void ServicePage::SetServiceControlCaption(ServiceControl control, const QString &text) {
    // The serial-number boxes are filled as reported, sending nothing back.
    if (control == ServiceControl::SerialNumberAmplifier)
        PanelAdministration->FillControl(ServicePanel::Filled::SerialNumberAmplifier, text);
    else if (control == ServiceControl::SerialNumberMicrophone)
        PanelAdministration->FillControl(ServicePanel::Filled::SerialNumberMicrophone, text);
    else if (auto *button = qobject_cast<QPushButton *>(serviceControl(control)); button && button->text() != text)
        button->setText(text); // only a changed text: the status tick repeats them
}

void ServicePage::SaveDeviceConfigurationClick() {
    // The page is never offered, so its button cannot be clicked; its action runs directly.
    m_service->SaveDeviceConfiguration();
}

void ServicePage::ShowNumericInput(const NumericInputRequest &request) {
    // Nothing is returned here; the outcome is read afterwards with InputResult() and
    // InputValue().
    frmInput::Show(m_ctx, request, m_ports.DialogCentre());
}

int ServicePage::InputResult() {
    // 1 stands for OK, -1 for Cancel and 0 for a question still open.
    return m_ctx.InputResult;
}

double ServicePage::InputValue() {
    // Written only on OK. After a Cancel it still holds the number from an earlier question, so
    // InputResult() has to be checked first.
    return m_ctx.InputValue;
}
