#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "link/SerialLine.h"
#include "link/SerialManager.h"
#include "support/CurrentFolder.h"
#include "support/FileModesBind.h"
#include "support/PseudoTerminal.h"

namespace {

void spin(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class SerialManagerTest : public ::testing::Test
{
protected:
    void TearDown() override { SerialManager::DestroyInstance(); }
};

TEST_F(SerialManagerTest, OneInstance)
{
    SerialManager *first = SerialManager::GetInstance();
    EXPECT_EQ(first, SerialManager::GetInstance());
    EXPECT_FALSE(first->HasPortName());
    EXPECT_EQ(first->GetPort(), nullptr);
}

TEST_F(SerialManagerTest, OpenAppliesTheFixedLineSettings)
{
    PseudoTerminal pty;
    ASSERT_FALSE(pty.path().isEmpty());
    SerialManager *manager = SerialManager::GetInstance();
    ASSERT_TRUE(manager->OpenPort(pty.path()));
    QSerialPort *port = manager->serialPort();
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(port->isOpen());
    EXPECT_EQ(port->openMode(), QIODevice::ReadWrite);
    EXPECT_EQ(port->baudRate(), 19200);
    EXPECT_EQ(port->dataBits(), QSerialPort::Data8);
    EXPECT_EQ(port->parity(), QSerialPort::NoParity);
    EXPECT_EQ(port->stopBits(), QSerialPort::OneStop);
    EXPECT_EQ(port->flowControl(), QSerialPort::NoFlowControl);
    EXPECT_TRUE(manager->HasPortName());
    EXPECT_EQ(manager->portName(), pty.path());

    // The line itself carries those settings.
    termios settings{};
    const int fd = open(pty.path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(tcgetattr(fd, &settings), 0);
    close(fd);
    EXPECT_EQ(cfgetospeed(&settings), B19200);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & PARENB, 0u);
    EXPECT_EQ(settings.c_cflag & CSTOPB, 0u);

    // Open while open is no reopen.
    EXPECT_FALSE(manager->ReopenPort());
}

TEST_F(SerialManagerTest, FailedOpenLeavesThePortSelectedButClosed)
{
    QTemporaryDir dir;
    SerialManager *manager = SerialManager::GetInstance();
    EXPECT_FALSE(manager->OpenPort(dir.filePath("ttyGone")));
    EXPECT_TRUE(manager->HasPortName());
    ASSERT_NE(manager->GetPort(), nullptr);
    EXPECT_FALSE(manager->GetPort()->isOpen());
    EXPECT_FALSE(manager->lastError().isEmpty());
    EXPECT_EQ(manager->openFailure(), PortOpenFailure::Gone);

    EXPECT_TRUE(manager->ClosePort());
    EXPECT_FALSE(manager->HasPortName());
    EXPECT_EQ(manager->GetPort(), nullptr);
    EXPECT_FALSE(manager->ReopenPort());
}

TEST_F(SerialManagerTest, EachOpenMakesANewPortObject)
{
    PseudoTerminal first;
    PseudoTerminal second;
    SerialManager *manager = SerialManager::GetInstance();
    ASSERT_TRUE(manager->OpenPort(first.path()));
    QSerialPort *before = manager->serialPort();
    int destroyed = 0;
    QObject::connect(before, &QObject::destroyed, [&destroyed] { ++destroyed; });
    ASSERT_TRUE(manager->OpenPort(second.path()));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(manager->portName(), second.path());
    EXPECT_TRUE(manager->GetPort()->isOpen());
}

TEST_F(SerialManagerTest, BytesCrossTheLine)
{
    PseudoTerminal pty;
    termios raw{};
    tcgetattr(pty.master(), &raw);
    cfmakeraw(&raw);
    tcsetattr(pty.master(), TCSANOW, &raw);
    SerialManager *manager = SerialManager::GetInstance();
    ASSERT_TRUE(manager->OpenPort(pty.path()));
    const char frame[] = "\x5A\x00\x0D\x0A\x11\x13\xFF";
    ASSERT_EQ(write(pty.master(), frame, 7), 7);
    QByteArray received;
    for (int i = 0; i < 200 && received.size() < 7; ++i) {
        manager->GetPort()->waitForReadyRead(10);
        received += manager->GetPort()->readAll();
    }
    EXPECT_EQ(received, QByteArray(frame, 7)); // no byte translated
}

// The far end going away makes the port report errors on every turn of the event loop while
// it stays open. The first one closes it and tells once; then all is quiet.
TEST_F(SerialManagerTest, VanishedDeviceClosesThePortOnce)
{
    PseudoTerminal pty;
    SerialManager *manager = SerialManager::GetInstance();
    ASSERT_TRUE(manager->OpenPort(pty.path()));
    QSerialPort *port = manager->serialPort();
    int lost = 0;
    int errors = 0;
    QObject::connect(manager, &SerialManager::portLost, manager, [&lost] { ++lost; });
    QObject::connect(port, &QSerialPort::errorOccurred, port, [&errors] { ++errors; });
    pty.closeMaster();

    for (int i = 0; i < 200 && lost == 0; ++i)
        spin(10);
    ASSERT_EQ(lost, 1);
    EXPECT_EQ(manager->GetPort(), port);
    EXPECT_FALSE(port->isOpen());
    EXPECT_TRUE(manager->HasPortName());

    const int errorsAtLoss = errors;
    spin(300);
    EXPECT_EQ(lost, 1);
    EXPECT_LE(errors - errorsAtLoss, 1);
}

TEST(SerialManagerPortLocation, NamesAndPaths)
{
    QTemporaryDir work;
    ASSERT_TRUE(QDir(work.path()).mkpath("cw"));
    CurrentFolder inWork(work.filePath("cw"));
    const QString here = QDir::currentPath();
    const struct
    {
        const char *name;
        QString location;
    } cases[] = {
        {"ttyUSB0", "ttyUSB0"},       // a device of the system's device folder
        {"/dev/ttyS0", "/dev/ttyS0"}, // absolute
        {"line/a", here + "/line/a"}, // relative, with a slash
        {"./line", here + "/line"},   //
        {"../other/line", work.filePath("other/line")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SerialManager::portLocation(QString::fromUtf8(c.name)), c.location);
    }
}

// "cw/line" opens that path below the current folder, not /dev/cw/line.
TEST_F(SerialManagerTest, OpensARelativePathWithASlash)
{
    PseudoTerminal pty;
    QTemporaryDir work;
    ASSERT_TRUE(QDir(work.path()).mkpath("cw"));
    ASSERT_TRUE(QFile::link(pty.path(), work.filePath("cw/line")));
    CurrentFolder inWork(work.path());
    SerialManager *manager = SerialManager::GetInstance();
    ASSERT_TRUE(manager->OpenPort("cw/line")) << manager->lastError().toStdString();
    EXPECT_EQ(manager->portName(), QStringLiteral("cw/line"));
    EXPECT_TRUE(manager->GetPort()->isOpen());
}

// Why an open failed, as the user can act on it, from real refusals of a real device.
TEST_F(SerialManagerTest, FailedOpenSaysWhy)
{
    PseudoTerminal pty;
    ASSERT_FALSE(pty.path().isEmpty());
    SerialManager *manager = SerialManager::GetInstance();

    // Another program holds the port (its lock on the device): a line of its own, which claims
    // nothing, as a program of another maker would not.
    {
        SerialLine holder(pty.path());
        ASSERT_TRUE(holder.open());
        EXPECT_FALSE(manager->OpenPort(pty.path()));
        EXPECT_FALSE(manager->claimHolder().has_value());
        EXPECT_EQ(manager->lastOpenError(), QSerialPort::PermissionError);
        EXPECT_EQ(manager->openFailure(), PortOpenFailure::Busy);
    }
    // Once free, it opens, and no reason is left.
    ASSERT_TRUE(manager->OpenPort(pty.path()));
    EXPECT_EQ(manager->openFailure(), PortOpenFailure::None);
    manager->ClosePort();

    // The device's modes deny this user.
    ASSERT_EQ(chmod(QFile::encodeName(pty.path()).constData(), 0), 0);
    FileModesBind bound;
    ASSERT_TRUE(bound.active());
    EXPECT_FALSE(manager->OpenPort(pty.path()));
    EXPECT_EQ(manager->openFailure(), PortOpenFailure::NoPermission);
}

// Another front door's claim refuses the open before the device is touched: the holder's line
// receives nothing and keeps its settings, and the refused side is told who holds it, by any
// spelling of the port.
TEST_F(SerialManagerTest, AClaimedPortIsRefusedAndItsLineReceivesNothing)
{
    PseudoTerminal pty;
    termios raw{};
    tcgetattr(pty.master(), &raw);
    cfmakeraw(&raw);
    tcsetattr(pty.master(), TCSANOW, &raw);
    QTemporaryDir work;
    const QString link = work.filePath("line");
    ASSERT_TRUE(QFile::link(pty.path(), link));
    SerialManager station;
    station.setHolder(PortClaim::Role::StationWindow, "zoviz");
    ASSERT_TRUE(station.OpenPort(link)) << station.lastError().toStdString();
    termios before{};
    ASSERT_EQ(tcgetattr(pty.master(), &before), 0);

    SerialManager *window = SerialManager::GetInstance();
    window->setHolder(PortClaim::Role::MainWindow, "zoviz");
    for (const QString &spelling : {pty.path(), link}) {
        SCOPED_TRACE(spelling.toStdString());
        EXPECT_FALSE(window->OpenPort(spelling));
        EXPECT_EQ(window->openFailure(), PortOpenFailure::Busy);
        EXPECT_EQ(window->lastOpenError(), QSerialPort::NoError);
        EXPECT_EQ(window->lastError(), QStringLiteral("in use by the station window of zoviz (PID %1)")
                                           .arg(QCoreApplication::applicationPid()));
        ASSERT_TRUE(window->claimHolder().has_value());
        EXPECT_EQ(window->claimHolder()->role, PortClaim::Role::StationWindow);
        EXPECT_EQ(window->claimHolder()->pid, QCoreApplication::applicationPid());
        // What the refused side would send goes nowhere.
        ASSERT_NE(window->GetPort(), nullptr);
        EXPECT_FALSE(window->GetPort()->isOpen());
        EXPECT_EQ(window->GetPort()->write("\x5A\x00", 2), -1);
    }
    spin(50);
    const int flags = fcntl(pty.master(), F_GETFL);
    fcntl(pty.master(), F_SETFL, flags | O_NONBLOCK);
    char byte = 0;
    EXPECT_EQ(read(pty.master(), &byte, 1), -1);
    termios after{};
    ASSERT_EQ(tcgetattr(pty.master(), &after), 0);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag, before.c_cflag);

    // The holder's line still carries bytes; closed, it lets the other one in.
    ASSERT_EQ(write(pty.master(), "ok", 2), 2);
    QByteArray received;
    for (int i = 0; i < 200 && received.size() < 2; ++i) {
        station.GetPort()->waitForReadyRead(10);
        received += station.GetPort()->readAll();
    }
    EXPECT_EQ(received, QByteArray("ok"));
    station.ClosePort();
    EXPECT_TRUE(window->ReopenPort()) << window->lastError().toStdString();
    EXPECT_FALSE(window->claimHolder().has_value());
}

// A serial line that was open and lost keeps its claim while it is remembered, for its return.
TEST_F(SerialManagerTest, ALostSerialLineKeepsItsClaim)
{
    PseudoTerminal pty;
    SerialManager *manager = SerialManager::GetInstance();
    ASSERT_TRUE(manager->OpenPort(pty.path()));
    bool lost = false;
    QObject::connect(manager, &SerialManager::portLost, manager, [&lost] { lost = true; });
    pty.closeMaster();
    for (int i = 0; i < 200 && !lost; ++i)
        spin(10);
    ASSERT_TRUE(lost);
    PortClaim other;
    EXPECT_FALSE(other.take(pty.path(), PortClaim::ourselves(PortClaim::Role::StationWindow)));
    // Tried again while it is away: still its owner's.
    EXPECT_FALSE(manager->ReopenPort());
    EXPECT_FALSE(other.take(pty.path(), PortClaim::ourselves(PortClaim::Role::StationWindow)));
    manager->ClosePort();
    EXPECT_TRUE(other.take(pty.path(), PortClaim::ourselves(PortClaim::Role::StationWindow)));
}

} // namespace
