#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// Makes the calling thread bound by file modes for as long as it lives, as an unprivileged user
// is: the suite often runs as root, whose right to override file modes would open any device.
// The right is taken from the thread's effective set only and given back at the end.
class FileModesBind
{
public:
    FileModesBind()
    {
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct bound[2] = {m_saved[0], m_saved[1]};
        bound[0].effective &= ~(kBit(CAP_DAC_OVERRIDE) | kBit(CAP_DAC_READ_SEARCH));
        m_active = syscall(SYS_capset, &m_header, bound) == 0;
    }
    ~FileModesBind()
    {
        if (m_active)
            syscall(SYS_capset, &m_header, m_saved);
    }
    FileModesBind(const FileModesBind &) = delete;
    FileModesBind &operator=(const FileModesBind &) = delete;

    // False where the thread's rights could not be read or changed.
    bool active() const { return m_active; }

private:
    static constexpr __u32 kBit(int capability) { return __u32{1} << capability; }

    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_active = false;
};
