#include "link/PortClaim.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QStringList>
#include <QSysInfo>

#include "link/SerialManager.h"
#include "log/ConsoleLog.h"

namespace {

// A description is a few hundred bytes; anything larger is not one.
constexpr qint64 kMaxDescriptionBytes = 4096;
constexpr int kMaxReadableName = 60;

QString ourUser()
{
    for (const char *variable : {"USER", "USERNAME", "LOGNAME"}) {
        const QString user = qEnvironmentVariable(variable);
        if (!user.isEmpty())
            return user;
    }
    // A service or a container may set none of them; the home folder is still the user's.
    return QFileInfo(QDir::homePath()).fileName();
}

// Letters, digits, '.', '-' and '_' alone: a file name on every system.
QString fileNameOf(const QString &text)
{
    QString name;
    for (const QChar c : text) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                           c == QLatin1Char('-');
        name += plain ? c : QLatin1Char('_');
    }
    return name;
}

// The claim's files are named after the port's identity: readable for whoever looks into the
// folder, and with a hash of the whole identity, as two identities may read the same once their
// slashes and colons are made plain.
QString stemOf(const QString &identity)
{
    QString readable = fileNameOf(identity);
    while (readable.startsWith(QLatin1Char('_')))
        readable.remove(0, 1);
    const QByteArray hash = QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha1).toHex();
    return readable.left(kMaxReadableName) + QLatin1Char('-') + QString::fromLatin1(hash.left(12));
}

QString descriptionPathOf(const QString &lockPath)
{
    return lockPath.left(lockPath.size() - int(qstrlen(".lock"))) + QStringLiteral(".holder");
}

} // namespace

QString PortClaim::folder()
{
    const QString chosen = qEnvironmentVariable(kFolderVariable);
    if (!chosen.isEmpty())
        return QDir::cleanPath(chosen);
    const QString user = fileNameOf(ourUser());
    return QDir(QDir::tempPath())
        .filePath(user.isEmpty() ? QStringLiteral("zoviz-port-claims")
                                 : QStringLiteral("zoviz-port-claims-") + user);
}

QString PortClaim::lockPath(const QString &portName)
{
    return QDir(folder()).filePath(stemOf(SerialManager::portIdentity(portName)) + QStringLiteral(".lock"));
}

PortClaim::Holder PortClaim::ourselves(Role role, const QString &program)
{
    Holder holder;
    holder.role = role;
    holder.program = program.isEmpty() ? QCoreApplication::applicationName() : program;
    holder.pid = QCoreApplication::applicationPid();
    holder.user = ourUser();
    holder.host = QSysInfo::machineHostName();
    return holder;
}

QString PortClaim::describe(const Holder &holder)
{
    QString who;
    switch (holder.role) {
    case Role::MainWindow:
        who = QStringLiteral("the main window of %1").arg(holder.program);
        break;
    case Role::StationWindow:
        who = QStringLiteral("the station window of %1").arg(holder.program);
        break;
    case Role::CommandLine:
        who = holder.program.isEmpty() ? QStringLiteral("the command line") : holder.program;
        break;
    case Role::Unknown:
        who = holder.program.isEmpty() ? QStringLiteral("another program") : holder.program;
        break;
    }
    QStringList details;
    if (holder.pid > 0)
        details << QStringLiteral("PID %1").arg(holder.pid);
    if (isOtherUser(holder))
        details << QStringLiteral("user %1").arg(holder.user);
    if (isOtherHost(holder))
        details << QStringLiteral("on %1").arg(holder.host);
    return details.isEmpty() ? who : QStringLiteral("%1 (%2)").arg(who, details.join(QStringLiteral(", ")));
}

bool PortClaim::isOtherUser(const Holder &holder)
{
    return !holder.user.isEmpty() && holder.user != ourselves(Role::Unknown).user;
}

bool PortClaim::isOtherHost(const Holder &holder)
{
    // A host's name has no case: Windows writes the lock's in capitals, and the system's own
    // name as it was given.
    return !holder.host.isEmpty() &&
           holder.host.compare(ourselves(Role::Unknown).host, Qt::CaseInsensitive) != 0;
}

QString PortClaim::roleName(Role role)
{
    switch (role) {
    case Role::CommandLine:
        return QStringLiteral("command-line");
    case Role::MainWindow:
        return QStringLiteral("main-window");
    case Role::StationWindow:
        return QStringLiteral("station-window");
    case Role::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

PortClaim::Role PortClaim::roleNamed(const QString &name)
{
    for (const Role role : {Role::CommandLine, Role::MainWindow, Role::StationWindow}) {
        if (name == roleName(role))
            return role;
    }
    return Role::Unknown;
}

PortClaim::PortClaim() = default;

PortClaim::~PortClaim()
{
    release();
}

bool PortClaim::take(const QString &portName, const Holder &holder)
{
    const QString path = lockPath(portName);
    if (m_lock != nullptr && m_lock->fileName() == path)
        return true;
    release();
    m_refusedBy.reset();
    m_error.clear();

    if (!QDir().mkpath(folder())) {
        m_error = QStringLiteral("cannot claim the port: cannot make the folder %1").arg(folder());
        return false;
    }
    auto lock = std::make_unique<QLockFile>(path);
    // Stale only when its process is gone: a claim is held as long as a line is in use.
    lock->setStaleLockTime(0);
    const QString descriptionPath = descriptionPathOf(path);
    // A second look, for a lock its holder let go between the try and the look at it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (lock->tryLock(0)) {
            // The lock names this process; so must the description, or it reads as another's.
            Holder us = holder;
            us.pid = QCoreApplication::applicationPid();
            if (!writeDescription(descriptionPath, us))
                consoleLog(2, "PORT", "The claim of %s holds, but says not whose it is (%s)",
                           qPrintable(portName), qPrintable(descriptionPath));
            m_lock = std::move(lock);
            m_descriptionPath = descriptionPath;
            return true;
        }
        if (lock->error() != QLockFile::LockFailedError) {
            m_error = QStringLiteral("cannot claim the port: cannot write %1").arg(path);
            return false;
        }
        m_refusedBy = holderOf(*lock, descriptionPath);
        if (m_refusedBy)
            break;
    }
    // A lock that never lets itself be read (its holder is still writing it) still refuses.
    if (!m_refusedBy)
        m_refusedBy = Holder{};
    m_error = QStringLiteral("in use by %1").arg(describe(*m_refusedBy));
    return false;
}

void PortClaim::release()
{
    if (m_lock == nullptr)
        return;
    // The description first: once the lock is gone, the next holder writes its own.
    QFile::remove(m_descriptionPath);
    m_lock->unlock();
    m_lock.reset();
    m_descriptionPath.clear();
}

std::optional<PortClaim::Holder> PortClaim::holderOf(QLockFile &lock, const QString &descriptionPath)
{
    qint64 pid = 0;
    QString host;
    QString program;
    if (!lock.getLockInfo(&pid, &host, &program))
        return std::nullopt;
    Holder holder;
    holder.pid = pid;
    holder.program = program;
    holder.host = host;

    QFile file(descriptionPath);
    if (!file.open(QIODevice::ReadOnly))
        return holder;
    const QJsonObject description = QJsonDocument::fromJson(file.read(kMaxDescriptionBytes)).object();
    // A description of an earlier holder (one that crashed), or one half written, says nothing of
    // this one.
    if (description.value(QLatin1String("pid")).toInteger() != pid)
        return holder;
    holder.role = roleNamed(description.value(QLatin1String("role")).toString());
    holder.program = description.value(QLatin1String("program")).toString();
    holder.user = description.value(QLatin1String("user")).toString();
    holder.host = description.value(QLatin1String("host")).toString();
    return holder;
}

bool PortClaim::writeDescription(const QString &path, const Holder &holder)
{
    const QJsonObject description{
        {QStringLiteral("role"), roleName(holder.role)},
        {QStringLiteral("program"), holder.program},
        {QStringLiteral("pid"), holder.pid},
        {QStringLiteral("user"), holder.user},
        {QStringLiteral("host"), holder.host},
    };
    // Written whole and renamed into place, so that a reader never sees half of it.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(QJsonDocument(description).toJson(QJsonDocument::Compact)) >= 0 && file.commit();
}
