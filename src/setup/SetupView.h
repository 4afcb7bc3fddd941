#pragma once

#include <QString>

// What the setup logic needs of the main window: the stored-setup selector, the setup table and the
// event-loop yield. Default bodies do nothing, so the logic runs and is tested without a window.
class SetupView {
public:
    virtual ~SetupView() = default;

    // The selector's list of setups.
    virtual void ClearStoredSetups() {}
    virtual void AddStoredSetup(const QString & /*caption*/) {}
    virtual void SetStoredSetupsListIndex(int /*index*/) {}

    // The setup table.
    virtual void ShowDisplaySetup() {}
    virtual void ShowSetup(int /*n*/) {}
    virtual void ShowSetupName(int /*n*/) {}
    // Enables the Save and Apply buttons.
    virtual void EnableSetupCommands() {}

    // The guarded yield to the event loop between files.
    virtual void SafeDoEvents() {}
};
