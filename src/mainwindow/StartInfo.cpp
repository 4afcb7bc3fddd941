/*
 * Fills the splash texts from the system version and the program's constants, then counts timer
 * ticks until the countdown or a direct Close() ends the splash.
 */
#include "mainwindow/StartInfo.h"

#include "link/AppContext.h"
#include "platform/OsVersion.h"
#include "records/ProgramInfo.h"

StartInfo::StartInfo(AppContext &ctx) : m_ctx(ctx) {}

void StartInfo::Load() {
    {
        const cOSVersion version;
        m_ctx.WindowsVersion = version.WinVersion();
        m_ctx.WindowsVersionText = version.WinVersionText();
    }
    CompanyProduct = QString::fromLatin1(ProgramInfo::CompanyName);
    ProductName = QString::fromLatin1(ProgramInfo::Title);
    Platform = m_ctx.WindowsVersionText;
    Version = ProgramInfo::VersionText();
    m_countdown = Ticks;
    m_closed = false;
    m_ctx.StartInfoVisible = true;
}

bool StartInfo::Tick() {
    if (m_closed)
        return false;
    // From 5, four ticks return false and the fifth closes and returns true.
    if (--m_countdown > 0)
        return false;
    Close();
    return true;
}

void StartInfo::Close() {
    m_closed = true;
    m_ctx.StartInfoVisible = false;
}
