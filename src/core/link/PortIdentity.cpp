#include "link/PortIdentity.h"

#include "link/TcpAddress.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <QFile>

#include <sys/stat.h>
#else
#include <QDateTime>
#include <QFileInfo>
#endif
#ifdef Q_OS_WIN
#include <QRegularExpression>

#include <windows.h>
#endif

#ifdef Q_OS_UNIX
namespace {

// The change time in nanoseconds; macOS keeps it under its own name.
qint64 changeTime(const struct stat &info)
{
#ifdef Q_OS_DARWIN
    const timespec &time = info.st_ctimespec;
#else
    const timespec &time = info.st_ctim;
#endif
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace
#endif

PortIdentity PortIdentity::of(const QString &location)
{
    PortIdentity identity;
    // A network line leads to its server, which cannot be looked at without connecting (and so
    // taking its one client's place): it is always there, and always the same.
    if (TcpAddress::isTcpName(location)) {
        identity.m_exists = true;
        identity.m_target = location;
        return identity;
    }
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(location);
    struct stat own;
    struct stat target;
    if (::lstat(path.constData(), &own) != 0 || ::stat(path.constData(), &target) != 0)
        return identity;
    identity.m_exists = true;
    identity.m_stamps = {
        qint64(own.st_dev),    qint64(own.st_ino), changeTime(own),        qint64(target.st_dev),
        qint64(target.st_ino), changeTime(target), qint64(target.st_rdev), qint64(target.st_mode & S_IFMT)};
#else
#ifdef Q_OS_WIN
    // A COM port is a name in Windows' device namespace ("COM7", or "\\.\COM7"), not a file: it
    // is there while Windows maps it to a device, and the device it maps to ("\Device\VCP0")
    // tells one adapter from another under the same name.
    static const QRegularExpression deviceName(QStringLiteral(R"(^(?:\\\\\.\\)?([A-Za-z][A-Za-z0-9]*)$)"));
    const QRegularExpressionMatch device = deviceName.match(location);
    if (device.hasMatch()) {
        const std::wstring name = device.captured(1).toStdWString();
        wchar_t target[1024] = {};
        if (QueryDosDeviceW(name.c_str(), target, static_cast<DWORD>(std::size(target))) == 0)
            return identity;
        identity.m_exists = true;
        identity.m_target = QString::fromWCharArray(target);
        return identity;
    }
#endif
    const QFileInfo info(location);
    if (!info.exists())
        return identity;
    identity.m_exists = true;
    identity.m_target = info.canonicalFilePath();
    identity.m_stamps = {info.metadataChangeTime().toMSecsSinceEpoch(), info.birthTime().toMSecsSinceEpoch()};
#endif
    return identity;
}
