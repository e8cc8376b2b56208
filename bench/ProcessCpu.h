#pragma once

#include <sys/resource.h>

// User and system CPU time of this process (every thread), in seconds: the side a window
// benchmark measures, its simulators being processes of their own.
inline double processCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
