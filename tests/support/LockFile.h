#pragma once

#include <QFileInfo>
#include <QString>

#include "link/SerialLine.h"

// QSerialPort's lock file for a port: "LCK.." and the path of the device the line opens
// (SerialLine::deviceLocation; below /dev: from there) with each '/' made '_', in the first of
// the system's lock folders that can be written.
inline QString lockFileOf(const QString &portPath)
{
    QString name = SerialLine::deviceLocation(portPath);
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const char *folder : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp",
                               "/var/tmp", "/run/lock"}) {
        const QFileInfo info(QString::fromLatin1(folder));
        if (info.isDir() && info.isWritable())
            return QStringLiteral("%1/LCK..%2").arg(info.filePath(), name);
    }
    return {};
}
