#pragma once

#include <memory>
#include <optional>

#include <QString>

class QLockFile;

// One owner per port: a claim on a port, taken before the port is opened and held while it is in
// use, so that the main window, the station window and the command line never drive one line at
// once, be it from two processes or from two objects of one process. The one who asks second is
// refused and told who holds the port.
//
// A claim is a lock file (QLockFile) in the folder of claims, named after the port's identity
// (SerialManager::portIdentity), so that two spellings of one port share it: "ttyUSB0",
// "/dev/ttyUSB0" and a link to it; "tcp://Bench:4001" and "tcp://bench:4001". Beside the lock
// the holder writes who it is (Holder), for the refused side to say in its own language.
//
//   take --lock free, or its holder's process dead--> held: lock + description written
//        --lock held (this process too)------------> refused: refusedBy() from the description,
//                                                     or what the lock itself tells (its PID)
//   release (or the destructor) --> description removed, then the lock
//
// A holder that crashed leaves its lock behind: the next taker finds its process gone and takes
// the lock over. Age alone never makes a lock stale, as a transfer may take an hour. The folder is
// the user's own in the system's temporary folder (ZOVIZ_PORT_CLAIM_DIR chooses another): a
// folder shared by several users would let one user's crashed lock block the others for good.
class PortClaim
{
public:
    // Which front door holds a port.
    enum class Role
    {
        Unknown, // a lock without its description (just being written, or its writer crashed)
        CommandLine,
        MainWindow,
        StationWindow,
    };

    // Who holds a port. Of a lock without its description only the PID, the program's name and
    // the host are known, and only where the lock says them.
    struct Holder
    {
        Role role = Role::Unknown;
        QString program; // "zoviz", "zoviz-cli upgrade"
        qint64 pid = 0;  // 0: not known
        QString user;
        QString host;
    };

    static constexpr const char *kFolderVariable = "ZOVIZ_PORT_CLAIM_DIR";

    // The folder of claims.
    static QString folder();
    // The lock file of portName's claim, whoever holds it.
    static QString lockPath(const QString &portName);
    // This process as the holder of a claim, as role and program (empty: the application's name).
    static Holder ourselves(Role role, const QString &program = QString());
    // The holder in English words, for the command line and the core's reasons: "the station window
    // of zoviz (PID 1234)", "zoviz-cli exchange (PID 1234)"; user and host where not ours.
    static QString describe(const Holder &holder);
    // Whether the holder is another user, or on another host, than this process: a description
    // names them only then.
    static bool isOtherUser(const Holder &holder);
    static bool isOtherHost(const Holder &holder);
    // The role's word in a description file, and back (Unknown for any other word).
    static QString roleName(Role role);
    static Role roleNamed(const QString &name);

    PortClaim();
    ~PortClaim();
    PortClaim(const PortClaim &) = delete;
    PortClaim &operator=(const PortClaim &) = delete;

    // Claims portName for holder. True when held now (also when it was held already); false when
    // someone holds it (refusedBy() and error() say who) or no claim could be written (error()
    // says why; refusedBy() is empty). A claim on another port is released first.
    bool take(const QString &portName, const Holder &holder);
    void release();
    bool isHeld() const { return m_lock != nullptr; }

    // Who held the port when the last take() was refused; empty after any other outcome.
    std::optional<Holder> refusedBy() const { return m_refusedBy; }
    // Why the last take() failed: "in use by ..." or the folder's problem; empty after a success.
    QString error() const { return m_error; }

private:
    // Who holds the lock, read from lock's file and the description beside it; empty when the
    // lock went away meanwhile.
    static std::optional<Holder> holderOf(QLockFile &lock, const QString &descriptionPath);
    static bool writeDescription(const QString &path, const Holder &holder);

    std::unique_ptr<QLockFile> m_lock;
    QString m_descriptionPath;
    std::optional<Holder> m_refusedBy;
    QString m_error;
};
