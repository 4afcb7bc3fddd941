#pragma once

#include <QString>

// What the updater knows of the attached device's memory; the device detection fills it.
struct DeviceMemoryMap {
    int ImageIndexSize = 0; // entries of the device's image index; 0 or less: the device has none
};

// The firmware information block of the loaded archive; every field at its default until a block
// proves genuine.
struct FirmwareInfoRecord {
    QString FileVersion;
    qint16 FileVersionNumber = 0;
    QString RequiredUpdater;
    QString RequiredUpdaterNumber = QStringLiteral("0");
    QString SoftwareVersion;
    QString ReleaseDate;
    QString DeviceID;
    QString DeviceDescription;
    QString MD5;
};
