#include <gtest/gtest.h>

#include <QProcess>

#include <memory>

#include "CliRunner.h"
#include "protocol/CommandCode.h"
#include "support/FileContents.h"
#include "support/PatternImage.h"
#include "support/SimFixture.h"

// One owner per port, between two runs of the real zoviz-cli: while one holds a port (an exchange
// at work), a second one on the same port, however spelt, is refused before it touches the line,
// with one line that names the first (its command and PID), and ends with a port error (5). Once
// the first has ended, the port is free again.
namespace {

enum class Way
{
    PseudoTerminal,
    Tcp,
};

class CliClaim : public ::testing::TestWithParam<Way>
{
protected:
    bool startSim() { return GetParam() == Way::Tcp ? sim.startTcp({1}) : sim.start({1}); }
    // The port as the first run names it, and as others may.
    QStringList spellings() const
    {
        if (GetParam() == Way::Tcp)
            return {sim.tcpAddress(),
                    sim.tcpAddress().replace(QLatin1String("tcp://"), QLatin1String("TCP://"))};
        return {sim.path(), sim.slavePath()};
    }

    SimFixture sim;
};

TEST_P(CliClaim, ASecondRunOnAHeldPortIsToldWhoHoldsItAndSendsNothing)
{
    ASSERT_TRUE(startSim()) << sim.errorString().toStdString();
    const QString image = sim.tempPath(QStringLiteral("motor.bin"));
    ASSERT_TRUE(writeFile(image, patternImage(4096, 3)));
    const std::unique_ptr<QProcess> first =
        CliRunner::start({"exchange", "--port", spellings().first(), "--id", "1", "--speed", "100", "--every",
                          "50", "--count", "2000"});
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(SimFixture::waitUntil([&] {
        return sim.device(1).frameCount(DATA_EXCHANGE) >= 2 || first->state() == QProcess::NotRunning;
    }));
    ASSERT_EQ(first->state(), QProcess::Running) << first->readAllStandardError().toStdString();
    const QString holder = QStringLiteral("in use by zoviz-cli exchange (PID %1)").arg(first->processId());

    for (const QString &port : spellings()) {
        // A single port's command, and a station's line.
        const std::vector<QStringList> commands = {
            {"version", "--port", port},
            {"upgrade", "--port", port, "--id", "1", image, "--port-wait", "0"},
        };
        for (const QStringList &command : commands) {
            SCOPED_TRACE((command.first() + QLatin1Char(' ') + port).toStdString());
            const CliRun second = CliRunner::run(command);
            ASSERT_TRUE(second.finished) << second.err.toStdString();
            EXPECT_EQ(second.exitCode, 5) << second.err.toStdString();
            const QString named = QStringLiteral("zoviz-cli: cannot open port %1: %2").arg(port, holder);
            EXPECT_EQ(second.errLines().count(named), 1) << second.err.toStdString();
            EXPECT_EQ(second.err.count(QStringLiteral("zoviz-cli exchange")), 1) << second.err.toStdString();
        }
    }
    // Nothing of the second runs reached the line: every frame there is the exchange's.
    EXPECT_EQ(sim.device(1).frameCount(VERSION_CHECK), 0);
    EXPECT_EQ(sim.device(1).frameCount(UPGRADE_REQUEST), 0);
    EXPECT_EQ(sim.simulator().framesReceived(), sim.device(1).frameCount(DATA_EXCHANGE));
    if (GetParam() == Way::Tcp) {
        EXPECT_EQ(sim.simulator().tcpClientsServed(), 1);
        EXPECT_EQ(sim.simulator().tcpClientsRefused(), 0);
    }
    ASSERT_EQ(first->state(), QProcess::Running);

    // Stopped, the first lets go; the next run has the port.
    first->terminate();
    const CliRun stopped = CliRunner::finish(*first);
    ASSERT_TRUE(stopped.finished);
    if (GetParam() == Way::Tcp) {
        ASSERT_TRUE(SimFixture::waitUntil([&] { return !sim.simulator().hasTcpClient(); }));
    }
    const CliRun after = CliRunner::run({"version", "--port", spellings().last()});
    EXPECT_EQ(after.exitCode, 0) << after.err.toStdString();
    EXPECT_EQ(sim.device(1).frameCount(VERSION_CHECK), 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, CliClaim, ::testing::Values(Way::PseudoTerminal, Way::Tcp),
                         [](const ::testing::TestParamInfo<Way> &info) {
                             return info.param == Way::Tcp ? std::string("Tcp")
                                                           : std::string("PseudoTerminal");
                         });

} // namespace
