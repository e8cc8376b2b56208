/*
 * Checks that a termination signal which arrived before a command reached its port keeps that
 * command from opening the port or sending anything. runAfterSignal installs a SignalWatcher and
 * raises the signal in this process. It then builds an argument vector as the program's main would
 * receive it and runs the parsed command in-process. framesReceived adds up the frames a simulated
 * device counted for the listed command codes. The first test runs several commands against one
 * simulator and expects no frames. The second runs a plan across two simulated ports and expects
 * every report record to read not-tried, naming the signal.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

#include "CliCommandLine.h"
#include "CliCommandTable.h"
#include "process/SignalWatcher.h"
#include "support/FileContents.h"
#include "support/PatternImage.h"
#include "support/SimFixture.h"

// A signal that came before a command touched its port (while a station read its plan and
// images, say): the command, run here as zoviz-cli runs it, opens no port and sends nothing.
namespace {

// Command codes whose frame counts framesReceived adds; a frame of any other code would not show
// in the zero the tests expect.
constexpr uint16_t kCommands[] = {0x0080, 0x0081, 0x0082, 0x0083, 0x2000, 0x2001, 0x2002};

// Parses arguments as zoviz-cli's command line and runs the command, after signalNumber came.
bool runAfterSignal(const QStringList &arguments, int signalNumber)
{
    // Built before the raise so the watcher is in place when the signal arrives; if it is not
    // watching, the function returns false rather than raising a signal nothing catches.
    const SignalWatcher watcher(SignalWatcher::SecondSignal::EndsProgram);
    if (!watcher.isWatching() || std::raise(signalNumber) != 0)
        return false;
    // texts owns the bytes that argv points into, so it must outlive the parse; its first entry
    // stands in argv[0]'s place as the program name.
    std::vector<QByteArray> texts = {QByteArrayLiteral("zoviz-cli")};
    for (const QString &argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    std::vector<const char *> argv;
    for (const QByteArray &text : texts)
        argv.push_back(text.constData());
    const std::vector<CliCommandTable::Entry> commands = CliCommandTable::commands();
    const CliCommandLine::Result parsed =
        CliCommandLine::parse(static_cast<int>(argv.size()), argv.data(), commands);
    // A null command means the arguments did not resolve to a runnable command, which the caller's
    // ASSERT turns into a failure.
    if (parsed.command == nullptr)
        return false;
    parsed.command->run();
    return true;
}

int framesReceived(SimFixture &sim, uint8_t id)
{
    int frames = 0;
    for (const uint16_t command : kCommands)
        frames += sim.device(id).frameCount(command);
    return frames;
}

} // namespace

TEST(CliEarlySignal, NoCommandOpensItsPortOrSendsAFrame)
{
    SimFixture sim;
    ASSERT_TRUE(sim.start({1, 2})) << sim.errorString().toStdString();
    const QString image = sim.tempPath(QStringLiteral("motor.bin"));
    ASSERT_TRUE(writeFile(image, patternImage(2048)));
    const QString port = sim.path();
    const std::vector<QStringList> cases = {
        {"version", "--port", port},
        {"params", "get", "--port", port, "--id", "1"},
        {"params", "set", "--port", port, "--id", "1", "--speed-limit", "300"},
        {"exchange", "--port", port, "--id", "1", "--speed", "100", "--every", "20", "--count", "5"},
        {"upgrade", "--port", port, "--id", "1,2", image},
    };
    for (const QStringList &arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        ASSERT_TRUE(runAfterSignal(arguments, SIGTERM));
        // Whatever was sent would have come by now.
        SimFixture::waitUntil([] { return false; }, 200);
        EXPECT_EQ(framesReceived(sim, 1) + framesReceived(sim, 2), 0);
    }
}

TEST(CliEarlySignal, AStationStillReportsEveryControllerAsNotTried)
{
    SimFixture a;
    SimFixture b;
    ASSERT_TRUE(a.start({1, 2}) && b.start({1})) << a.errorString().toStdString();
    ASSERT_TRUE(writeFile(a.tempPath(QStringLiteral("motor.bin")), patternImage(2048)));
    const QString plan = a.tempPath(QStringLiteral("plan.csv"));
    ASSERT_TRUE(
        writeFile(plan, QStringLiteral("port,id,image\n%1,1,motor.bin\n%1,2,motor.bin\n%2,1,motor.bin\n")
                            .arg(a.path(), b.path())
                            .toUtf8()));
    const QString report = a.tempPath(QStringLiteral("out.json"));

    // SIGINT rather than SIGTERM here, so the expected reason text below names it.
    ASSERT_TRUE(runAfterSignal({"upgrade", "--plan", plan, "--report", report}, SIGINT));

    EXPECT_EQ(framesReceived(a, 1) + framesReceived(a, 2) + framesReceived(b, 1), 0);
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray records = QJsonDocument::fromJson(file.readAll()).object().value("records").toArray();
    ASSERT_EQ(records.size(), 3);
    for (const QJsonValue &record : records) {
        EXPECT_EQ(record.toObject().value("result").toString(), "not-tried");
        EXPECT_EQ(record.toObject().value("reason").toString(), "not tried: stopped by SIGINT");
    }
}
