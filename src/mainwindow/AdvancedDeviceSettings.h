#pragma once

#include <QString>
#include <QStringList>
#include <array>

struct DeviceStateRecord;

// The advanced device settings without their window: which check boxes the connected device gets, and
// the commands OK sends.
class AdvancedDeviceSettings {
public:
    struct Box {
        const char *name;
        const char *text;
        int bit;
        bool restriction; // in DeviceRestrictions, else in StartupOptions
    };
    static constexpr int BoxCount = 7;
    static const std::array<Box, BoxCount> Boxes;
    static constexpr int FirstTop = 240; // twips
    static constexpr int Spacing = 300;

    // Reads the state record: what is offered and checked, and where each offered box stands.
    void Load(const DeviceStateRecord &state);

    std::array<bool, BoxCount> Offered{};
    std::array<bool, BoxCount> Checked{}; // the user's choice; a box not offered stays unchecked
    std::array<int, BoxCount> Top{};      // twips from the top; 0 for a box not offered

    // "sdr " and "seds " with the checked bits in upper-case hexadecimal, without the CR the sender adds; only
    // for a bit set the device reported, so that a set never received is not overwritten with 0.
    QStringList OkCommands() const;

private:
    bool m_restrictionsReceived = false;
    bool m_startupReceived = false;
};
