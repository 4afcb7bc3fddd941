#pragma once

#include "session/WindowViews.h"

#include <QPoint>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

class QWidget;
class ServiceFunctions;
class ServicePanel;
struct AppContext;
struct DeviceStateRecord;

// What the service page needs of the main window: the device, the job queue and the window's place.
struct ServicePagePorts {
    std::function<void(const QString &command)> SendCommand;
    std::function<bool(qint16 job, qint32 argument)> AddJob;
    // The numeric input dialog opens on this point (the window's centre).
    std::function<QPoint()> DialogCentre;
};

// The service page (the tab "Administration;7"): the service panel, the functions behind it and the
// numeric input dialog of the calibration job.
class ServicePage : public ServicePanelView {
public:
    ServicePage(QWidget *parent, AppContext &ctx, DeviceStateRecord &state, ServicePagePorts ports);
    ~ServicePage() override;

    ServicePanel *Panel() const { return PanelAdministration; }

    void SetServiceControlEnabled(ServiceControl control, bool enabled) override;
    void SetServiceControlVisible(ServiceControl control, bool visible) override;
    void SetServiceControlCaption(ServiceControl control, const QString &text) override;
    void SaveDeviceConfigurationClick() override;

    void ShowNumericInput(const NumericInputRequest &request) override;
    int InputResult() override;
    double InputValue() override;

private:
    QWidget *serviceControl(ServiceControl control) const;

    AppContext &m_ctx;
    ServicePagePorts m_ports;
    std::unique_ptr<ServiceFunctions> m_service;
    ServicePanel *PanelAdministration = nullptr;
};
