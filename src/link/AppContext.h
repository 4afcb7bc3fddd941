#pragma once

#include "core/CoreContext.h"
#include "core/RegionalSettings.h"
#include "link/GraphProperties.h"
#include "records/ProgramName.h"

class MainForm;

// Fieldbench's program-wide values: the shared ones of every program, its log "M214_Kerno.log",
// and what its own dialogs and windows hand over.
struct AppContext : CoreContext {
    AppContext() : CoreContext(QStringLiteral("M214_Kerno.log"), QString::fromLatin1(ProgramName)) {}

    bool StartInfoVisible = false;         // true while the start-up splash is loaded
    float InputValue = 0.0f;               // the number last confirmed in the numeric input dialog
    qint32 InputResult = 0;                // 0 while that dialog is open, 1 after OK, -1 after Cancel
    GraphPropertiesRecord GraphProperties; // hand-over to and from the graph properties dialog

    MainForm *mainForm = nullptr;
    // Decimal mark, list separator and short date of the text exports and the Data tab; tests set them.
    RegionalSettings Regional = RegionalSettings::System();

    static constexpr const char *ProgramName = FieldbenchProgramName;
    static constexpr const char *BaseKey = "SOFTWARE\\ORMEL Feldtronik GmbH\\M214_Kerno";
};
