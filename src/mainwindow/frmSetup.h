#pragma once

#include "core/WithheldValues.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

struct AppContext;
class Discovery;
class FolderMaking;
class FtdiDriver;
class QWidget;

// The program settings dialog without its window: the port list, the two folders and the speed
// switch, loaded from the registry and the device registrations, written back by OK. Closing in any
// way runs InitApplication again.
class frmSetup {
public:
    enum Picture { FixedListPort = 1, RegisteredDevice = 2, AttachedDevice = 3 };

    struct PortEntry {
        QString Key; // "COM" and the port number
        QString Text;
        int Image = 0;
        int SelImage = 0;
    };

    frmSetup(AppContext &ctx, FtdiDriver &driver, const Discovery &discovery);

    quint16 MakerVendorId; // the discovery's
    // The export folder in use (the main window's DefaultExportPath).
    std::function<QString()> DefaultExportPath;
    std::function<void()> InitApplication;
    QWidget *Window = nullptr; // the window the folder dialogs stand over

    QList<PortEntry> Entries;
    int SelectedEntry = -1; // index into Entries; -1 for none
    QString FrameCOMTag;    // the port number chosen in this showing, as text
    QString ExportPath;     // full paths; the window shows them shortened
    QString ConfigPath;
    bool ConnectionSpeed = false;
    // What Load did not take of the stored folders, each told in a line; TellNotTaken shows it once.
    QStringList NotTaken;

    void Load();
    // A click or change in the port list; -1 when no entry is selected (free text).
    void PortPicked(int index);
    // "Select": true when the user chose a folder.
    bool SelectExportPath();
    bool SelectConfigPath();
    // Tells what Load did not take, once the window shows.
    void TellNotTaken();
    // Writes the choices; the window closes afterwards. A folder that may not be stored (only an absolute one
    // may, as for the export targets), or that cannot be made or written into, is told, naming it and the cause, and
    // nothing is written or made: false, the window stays open. The folders are stored normalised.
    bool OK();
    // Every way of closing ends here.
    void Unload();

    // The text of an attached device with the chip's default ids, by model variant; "" for others.
    static QString ModelText(const QString &variant);

private:
    void fillFixedList();
    void fillRegistrations();
    int entryIndex(const QString &key) const;
    QString readText(const QString &section, const QString &name, const QString &otherwise);
    bool selectFolder(QString &path, const QString &title, const QString &whenEmpty);
    QString readFolder(const QString &name, const QString &label, const QString &otherwise);
    bool folderRefused(const QString &label, const QString &folder);
    bool folderNotMade(FolderMaking &making, const QString &label, QString &folder);

    AppContext &m_ctx;
    FtdiDriver &m_driver;
    const Discovery &m_discovery;
    bool m_unloaded = false;
};
