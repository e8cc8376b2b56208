#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include "link/ReceiveChannel.h"
#include "link/SerialManager.h"
#include "protocol/CommandCode.h"
#include "protocol/SerialCommunication.h"
#include "support/LogCapture.h"
#include "support/SimFixture.h"

namespace {

// The console log's lines about the low-latency request.
QStringList lowLatencyLines(const LogCapture &log)
{
    QStringList lines;
    for (const LogCapture::Line &line : log.lines()) {
        if (line.text.contains(QLatin1String("Low-latency")))
            lines << line.text;
    }
    return lines;
}

bool saysRefused(const LogCapture &log, const QString &portName)
{
    // A pseudo-terminal has no such mode: its driver answers the request as one it does not
    // know (ENOTTY), or as one it cannot take (EINVAL).
    for (const int error : {ENOTTY, EINVAL}) {
        const QString message = QStringLiteral("Low-latency mode refused by %1: %2")
                                    .arg(portName, QString::fromLocal8Bit(std::strerror(error)));
        if (log.contains(5, QStringLiteral("PORT"), message))
            return true;
    }
    return false;
}

// A version request written through the opened port and its answer read back from it.
bool versionAnswered(QIODevice *port)
{
    ReceiveChannel channel;
    channel.setPort(port);
    int answers = 0;
    QObject::connect(
        &channel, &ReceiveChannel::frameReceived, &channel,
        [&answers](const ReceivedFrame &frame) { answers += frame.command() == VERSION_CHECK ? 1 : 0; });
    SerialCommunication comm;
    comm.sendVersionCheck(port, VERSION_CHECK);
    return SimFixture::waitUntil([&answers] { return answers == 1; });
}

TEST(LowLatencyModeTest, APseudoTerminalRefusesItAndThePortWorksAsBefore)
{
    SimFixture fixture;
    ASSERT_TRUE(fixture.start()) << fixture.errorString().toStdString();
    LogCapture log;
    SerialManager manager;
    ASSERT_TRUE(manager.OpenPort(fixture.path())) << manager.lastError().toStdString();
    EXPECT_EQ(manager.openFailure(), PortOpenFailure::None);
    ASSERT_EQ(lowLatencyLines(log).size(), 1) << lowLatencyLines(log).join('\n').toStdString();
    EXPECT_TRUE(saysRefused(log, fixture.path())) << lowLatencyLines(log).join('\n').toStdString();
    EXPECT_TRUE(versionAnswered(manager.GetPort()));

    // The port comes back on a new pseudo-terminal behind the same name: the reopen asks again.
    log.clear();
    fixture.simulator().unplug(50);
    ASSERT_TRUE(SimFixture::waitUntil([&] {
        // As the window does: once the port is lost, it is opened again when it can be.
        if (!manager.GetPort()->isOpen())
            manager.ReopenPort();
        return manager.GetPort()->isOpen() && fixture.simulator().plugCount() == 2;
    }));
    ASSERT_EQ(lowLatencyLines(log).size(), 1) << lowLatencyLines(log).join('\n').toStdString();
    EXPECT_TRUE(saysRefused(log, fixture.path()));
    EXPECT_TRUE(versionAnswered(manager.GetPort()));
}

TEST(LowLatencyModeTest, APortThatDoesNotOpenIsNotAsked)
{
    QTemporaryDir dir;
    LogCapture log;
    SerialManager manager;
    EXPECT_FALSE(manager.OpenPort(dir.filePath(QStringLiteral("ttyGone"))));
    EXPECT_TRUE(lowLatencyLines(log).isEmpty()) << lowLatencyLines(log).join('\n').toStdString();
}

} // namespace
