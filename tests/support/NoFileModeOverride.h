#pragma once

#include "support/FileSizeLimit.h"

#include <QProcess>

#include <algorithm>
#include <functional>
#include <iterator>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

inline constexpr int FileModeOverrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

// Gives up, for this process for good, the capabilities by which root writes, reads and changes files whatever their
// mode (as CI runs the tests): afterwards a read-only file is read-only to it, as to any user. True when none of them
// is left in its effective or permitted set; a process without them keeps none.
inline bool GiveUpFileModeOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const int cap : FileModeOverrides) {
        const __u32 bit = __u32(1) << (cap % 32);
        data[cap / 32].effective &= ~bit;
        data[cap / 32].permitted &= ~bit;
        data[cap / 32].inheritable &= ~bit;
    }
    if (::syscall(SYS_capset, &header, data) != 0 || ::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const int cap : FileModeOverrides)
        if ((data[cap / 32].effective | data[cap / 32].permitted) & (__u32(1) << (cap % 32)))
            return false;
    return true;
}

// Runs work in a forked child that has given up those capabilities: work's result, 125 when they could not be given
// up, -1 when the child did not end by itself.
inline int RunWithoutFileModeOverride(const std::function<int()> &work) {
    return RunInChild(GiveUpFileModeOverride, work);
}

// Lowers, on the calling thread until it goes, the effective capabilities by which root opens a file whatever its
// mode (and a terminal that another program holds exclusively): the thread meets permissions as an ordinary user
// does. They come back from the permitted set at the end; a user who has none has nothing to lower.
class OrdinaryUserPermissions {
public:
    OrdinaryUserPermissions() {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[_LINUX_CAPABILITY_U32S_3];
        std::copy(std::begin(m_saved), std::end(m_saved), std::begin(lowered));
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_SYS_ADMIN})
            lowered[cap / 32].effective &= ~(__u32(1) << (cap % 32));
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~OrdinaryUserPermissions() {
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    OrdinaryUserPermissions(const OrdinaryUserPermissions &) = delete;
    OrdinaryUserPermissions &operator=(const OrdinaryUserPermissions &) = delete;
    bool lowered() const { return m_lowered; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[_LINUX_CAPABILITY_U32S_3] = {};
    bool m_lowered = false;
};

// The program that process starts runs without them too: root gets its capabilities back from the bounding set at the
// exec, so they leave that set first (a user without them has nothing to give up).
inline void StartWithoutFileModeOverride(QProcess &process) {
    process.setChildProcessModifier([] {
        for (const int cap : FileModeOverrides)
            ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
        GiveUpFileModeOverride();
    });
}
