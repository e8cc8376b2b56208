// The driver's side of the low-latency request, where no USB-serial adapter is at hand.
//
// A pseudo-terminal refuses the request, so the path where a driver takes it cannot run here on
// a real device. This program stands in for such a driver at the system call: its ioctl() below
// answers the serial record requests for one device, a pseudo-terminal's slave, as an adapter's
// driver does, and hands every other request to the kernel. Everything above it is real: the
// manager, the port, the pseudo-terminal and the bytes across it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSerialPort>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include "link/LowLatencyMode.h"
#include "link/SerialManager.h"
#include "support/LogCapture.h"
#include "support/PseudoTerminal.h"
#include "support/WaitUntil.h"

namespace {

struct FakeDriver
{
    dev_t device = 0; // the device it answers for; 0: none
    serial_struct record{};
    int setError = 0; // what it answers a change of the record with; 0: it takes it
    int sets = 0;
};

FakeDriver driver;

bool isDriversDevice(int fd)
{
    struct stat status
    {
    };
    return driver.device != 0 && fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) &&
           status.st_rdev == driver.device;
}

} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) __THROW
{
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    if ((request != TIOCGSERIAL && request != TIOCSSERIAL) || !isDriversDevice(fd))
        return static_cast<int>(syscall(SYS_ioctl, fd, request, argument));
    auto *serial = static_cast<serial_struct *>(argument);
    if (request == TIOCGSERIAL) {
        *serial = driver.record;
        return 0;
    }
    ++driver.sets;
    if (driver.setError != 0) {
        errno = driver.setError;
        return -1;
    }
    driver.record = *serial;
    return 0;
}

namespace {

// What an adapter's driver reports of its port before the request.
serial_struct adapterRecord(int flags)
{
    serial_struct record{};
    record.type = PORT_16550A;
    record.line = 3;
    record.flags = flags;
    record.xmit_fifo_size = 256;
    record.baud_base = 3000000;
    record.close_delay = 50;
    record.closing_wait = 3000;
    return record;
}

// Every field but the flags as the driver had them.
void expectSameSetup(const serial_struct &now, const serial_struct &before)
{
    EXPECT_EQ(now.type, before.type);
    EXPECT_EQ(now.line, before.line);
    EXPECT_EQ(now.xmit_fifo_size, before.xmit_fifo_size);
    EXPECT_EQ(now.custom_divisor, before.custom_divisor);
    EXPECT_EQ(now.baud_base, before.baud_base);
    EXPECT_EQ(now.close_delay, before.close_delay);
    EXPECT_EQ(now.closing_wait, before.closing_wait);
}

QByteArray readMaster(int master, int count)
{
    QByteArray bytes;
    for (int i = 0; i < 200 && bytes.size() < count; ++i) {
        QCoreApplication::processEvents();
        pollfd readable{master, POLLIN, 0};
        if (poll(&readable, 1, 10) <= 0)
            continue;
        char buffer[64];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0)
            bytes.append(buffer, static_cast<int>(got));
    }
    return bytes;
}

// Bytes written on the far end arrive at the port, and bytes the port writes arrive there.
void expectBytesCrossBothWays(QSerialPort &port, int master)
{
    termios raw{};
    tcgetattr(master, &raw);
    cfmakeraw(&raw);
    tcsetattr(master, TCSANOW, &raw);
    const QByteArray in("\x5A\x00\x0D\x0A\x11", 5);
    ASSERT_EQ(write(master, in.constData(), in.size()), in.size());
    QByteArray received;
    waitUntil([&] { return (received += port.readAll()).size() >= in.size(); }, 2000);
    EXPECT_EQ(received, in);
    const QByteArray out("\xA5\x13\xFF", 3);
    port.write(out);
    EXPECT_EQ(readMaster(master, out.size()), out);
}

TEST(LowLatencyAdapterTest, TheDriversAnswerDecidesAndThePortWorksEitherWay)
{
    struct Case
    {
        const char *name;
        int flags;    // the driver's flags before
        int setError; // its answer to the change
        int setsAsked;
        int flagsAfter;
        const char *message;                // %1: the port's name, %2: the reason of a refusal
        LowLatencyMode::Outcome askedAgain; // what asking once more on the open port comes to
    };
    const int others = ASYNC_SKIP_TEST | ASYNC_SPLIT_TERMIOS;
    const Case cases[] = {
        {"takes it", others, 0, 1, others | ASYNC_LOW_LATENCY, "Low-latency mode set for %1",
         LowLatencyMode::AlreadyOn},
        {"on already", others | ASYNC_LOW_LATENCY, 0, 0, others | ASYNC_LOW_LATENCY,
         "Low-latency mode already on for %1", LowLatencyMode::AlreadyOn},
        {"refuses", others, EPERM, 1, others, "Low-latency mode refused by %1: %2", LowLatencyMode::Refused},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PseudoTerminal line;
        struct stat status
        {
        };
        ASSERT_EQ(stat(QFile::encodeName(line.path()).constData(), &status), 0);
        driver = FakeDriver();
        driver.device = status.st_rdev;
        driver.record = adapterRecord(c.flags);
        driver.setError = c.setError;
        const serial_struct before = driver.record;

        LogCapture log;
        SerialManager manager;
        ASSERT_TRUE(manager.OpenPort(line.path())) << manager.lastError().toStdString();
        EXPECT_EQ(driver.sets, c.setsAsked);
        EXPECT_EQ(driver.record.flags, c.flagsAfter);
        expectSameSetup(driver.record, before);
        QString message = QString::fromUtf8(c.message).arg(line.path());
        if (c.setError != 0)
            message = message.arg(QString::fromLocal8Bit(std::strerror(c.setError)));
        EXPECT_TRUE(log.contains(5, QStringLiteral("PORT"), message))
            << log.messages().join('\n').toStdString();
        EXPECT_EQ(LowLatencyMode::request(*manager.serialPort(), line.path()), c.askedAgain);
        expectBytesCrossBothWays(*manager.serialPort(), line.master());
        driver = FakeDriver();
    }
}

} // namespace
