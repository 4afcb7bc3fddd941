#pragma once

#include <QString>

struct AppContext;

// The start-up splash without its window: its texts, and the countdown of half-second ticks that closes
// it. ctx.StartInfoVisible is true from the load until the close.
class StartInfo {
public:
    explicit StartInfo(AppContext &ctx);

    // Notes the system version in the context and sets the texts; countdown 5.
    void Load();
    // One tick of the half-second timer; true when the splash is to close now.
    bool Tick();
    // A key that produces a character, or a click, closes the splash at once.
    void Close();

    bool Closed() const { return m_closed; }
    int Countdown() const { return m_countdown; }

    QString CompanyProduct;
    QString ProductName;
    QString Version;
    QString Platform;

    static constexpr int Ticks = 5;
    static constexpr int TickMilliseconds = 500;

private:
    AppContext &m_ctx;
    int m_countdown = 0;
    bool m_closed = false;
};
