#pragma once

#include <QtGlobal>

// The memory of a process as the system counts it in /proc/PID/status, for the benchmarks and
// the soak: in KiB, 0 when it cannot be read (the process has ended, or the system has no /proc).
// pid 0 is this process.
namespace ProcessMemory {

// Resident now (VmRSS).
qint64 residentKib(qint64 pid = 0);
// The most it was resident since it started (VmHWM).
qint64 peakResidentKib(qint64 pid = 0);

} // namespace ProcessMemory
