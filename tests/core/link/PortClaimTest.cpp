#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

#include "link/PortClaim.h"
#include "link/SerialManager.h"
#include "support/CurrentFolder.h"
#include "support/OpenLine.h"
#include "support/ScopedVariable.h"
#include "support/WaitUntil.h"

// One owner per port: claims in this process and in another (a real helper program), on ports
// spelt in several ways, and a SerialManager's open refused, and its claim let go, on a real
// network line served by a QTcpServer here. The claims live in a folder of the test's own.
namespace {

constexpr int kWaitMs = 10000;
const QString kPort = QStringLiteral("tcp://bench-3.local:4002");

PortClaim::Holder stationWindow()
{
    return PortClaim::ourselves(PortClaim::Role::StationWindow, QStringLiteral("zoviz"));
}

QString addressOf(const QTcpServer &server)
{
    return QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
}

class PortClaimTest : public ::testing::Test
{
protected:
    // The helper program holding port as role of program, running until killed; null when it
    // would not say that it holds it.
    std::unique_ptr<QProcess> startHolder(const QString &port, const QString &role, const QString &program)
    {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral(ZOVIZ_PORT_CLAIM_HOLDER), {port, role, program});
        const bool held = waitUntil(
            [&] { return process->canReadLine() || process->state() == QProcess::NotRunning; }, kWaitMs);
        if (!held || process->readLine().trimmed() != "held") {
            ADD_FAILURE() << "the helper holds nothing: " << process->readAllStandardError().toStdString();
            return nullptr;
        }
        return process;
    }

    QTemporaryDir claims;
    ScopedVariable folder{PortClaim::kFolderVariable, claims.path().toLocal8Bit()};
};

TEST_F(PortClaimTest, TheFolderIsTheChosenOneOrTheUsersOwnInTheTemporaryFolder)
{
    EXPECT_EQ(PortClaim::folder(), QDir::cleanPath(claims.path()));
    EXPECT_TRUE(PortClaim::lockPath(kPort).startsWith(QDir::cleanPath(claims.path()) + QLatin1Char('/')));
    const ScopedVariable unset(PortClaim::kFolderVariable, QByteArray());
    EXPECT_EQ(QFileInfo(PortClaim::folder()).absolutePath(), QDir::cleanPath(QDir::tempPath()));
    EXPECT_TRUE(QFileInfo(PortClaim::folder()).fileName().startsWith(QLatin1String("zoviz-port-claims")));
}

// Two objects of one process: the second is refused, told who holds the port, and gets it once
// the first lets go.
TEST_F(PortClaimTest, TwoClaimsOnOnePortInOneProcess)
{
    PortClaim first;
    PortClaim second;
    ASSERT_TRUE(first.take(kPort, stationWindow())) << first.error().toStdString();
    EXPECT_TRUE(first.isHeld());
    EXPECT_TRUE(first.take(kPort, stationWindow()));

    EXPECT_FALSE(second.take(kPort, PortClaim::ourselves(PortClaim::Role::MainWindow)));
    EXPECT_FALSE(second.isHeld());
    ASSERT_TRUE(second.refusedBy().has_value());
    const PortClaim::Holder holder = *second.refusedBy();
    EXPECT_EQ(holder.role, PortClaim::Role::StationWindow);
    EXPECT_EQ(holder.program, QStringLiteral("zoviz"));
    EXPECT_EQ(holder.pid, QCoreApplication::applicationPid());
    EXPECT_EQ(holder.host, QSysInfo::machineHostName());
    EXPECT_EQ(second.error(), QStringLiteral("in use by the station window of zoviz (PID %1)")
                                  .arg(QCoreApplication::applicationPid()));

    first.release();
    EXPECT_FALSE(first.isHeld());
    EXPECT_TRUE(second.take(kPort, PortClaim::ourselves(PortClaim::Role::MainWindow)));
    EXPECT_FALSE(second.refusedBy().has_value());
    EXPECT_TRUE(second.error().isEmpty());
    // Another port is another claim.
    EXPECT_TRUE(first.take(QStringLiteral("tcp://bench-3.local:4003"), stationWindow()));
}

TEST_F(PortClaimTest, TheDestructorLetsGo)
{
    {
        PortClaim held;
        ASSERT_TRUE(held.take(kPort, stationWindow()));
    }
    PortClaim next;
    EXPECT_TRUE(next.take(kPort, stationWindow())) << next.error().toStdString();
}

// Each row: two spellings of one port, which share a claim.
TEST_F(PortClaimTest, TwoSpellingsOfOnePortShareItsClaim)
{
    QTemporaryDir work;
    QFile device(work.filePath(QStringLiteral("device")));
    ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    device.close();
    ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("cw")));
    const CurrentFolder inWork(work.path());
    const struct
    {
        QString first;
        QString second;
    } cases[] = {
        {QStringLiteral("tcp://bench-3.local:4002"), QStringLiteral("TCP://Bench-3.LOCAL:04002")},
        {QStringLiteral("tcp://[::1]:4001"), QStringLiteral("tcp://[::1]:04001")},
#ifdef Q_OS_WIN
        {QStringLiteral("COM7"), QStringLiteral("\\\\.\\com7")},
#else
        {QStringLiteral("ttyUSB0"), QStringLiteral("/dev/ttyUSB0")},
        {QStringLiteral("ttyUSB0"), QStringLiteral("/dev/../dev/ttyUSB0")},
        // A path from the current folder, and a link to the device it leads to.
        {work.filePath(QStringLiteral("device")), QStringLiteral("cw/../device")},
        {work.filePath(QStringLiteral("device")), QStringLiteral("cw/link")},
#endif
    };
#ifndef Q_OS_WIN
    ASSERT_TRUE(
        QFile::link(work.filePath(QStringLiteral("device")), work.filePath(QStringLiteral("cw/link"))));
#endif
    for (const auto &c : cases) {
        SCOPED_TRACE((c.first + QStringLiteral(" and ") + c.second).toStdString());
        EXPECT_EQ(SerialManager::portIdentity(c.first), SerialManager::portIdentity(c.second));
        EXPECT_EQ(PortClaim::lockPath(c.first), PortClaim::lockPath(c.second));
        PortClaim first;
        PortClaim second;
        ASSERT_TRUE(first.take(c.first, stationWindow()));
        EXPECT_FALSE(second.take(c.second, stationWindow()));
        EXPECT_TRUE(second.refusedBy().has_value());
    }
    // And two ports that only look alike are two.
    const struct
    {
        QString first;
        QString second;
    } apart[] = {
        {QStringLiteral("tcp://bench:4001"), QStringLiteral("tcp://bench:4002")},
        {QStringLiteral("tcp://bench-a:4001"), QStringLiteral("tcp://bench_a:4001")},
        {QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB1")},
        {QStringLiteral("cw/a:b"), QStringLiteral("cw/a_b")},
    };
    for (const auto &c : apart) {
        SCOPED_TRACE((c.first + QStringLiteral(" apart from ") + c.second).toStdString());
        EXPECT_NE(PortClaim::lockPath(c.first), PortClaim::lockPath(c.second));
        PortClaim first;
        PortClaim second;
        ASSERT_TRUE(first.take(c.first, stationWindow()));
        EXPECT_TRUE(second.take(c.second, stationWindow())) << second.error().toStdString();
    }
}

// The claim of another process refuses with its description, and its PID is that process's.
TEST_F(PortClaimTest, AClaimOfAnotherProcessRefusesWithItsDescription)
{
    const std::unique_ptr<QProcess> holder =
        startHolder(kPort, QStringLiteral("station-window"), QStringLiteral("zoviz"));
    ASSERT_NE(holder, nullptr);
    PortClaim claim;
    EXPECT_FALSE(claim.take(QStringLiteral("TCP://BENCH-3.local:4002"), stationWindow()));
    ASSERT_TRUE(claim.refusedBy().has_value());
    const PortClaim::Holder refusedBy = *claim.refusedBy();
    EXPECT_EQ(refusedBy.role, PortClaim::Role::StationWindow);
    EXPECT_EQ(refusedBy.program, QStringLiteral("zoviz"));
    EXPECT_EQ(refusedBy.pid, holder->processId());
    EXPECT_EQ(refusedBy.user, PortClaim::ourselves(PortClaim::Role::Unknown).user);
    EXPECT_EQ(refusedBy.host, QSysInfo::machineHostName());
    EXPECT_EQ(claim.error(),
              QStringLiteral("in use by the station window of zoviz (PID %1)").arg(holder->processId()));
    holder->kill();
    holder->waitForFinished(kWaitMs);
}

// A holder that died (killed, as by a crash) leaves its lock behind; the next claim takes it over
// and says who it is in turn.
TEST_F(PortClaimTest, TheStaleLockOfADeadProcessIsTakenOver)
{
    const std::unique_ptr<QProcess> holder =
        startHolder(kPort, QStringLiteral("command-line"), QStringLiteral("zoviz-cli upgrade"));
    ASSERT_NE(holder, nullptr);
    holder->kill();
    ASSERT_TRUE(holder->waitForFinished(kWaitMs));
    ASSERT_TRUE(QFile::exists(PortClaim::lockPath(kPort)));

    PortClaim claim;
    ASSERT_TRUE(claim.take(kPort, stationWindow())) << claim.error().toStdString();
    PortClaim second;
    EXPECT_FALSE(second.take(kPort, stationWindow()));
    ASSERT_TRUE(second.refusedBy().has_value());
    EXPECT_EQ(second.refusedBy()->pid, QCoreApplication::applicationPid());
    EXPECT_EQ(second.refusedBy()->role, PortClaim::Role::StationWindow);
}

// A lock without its description (being written, or its writer crashed in between), or with one
// left by an earlier holder, still refuses, and says what the lock itself tells: its PID and
// program.
TEST_F(PortClaimTest, AHolderWithoutItsDescriptionStillRefuses)
{
    ASSERT_TRUE(QDir().mkpath(PortClaim::folder()));
    QLockFile lock(PortClaim::lockPath(kPort));
    ASSERT_TRUE(lock.tryLock(0));
    // What the lock file tells of its process: the application's name (on Windows the program's
    // file name without ".exe").
    const QString program = QCoreApplication::applicationName();
    const QString expected =
        QStringLiteral("in use by %1 (PID %2)").arg(program).arg(QCoreApplication::applicationPid());

    PortClaim claim;
    EXPECT_FALSE(claim.take(kPort, stationWindow()));
    ASSERT_TRUE(claim.refusedBy().has_value());
    EXPECT_EQ(claim.refusedBy()->role, PortClaim::Role::Unknown);
    EXPECT_EQ(claim.refusedBy()->pid, QCoreApplication::applicationPid());
    EXPECT_EQ(claim.refusedBy()->program, program);
    EXPECT_TRUE(claim.refusedBy()->user.isEmpty());
    EXPECT_EQ(claim.error().toStdString(), expected.toStdString());

    // An earlier holder's description says nothing of this one; a damaged one neither.
    QString description = PortClaim::lockPath(kPort);
    description.replace(QLatin1String(".lock"), QLatin1String(".holder"));
    for (const QByteArray &contents :
         {QJsonDocument(QJsonObject{{"role", "main-window"}, {"program", "zoviz"}, {"pid", 1}}).toJson(),
          QByteArray("{\"role\": \"main-win"), QByteArray()}) {
        SCOPED_TRACE(contents.toStdString());
        QFile file(description);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        file.close();
        EXPECT_FALSE(claim.take(kPort, stationWindow()));
        ASSERT_TRUE(claim.refusedBy().has_value());
        EXPECT_EQ(claim.refusedBy()->role, PortClaim::Role::Unknown);
        EXPECT_EQ(claim.error().toStdString(), expected.toStdString());
    }
    lock.unlock();
    EXPECT_TRUE(claim.take(kPort, stationWindow())) << claim.error().toStdString();
}

TEST_F(PortClaimTest, DescriptionsInEnglishNameUserAndHostOnlyWhereNotOurs)
{
    const PortClaim::Holder us =
        PortClaim::ourselves(PortClaim::Role::CommandLine, QStringLiteral("zoviz-cli exchange"));
    EXPECT_EQ(us.pid, QCoreApplication::applicationPid());
    EXPECT_EQ(PortClaim::ourselves(PortClaim::Role::CommandLine).program,
              QCoreApplication::applicationName());
    PortClaim::Holder other = us;
    other.pid = 1234;
    const struct
    {
        PortClaim::Role role;
        QString program;
        qint64 pid;
        QString user;
        QString host;
        QString said;
    } cases[] = {
        {PortClaim::Role::CommandLine, "zoviz-cli exchange", 1234, us.user, us.host,
         "zoviz-cli exchange (PID 1234)"},
        {PortClaim::Role::MainWindow, "zoviz", 1234, us.user, us.host, "the main window of zoviz (PID 1234)"},
        {PortClaim::Role::StationWindow, "zoviz", 1234, "", "", "the station window of zoviz (PID 1234)"},
        {PortClaim::Role::StationWindow, "zoviz", 1234, us.user + "x", us.host + "x",
         QStringLiteral("the station window of zoviz (PID 1234, user %1x, on %2x)").arg(us.user, us.host)},
        {PortClaim::Role::Unknown, "zoviz-cli", 1234, "", us.host, "zoviz-cli (PID 1234)"},
        {PortClaim::Role::Unknown, "", 1234, "", "", "another program (PID 1234)"},
        {PortClaim::Role::Unknown, "", 0, "", "", "another program"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.said.toStdString());
        EXPECT_EQ(PortClaim::describe({c.role, c.program, c.pid, c.user, c.host}), c.said);
        EXPECT_EQ(PortClaim::roleNamed(PortClaim::roleName(c.role)), c.role);
    }
}

// The manager claims before it opens: refused, it never connects; its claim goes with a failed
// open, a stopped one, a close and the manager itself, and stays with a lost line.
class ManagerClaimTest : public PortClaimTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        port = addressOf(server);
    }
    // Whether another front door could claim the port now (letting go at once).
    bool isFree()
    {
        PortClaim probe;
        return probe.take(port, stationWindow());
    }

    QTcpServer server;
    QString port;
};

TEST_F(ManagerClaimTest, ARefusedOpenNeverConnects)
{
    PortClaim station;
    ASSERT_TRUE(station.take(port, stationWindow()));
    SerialManager manager;
    manager.setHolder(PortClaim::Role::MainWindow, QStringLiteral("zoviz"));
    EXPECT_FALSE(manager.OpenPort(port));
    EXPECT_FALSE(manager.isOpening());
    EXPECT_FALSE(manager.isOpen());
    EXPECT_TRUE(manager.HasPortName());
    EXPECT_EQ(manager.openFailure(), PortOpenFailure::Busy);
    EXPECT_EQ(manager.lastError(), QStringLiteral("in use by the station window of zoviz (PID %1)")
                                       .arg(QCoreApplication::applicationPid()));
    ASSERT_TRUE(manager.claimHolder().has_value());
    EXPECT_EQ(manager.claimHolder()->role, PortClaim::Role::StationWindow);
    EXPECT_FALSE(waitUntil([&] { return server.hasPendingConnections(); }, 300));

    // Once free, the same line opens, and the refusal is forgotten.
    station.release();
    ASSERT_FALSE(manager.ReopenPort());
    EXPECT_FALSE(manager.claimHolder().has_value());
    EXPECT_EQ(manager.openFailure(), PortOpenFailure::None);
    ASSERT_TRUE(waitUntil([&] { return manager.isOpen(); }, kWaitMs));
    EXPECT_FALSE(isFree());
    EXPECT_EQ(manager.holder().role, PortClaim::Role::MainWindow);
}

TEST_F(ManagerClaimTest, TheHolderIsTheManagersOrTheProcesssDefault)
{
    SerialManager manager;
    EXPECT_EQ(manager.holder().role, PortClaim::Role::CommandLine);
    EXPECT_EQ(manager.holder().program, QCoreApplication::applicationName());
    SerialManager::setDefaultHolder(PortClaim::Role::CommandLine, QStringLiteral("zoviz-cli upgrade"));
    EXPECT_EQ(manager.holder().program, QStringLiteral("zoviz-cli upgrade"));
    manager.setHolder(PortClaim::Role::StationWindow, QStringLiteral("zoviz"));
    EXPECT_EQ(manager.holder().role, PortClaim::Role::StationWindow);
    EXPECT_EQ(manager.holder().program, QStringLiteral("zoviz"));
    EXPECT_EQ(manager.holder().pid, QCoreApplication::applicationPid());
    SerialManager::setDefaultHolder(PortClaim::Role::CommandLine);
}

TEST_F(ManagerClaimTest, AFailedOpenLetsGo)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    port = addressOf(closed);
    closed.close();
    SerialManager manager;
    EXPECT_FALSE(manager.OpenPort(port));
    ASSERT_TRUE(waitUntil([&] { return !manager.isOpening(); }, kWaitMs));
    EXPECT_EQ(manager.openFailure(), PortOpenFailure::NoServer);
    EXPECT_FALSE(manager.claimHolder().has_value());
    EXPECT_TRUE(isFree());

    // A serial port that is not there fails at once.
    QTemporaryDir work;
    port = work.filePath(QStringLiteral("ttyGone"));
    EXPECT_FALSE(manager.OpenPort(port));
    EXPECT_EQ(manager.openFailure(), PortOpenFailure::Gone);
    EXPECT_TRUE(isFree());
}

TEST_F(ManagerClaimTest, AStoppedOpenLetsGo)
{
    SerialManager manager;
    EXPECT_FALSE(manager.OpenPort(port));
    ASSERT_TRUE(manager.isOpening());
    EXPECT_FALSE(isFree());
    manager.StopOpening();
    EXPECT_TRUE(isFree());
    EXPECT_TRUE(manager.HasPortName());
}

TEST_F(ManagerClaimTest, ACloseAndTheManagersEndLetGo)
{
    SerialManager manager;
    ASSERT_TRUE(openAndWait(manager, port));
    EXPECT_FALSE(isFree());
    manager.ClosePort();
    EXPECT_TRUE(isFree());
    {
        SerialManager another;
        ASSERT_TRUE(openAndWait(another, port));
        EXPECT_FALSE(isFree());
    }
    EXPECT_TRUE(isFree());
}

// A line that was open and is lost stays its owner's while remembered: its return is awaited, and
// nobody else may take the port meanwhile, not even when a try to open it again fails.
TEST_F(ManagerClaimTest, ALostLineKeepsItsClaimWhileRemembered)
{
    SerialManager manager;
    ASSERT_TRUE(openAndWait(manager, port));
    QTcpSocket *connection = server.nextPendingConnection();
    ASSERT_NE(connection, nullptr);
    bool lost = false;
    QObject::connect(&manager, &SerialManager::portLost, [&lost] { lost = true; });
    connection->close();
    ASSERT_TRUE(waitUntil([&] { return lost; }, kWaitMs));
    EXPECT_FALSE(isFree());

    server.close();
    EXPECT_FALSE(manager.ReopenPort());
    ASSERT_TRUE(waitUntil([&] { return !manager.isOpening(); }, kWaitMs));
    EXPECT_EQ(manager.openFailure(), PortOpenFailure::NoServer);
    EXPECT_FALSE(isFree());

    // Given up on, it goes.
    manager.StopOpening();
    EXPECT_TRUE(isFree());
}

} // namespace

// Where no claim can be written (the folder of claims cannot be made), a port still opens: the
// operator's work does not stop for a lock file.
TEST_F(ManagerClaimTest, APortOpensWhereNoClaimCanBeWritten)
{
    QTemporaryDir work;
    const QString blocker = work.filePath(QStringLiteral("a file"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const ScopedVariable folder(PortClaim::kFolderVariable,
                                (blocker + QStringLiteral("/claims")).toLocal8Bit());
    PortClaim claim;
    EXPECT_FALSE(claim.take(port, stationWindow()));
    EXPECT_FALSE(claim.refusedBy().has_value());

    SerialManager manager;
    manager.OpenPort(port);
    ASSERT_TRUE(waitUntil([&] { return !manager.isOpening(); }, kWaitMs));
    EXPECT_TRUE(manager.isOpen()) << manager.lastError().toStdString();
    EXPECT_EQ(manager.openFailure(), PortOpenFailure::None);
    EXPECT_TRUE(waitUntil([&] { return server.hasPendingConnections(); }, kWaitMs));
}
