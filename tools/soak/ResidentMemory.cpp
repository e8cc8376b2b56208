/*
 * Finds the VmRSS line of a /proc status file and returns its number, which the kernel gives in
 * kB. A file that cannot be opened, or has no such line, gives 0.
 */
#include "ResidentMemory.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace {

qint64 fromStatus(const QString &path)
{
    QFile status(path);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    }
    return 0;
}

} // namespace

namespace ResidentMemory {

qint64 ofProcess(qint64 pid)
{
    return fromStatus(QStringLiteral("/proc/%1/status").arg(pid));
}

qint64 ofThisProcess()
{
    return fromStatus(QStringLiteral("/proc/self/status"));
}

} // namespace ResidentMemory
