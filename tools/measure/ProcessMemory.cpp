/*
 * Reads one field from a process's /proc status file and returns the number after it, as the
 * system gives it in kB.
 */
#include "measure/ProcessMemory.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace {

qint64 statusField(qint64 pid, const QByteArray &field)
{
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status") : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The name must be followed at once by a colon, so only that exact field matches; "VmRSS:
        // 1234 kB" gives 1234.
        if (line.startsWith(field) && line.size() > field.size() && line.at(field.size()) == ':')
            return line.mid(field.size() + 1).trimmed().split(' ').front().toLongLong();
    }
    return 0;
}

} // namespace

namespace ProcessMemory {

qint64 residentKib(qint64 pid)
{
    return statusField(pid, "VmRSS");
}

qint64 peakResidentKib(qint64 pid)
{
    return statusField(pid, "VmHWM");
}

} // namespace ProcessMemory
