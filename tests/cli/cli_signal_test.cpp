#include <gtest/gtest.h>

#include <functional>

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include "CliRunner.h"
#include "process/SignalWatcher.h"
#include "support/FileContents.h"
#include "support/LockFile.h"
#include "support/PatternImage.h"
#include "support/SimFixture.h"

// SIGINT, SIGTERM and SIGHUP end every zoviz-cli command through its normal path: the real program on
// paced simulated lines, stopped in the middle of its work. Its ports are closed, so QSerialPort's
// lock files are gone and the next program finds the ports free; the exit code is 128 and the
// signal's number.
namespace {

void expectInterrupted(const QJsonObject &record, const QString &signalName);

enum class Command
{
    Upgrade,  // one port, two controllers: stopped in the first one's transfer
    Station,  // two lines, each stopped in its first controller's transfer
    Exchange, // exchange --every, stopped between answers
    Version,  // version, stopped while it listens for answers
    Params,   // params get, stopped while it waits for a silent controller
};

struct Case
{
    Command command;
    int signalNumber;
};

std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    static const char *const names[] = {"Upgrade", "Station", "Exchange", "Version", "Params"};
    QString signal = SignalWatcher::signalName(info.param.signalNumber).toLower();
    signal[0] = signal[0].toUpper();
    return std::string(names[static_cast<int>(info.param.command)]) + "By" + signal.toStdString();
}

// Paced lines, so that the program is still at work when the signal comes.
class CliSignal : public ::testing::TestWithParam<Case>
{
protected:
    bool startLines(int count, const QStringList &extra = {})
    {
        const QStringList arguments = QStringList{"--devices", "1,2", "--baud", "19200"} + extra;
        for (int line = 0; line < count; ++line) {
            if (!sims[line].startWithArguments(arguments))
                return false;
            ports.append(sims[line].path());
        }
        return true;
    }

    // The program, running until ready() holds and the lock file of each of its ports is there.
    std::unique_ptr<QProcess> startBusy(const QStringList &arguments, const std::function<bool()> &ready)
    {
        std::unique_ptr<QProcess> process = CliRunner::start(arguments);
        if (process == nullptr)
            return nullptr;
        const bool busy = SimFixture::waitUntil([&] {
            for (const QString &port : ports) {
                if (!QFileInfo::exists(lockFileOf(port)))
                    return false;
            }
            return ready() || process->state() == QProcess::NotRunning;
        });
        if (!busy || process->state() == QProcess::NotRunning) {
            ADD_FAILURE() << "not busy: " << process->readAllStandardError().toStdString();
            return nullptr;
        }
        return process;
    }

    QString imagePath()
    {
        const QString path = sims[0].tempPath(QStringLiteral("motor.bin"));
        return writeFile(path, patternImage(16384, 5)) ? path : QString();
    }

    void expectUpgradeStopped(const CliRun &run, int lines, const QString &signalName)
    {
        const std::vector<QJsonObject> records = run.outJsonLines();
        ASSERT_EQ(records.size(), static_cast<std::size_t>(2 * lines)) << run.out.toStdString();
        for (const QJsonObject &record : records) {
            SCOPED_TRACE(record.value("port").toString().toStdString());
            // The first controller of a line was stopped in its transfer, the second never began.
            if (record.value("id").toInt() == 1) {
                expectInterrupted(record, signalName);
            } else {
                EXPECT_EQ(record.value("result").toString(), "not-tried");
                EXPECT_EQ(record.value("reason").toString(),
                          QStringLiteral("not tried: stopped by ") + signalName);
            }
        }
        for (int line = 0; line < lines; ++line) {
            EXPECT_EQ(sims[line].device(1).storedCount(), 0);
            EXPECT_EQ(sims[line].device(2).frameCount(0x0081), 0);
        }
    }

    SimFixture sims[2];
    QStringList ports;
};

// A transfer the signal cut: how far it came is in the record, in chunks and in bytes.
void expectInterrupted(const QJsonObject &record, const QString &signalName)
{
    EXPECT_EQ(record.value("result").toString(), "interrupted");
    const int chunk = record.value("chunk").toInt();
    EXPECT_GT(chunk, 0);
    EXPECT_LT(chunk, record.value("chunks").toInt());
    EXPECT_EQ(record.value("bytes").toInt(), chunk * 256);
    EXPECT_EQ(record.value("reason").toString(),
              QStringLiteral("stopped by %1 during chunk %2 (%2 of %3 chunks accepted)")
                  .arg(signalName)
                  .arg(chunk)
                  .arg(record.value("chunks").toInt()));
}

// One controller at a slow rate, and an image that takes it seconds to take in.
void startSlowTarget(SimFixture &sim, QString &image)
{
    ASSERT_TRUE(sim.startWithArguments({"--devices", "1", "--baud", "19200"}))
        << sim.errorString().toStdString();
    image = sim.tempPath(QStringLiteral("motor.bin"));
    ASSERT_TRUE(writeFile(image, patternImage(16384, 5)));
}

} // namespace

TEST_P(CliSignal, EndsTheCommandWithItsPortsClosedAndTheirLocksReleased)
{
    const Case &param = GetParam();
    const QString signalName = SignalWatcher::signalName(param.signalNumber);
    QStringList arguments;
    std::function<bool()> ready;
    const QString csvPath = sims[0].tempPath(QStringLiteral("run.csv"));
    switch (param.command) {
    case Command::Upgrade:
    case Command::Station: {
        const int lines = param.command == Command::Upgrade ? 1 : 2;
        ASSERT_TRUE(startLines(lines)) << sims[0].errorString().toStdString();
        arguments = {"upgrade", "--id", "1,2", imagePath(), "--json"};
        for (const QString &port : ports)
            arguments << "--port" << port;
        ready = [this, lines] {
            for (int line = 0; line < lines; ++line) {
                if (sims[line].device(1).frameCount(0x0082) < 3)
                    return false;
            }
            return true;
        };
        break;
    }
    case Command::Exchange:
        ASSERT_TRUE(startLines(1)) << sims[0].errorString().toStdString();
        arguments = {"exchange", "--port",  ports[0], "--id",  "1",    "--speed",
                     "300",      "--every", "40",     "--csv", csvPath};
        ready = [this] { return sims[0].device(1).frameCount(0x2000) >= 3; };
        break;
    case Command::Version:
        ASSERT_TRUE(startLines(1)) << sims[0].errorString().toStdString();
        arguments = {"version", "--port", ports[0], "--wait", "600000"};
        ready = [this] { return sims[0].device(1).frameCount(0x0080) >= 1; };
        break;
    case Command::Params:
        ASSERT_TRUE(startLines(1, {"--silent", "1"})) << sims[0].errorString().toStdString();
        arguments = {"params", "get", "--port", ports[0], "--id", "1", "--timeout", "600000"};
        ready = [this] { return sims[0].device(1).frameCount(0x2001) >= 1; };
        break;
    }

    const std::unique_ptr<QProcess> process = startBusy(arguments, ready);
    ASSERT_NE(process, nullptr);
    ASSERT_EQ(::kill(static_cast<pid_t>(process->processId()), param.signalNumber), 0);
    const CliRun run = CliRunner::finish(*process);

    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 128 + param.signalNumber) << run.err.toStdString();
    for (const QString &port : ports)
        EXPECT_FALSE(QFileInfo::exists(lockFileOf(port))) << lockFileOf(port).toStdString();
    ASSERT_FALSE(run.errLines().isEmpty());
    EXPECT_EQ(run.errLines().last(), QStringLiteral("zoviz-cli: stopped by ") + signalName);

    switch (param.command) {
    case Command::Upgrade:
        expectUpgradeStopped(run, 1, signalName);
        break;
    case Command::Station:
        expectUpgradeStopped(run, 2, signalName);
        break;
    case Command::Exchange: {
        // Every answer printed is a whole row of the file.
        const QStringList rows =
            QString::fromUtf8(readFile(csvPath)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_GE(run.outLines().size(), 1);
        EXPECT_EQ(rows.size(), run.outLines().size() + 1);
        for (const QString &row : rows)
            EXPECT_EQ(row.count(QLatin1Char(',')), 12) << row.toStdString();
        break;
    }
    case Command::Version:
    case Command::Params:
        // The wait was cut short: no answer is reported as missing, no port as lost.
        EXPECT_EQ(run.errLines().size(), 1) << run.err.toStdString();
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, CliSignal,
                         ::testing::Values(Case{Command::Upgrade, SIGINT}, Case{Command::Upgrade, SIGTERM},
                                           Case{Command::Station, SIGINT}, Case{Command::Station, SIGTERM},
                                           Case{Command::Exchange, SIGINT}, Case{Command::Exchange, SIGTERM},
                                           Case{Command::Version, SIGINT}, Case{Command::Version, SIGTERM},
                                           Case{Command::Params, SIGINT}, Case{Command::Params, SIGTERM},
                                           // The terminal went away (an ssh session that dropped).
                                           Case{Command::Upgrade, SIGHUP}, Case{Command::Station, SIGHUP},
                                           Case{Command::Exchange, SIGHUP}),
                         caseName);

// A reader that leaves: the rows of exchange into `head -n 1`, or into a FIFO whose reader closes
// it after the first. The broken pipe stops the command as a signal does: its port closed and its
// lock released, no word (nobody reads it any more), and the exit status is SIGPIPE's, 141.
TEST(CliBrokenPipe, AReaderThatLeavesStopsTheCommandQuietly)
{
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "a FIFO of rows" : "standard output into head");
        SimFixture sim;
        ASSERT_TRUE(sim.startWithArguments({"--devices", "1", "--baud", "19200"}))
            << sim.errorString().toStdString();
        const QString port = sim.path();
        QStringList arguments{CliRunner::programPath(),
                              "exchange",
                              "--port",
                              port,
                              "--id",
                              "1",
                              "--speed",
                              "100",
                              "--every",
                              "20"};
        int reader = -1;
        const QString rows = sim.tempPath(QStringLiteral("rows"));
        if (fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(rows).constData(), 0600), 0);
            reader = ::open(QFile::encodeName(rows).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0);
            arguments << "--csv" << rows;
        }
        QProcess shell;
        // pipefail: the pipeline's status is the program's, not head's.
        shell.start(
            QStringLiteral("bash"),
            QStringList{"-c", fifo ? "\"$@\" >/dev/null" : "set -o pipefail; \"$@\" | head -n 1", "bash"} +
                arguments);
        ASSERT_TRUE(shell.waitForStarted(10000));
        if (fifo) {
            // The header and the first row, then the reader leaves.
            QByteArray read;
            ASSERT_TRUE(SimFixture::waitUntil([&] {
                char buffer[4096];
                const ssize_t got = ::read(reader, buffer, sizeof buffer);
                if (got > 0)
                    read.append(buffer, static_cast<int>(got));
                return read.count('\n') >= 2;
            }));
            ::close(reader);
        }
        ASSERT_TRUE(SimFixture::waitUntil([&] { return shell.state() == QProcess::NotRunning; }, 20000))
            << "still running";
        EXPECT_EQ(shell.exitCode(), 141) << shell.readAllStandardError().toStdString();
        const QString err = QString::fromLocal8Bit(shell.readAllStandardError());
        EXPECT_FALSE(err.contains(QLatin1String("stopped by"))) << err.toStdString();
        if (!fifo) {
            const QString out = QString::fromLocal8Bit(shell.readAllStandardOutput());
            EXPECT_EQ(out.count(QLatin1Char('\n')), 1) << out.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(lockFileOf(port))) << lockFileOf(port).toStdString();
    }
}

// Stopped, the program gets both signals at once: it takes SIGINT first (the lower number), and
// SIGTERM waits until SIGINT's handler has run, which has put the default action back.
TEST(CliSecondSignal, EndsTheProgramAtOnceWhileTheFirstIsHandled)
{
    SimFixture sim;
    QString image;
    ASSERT_NO_FATAL_FAILURE(startSlowTarget(sim, image));
    const std::unique_ptr<QProcess> process =
        CliRunner::start({"upgrade", "--port", sim.path(), "--id", "1", image});
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(SimFixture::waitUntil([&] { return sim.device(1).frameCount(0x0082) >= 3; }));

    const pid_t pid = static_cast<pid_t>(process->processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    const CliRun run = CliRunner::finish(*process);

    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, -1) << run.err.toStdString();
    EXPECT_EQ(run.endedBySignal, SIGTERM);
    // Ended where it stood: no table, no word of a stop, and the port's lock file left behind,
    // which this test removes so that none piles up.
    EXPECT_FALSE(run.err.contains("stopped by"));
    EXPECT_TRUE(QFile::remove(lockFileOf(sim.path())));
}

// On a terminal the station redraws a row per line in place; a stop erases them as the end of
// the run does, so that the table and the shell's prompt stand on a clean screen.
TEST(CliSignalOnATerminal, LeavesNoProgressRowBehind)
{
    SimFixture sim;
    QString image;
    ASSERT_NO_FATAL_FAILURE(startSlowTarget(sim, image));
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    QByteArray shown;
    const auto readTerminal = [&] {
        char block[4096];
        ssize_t count = 0;
        while ((count = ::read(terminal, block, sizeof block)) > 0)
            shown.append(block, static_cast<int>(count));
    };

    QProcess process;
    process.setStandardErrorFile(QString::fromLocal8Bit(::ptsname(terminal)));
    process.start(CliRunner::programPath(), {"upgrade", "--port", sim.path(), "--id", "1", image});
    ASSERT_TRUE(process.waitForStarted(10000));
    ASSERT_TRUE(SimFixture::waitUntil([&] {
        readTerminal();
        return sim.device(1).frameCount(0x0082) >= 3 && shown.contains("[#");
    }));
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    const bool ended = SimFixture::waitUntil([&] {
        readTerminal();
        return process.state() == QProcess::NotRunning;
    });
    readTerminal();
    ::close(terminal);

    ASSERT_TRUE(ended);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130);
    // The last row drawn (each ends by clearing the rest of its line) is erased after it, with
    // everything below.
    const qsizetype lastRow = shown.lastIndexOf("\033[K");
    ASSERT_GE(lastRow, 0);
    EXPECT_GT(shown.lastIndexOf("\033[J"), lastRow) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("zoviz-cli: stopped by SIGINT\r\n")) << shown.toStdString();
}

// A station of three lines stopped while one line has flashed a controller and every line is in
// a transfer: the table and the report still hold every controller, each as far as it came, and
// the private copies of the images are gone with the program.
TEST(CliStationStop, ReportsEveryControllerAsFarAsItCameAndLeavesNothingBehind)
{
    SimFixture sims[3];
    QStringList ports;
    for (SimFixture &sim : sims) {
        ASSERT_TRUE(sim.startWithArguments({"--devices", "1,2", "--baud", "19200"}))
            << sim.errorString().toStdString();
        ports << sim.path();
    }
    const QString folder = sims[0].tempPath(QStringLiteral("station")) + "/";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray small = patternImage(300, 1);
    const QByteArray large = patternImage(16384, 2);
    ASSERT_TRUE(writeFile(folder + "small.bin", small) && writeFile(folder + "large.bin", large));
    QString plan;
    for (int line = 0; line < 3; ++line) {
        // The first line's first controller takes a small image and is done before the stop.
        plan += QStringLiteral("%1,1,%2\n").arg(ports[line], line == 0 ? "small.bin" : "large.bin");
        plan += QStringLiteral("%1,2,large.bin\n").arg(ports[line]);
    }
    ASSERT_TRUE(writeFile(folder + "plan.csv", plan.toUtf8()));
    const QString temporary = folder + "tmp";
    ASSERT_TRUE(QDir().mkpath(temporary));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("NO_COLOR", "1");
    environment.insert("TMPDIR", temporary);

    const std::unique_ptr<QProcess> process = CliRunner::start(
        {"upgrade", "--plan", folder + "plan.csv", "--report", folder + "report.json"}, environment);
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(SimFixture::waitUntil([&] {
        return sims[0].device(1).storedCount() == 1 && sims[0].device(2).frameCount(0x0082) >= 3 &&
               sims[1].device(1).frameCount(0x0082) >= 3 && sims[2].device(1).frameCount(0x0082) >= 3;
    }));
    ASSERT_EQ(::kill(static_cast<pid_t>(process->processId()), SIGINT), 0);
    const CliRun run = CliRunner::finish(*process);

    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 130) << run.err.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(readFile(folder + "report.json")).object();
    EXPECT_EQ(report.value("exitCode").toInt(), 130);
    const QJsonArray records = report.value("records").toArray();
    ASSERT_EQ(records.size(), 6) << run.out.toStdString() << run.err.toStdString();
    const char *const results[] = {"ok",        "interrupted", "interrupted",
                                   "not-tried", "interrupted", "not-tried"};
    for (int index = 0; index < 6; ++index) {
        const QJsonObject record = records.at(index).toObject();
        SCOPED_TRACE(index);
        EXPECT_EQ(record.value("port").toString(), ports[index / 2]);
        EXPECT_EQ(record.value("result").toString(), QLatin1String(results[index]));
        if (results[index] == QLatin1String("interrupted"))
            expectInterrupted(record, "SIGINT");
    }
    EXPECT_EQ(sims[0].device(1).storedImage(), small);
    // The table stands on standard output, a row per controller.
    EXPECT_EQ(run.out.count("interrupted"), 3 + 3) << run.out.toStdString(); // the lines, then the table
    EXPECT_EQ(QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
    for (const QString &port : ports)
        EXPECT_FALSE(QFileInfo::exists(lockFileOf(port)));
}
