// zoviz-sim --bench as a process of its own, its line served over TCP (as on every system), and
// spoken to through the core's line, receive channel and version survey.
#include "link/ReceiveChannel.h"
#include "link/SerialManager.h"
#include "operations/VersionSurvey.h"
#include "support/FileContents.h"
#include "support/OpenLine.h"
#include "support/SimFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// The PC's side of a line: who answers the version query.
class Line
{
public:
    ~Line()
    {
        survey.setChannel(nullptr);
        channel.setPort(nullptr);
    }
    bool open(const QString &address)
    {
        if (!openAndWait(manager, address))
            return false;
        channel.setPort(manager.GetPort());
        survey.setChannel(&channel);
        return true;
    }
    // The IDs that answered within listenMs (less once every awaited one did; the query goes
    // again every 200 ms while one has not).
    std::set<uint8_t> answering(int listenMs, const std::set<uint8_t> &awaited = {})
    {
        EXPECT_TRUE(survey.start(listenMs, awaited, awaited.empty() ? 0 : 200));
        EXPECT_TRUE(SimFixture::waitUntil([this] { return !survey.isRunning(); }));
        std::set<uint8_t> ids;
        for (const auto &answer : survey.answers())
            ids.insert(answer.first);
        return ids;
    }

    SerialManager manager;
    ReceiveChannel channel;
    VersionSurvey survey;
};

QStringList benchArguments(const QString &bench, const QStringList &more = {})
{
    return QStringList{QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--bench"), bench} + more;
}

// A schedule: a controller at once, another after a wait. The first answers with the versions the
// file gives it; the second only comes once the wait is over.
TEST(SimBenchProcess, AScheduleFilePlugsControllersInOverTime)
{
    SimFixture fixture;
    const QString bench = fixture.tempPath(QStringLiteral("bench.txt"));
    ASSERT_TRUE(writeFile(bench, "# two controllers\n"
                                 "plug 5 boot=100 app=3.1.4.1 cpu=AA-BB-CC-DD\n"
                                 "wait 4000\n"
                                 "plug 6 boot=0\n"));
    ASSERT_TRUE(fixture.startProcess(benchArguments(bench))) << fixture.errorString().toStdString();
    Line line;
    ASSERT_TRUE(line.open(fixture.processPath()));

    EXPECT_EQ(line.answering(400, {5}), (std::set<uint8_t>{5}));
    const VersionInfo five = line.survey.answers().at(5);
    EXPECT_EQ(five.appVersion, 0x03010401u);
    EXPECT_EQ(five.cpuId, (std::array<uint8_t, 4>{0xAA, 0xBB, 0xCC, 0xDD}));
    EXPECT_EQ(line.answering(300), (std::set<uint8_t>{5}));

    EXPECT_EQ(line.answering(20000, {5, 6}), (std::set<uint8_t>{5, 6}));
    const QString log = fixture.processLog();
    EXPECT_TRUE(log.contains(QStringLiteral("plugged in 9/5 CPU AA-BB-CC-DD loader 1.0.0.5 app 3.1.4.1, "
                                            "answers after 100 ms")))
        << log.toStdString();
}

// Lines that cannot run are told with the file's name and their number, even with --quiet, and
// the ones after them run.
TEST(SimBenchProcess, ALineThatCannotRunIsToldAndTheRestRuns)
{
    SimFixture fixture;
    const QString bench = fixture.tempPath(QStringLiteral("bench.txt"));
    const QByteArray tooLong(5000, 'x');
    ASSERT_TRUE(writeFile(bench, "plug 1 boot=0\n"
                                 "plug one\r\n"
                                 "pull 9\n"
                                 "\n"
                                 "plug 1 boot=0\n" +
                                     tooLong +
                                     "\n"
                                     "plug 2 boot=0 refuse=sometimes\n"
                                     "plug 2 boot=0")); // the last line has no line end
    ASSERT_TRUE(fixture.startProcess(benchArguments(bench, {QStringLiteral("--quiet")})))
        << fixture.errorString().toStdString();
    Line line;
    ASSERT_TRUE(line.open(fixture.processPath()));
    EXPECT_EQ(line.answering(20000, {1, 2}), (std::set<uint8_t>{1, 2}));

    const QStringList expected = {
        QStringLiteral("zoviz-sim: %1:2: plug: expected an ID from 0 to 254 first, not \"one\"; skipped"),
        QStringLiteral("zoviz-sim: %1:3: no device 9/9 is on the line; skipped"),
        QStringLiteral("zoviz-sim: %1:5: 9/1 is on the line already (CPU C0-DE-00-01); skipped"),
        QStringLiteral("zoviz-sim: %1:6: the line is longer than 4096 bytes; skipped"),
        QStringLiteral("zoviz-sim: %1:7: plug: refuse=: expected request, chunk or end, or several of them "
                       "separated by commas, not \"sometimes\"; skipped"),
    };
    QStringList told = fixture.processLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &text : told)
        text = text.trimmed();
    QStringList wanted;
    for (const QString &text : expected)
        wanted.append(text.arg(bench));
    EXPECT_EQ(told, wanted);
}

// What --bench cannot use is a usage error before any line: one line, status 2.
TEST(SimBenchProcess, ABenchThatCannotBeReadIsAUsageError)
{
    SimFixture fixture;
    const QString folder = fixture.tempPath(QString());
    const QString missing = fixture.tempPath(QStringLiteral("missing.txt"));
    const QString bench = fixture.tempPath(QStringLiteral("bench.txt"));
    ASSERT_TRUE(writeFile(bench, "plug 1\n"));
    // The file's problems are one line; the options' follow the command line's usage errors.
    const struct
    {
        QStringList arguments;
        QStringList says;
    } cases[] = {
        {{QStringLiteral("--bench"), missing}, {QStringLiteral("--bench: %1: no such file").arg(missing)}},
        {{QStringLiteral("--bench"), folder},
         {QStringLiteral("--bench: %1: is a folder, not a file of commands").arg(folder)}},
        {{QStringLiteral("--bench"), bench, QStringLiteral("--devices"), QStringLiteral("1,2")},
         {QStringLiteral("--devices excludes --bench"),
          QStringLiteral("Run with --help for more information.")}},
        {{QStringLiteral("--silent"), QStringLiteral("1"), QStringLiteral("--bench"), bench},
         {QStringLiteral("--silent excludes --bench"),
          QStringLiteral("Run with --help for more information.")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        SimFixture sim;
        EXPECT_FALSE(sim.startProcess(c.arguments));
        ASSERT_TRUE(SimFixture::waitUntil([&] { return sim.process().state() == QProcess::NotRunning; }));
        EXPECT_EQ(sim.process().exitCode(), 2);
        EXPECT_TRUE(sim.process().readAllStandardOutput().isEmpty());
        QStringList told = sim.processLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString &text : told)
            text = text.trimmed();
        EXPECT_EQ(told, c.says);
    }
}

// Commands on standard input run as they come; at its end the line runs on with what it has.
TEST(SimBenchProcess, CommandsOnStandardInputRunAsTheyCome)
{
    SimFixture fixture;
    ASSERT_TRUE(fixture.startProcess(benchArguments(QStringLiteral("-"))))
        << fixture.errorString().toStdString();
    Line line;
    ASSERT_TRUE(line.open(fixture.processPath()));
    EXPECT_TRUE(line.answering(300).empty());

    fixture.process().write("plug 3 boot=0\nplug 4 boot=0\n");
    EXPECT_EQ(line.answering(20000, {3, 4}), (std::set<uint8_t>{3, 4}));
    fixture.process().write("pull 3\nnonsense\n");
    ASSERT_TRUE(SimFixture::waitUntil(
        [&] { return fixture.processLog().contains(QStringLiteral("standard input:4: unknown command")); }));
    // A line too long is told before its end comes; the rest of it is dropped.
    fixture.process().write(QByteArray(5000, 'x'));
    ASSERT_TRUE(SimFixture::waitUntil([&] {
        return fixture.processLog().contains(
            QStringLiteral("standard input:5: the line is longer than 4096 bytes; skipped"));
    }));
    fixture.process().write(QByteArray(3000, 'x') + "\nplug 5 boot=0\n");
    EXPECT_EQ(line.answering(20000, {4, 5}), (std::set<uint8_t>{4, 5}));
    fixture.process().closeWriteChannel();
    EXPECT_EQ(line.answering(500), (std::set<uint8_t>{4, 5}));
    EXPECT_EQ(fixture.process().state(), QProcess::Running);
}

} // namespace
