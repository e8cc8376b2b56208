#pragma once

#include <QtGlobal>

// Resident memory of a process (VmRSS of /proc/PID/status) in KiB; 0 when it cannot be read
// (the process has ended, or the system has no /proc).
namespace ResidentMemory {

qint64 ofProcess(qint64 pid);
qint64 ofThisProcess();

} // namespace ResidentMemory
