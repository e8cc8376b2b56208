/*
 * Runs the exchange command of zoviz-cli as a separate program against a SimFixture serial line
 * and checks what it prints, writes and sends. Each test starts the simulator with the device IDs
 * it needs, passes the simulator's slave path as --port, and reads the outcome from a CliRun:
 * finished, exitCode, standard output and standard error. What reached the controller is read back
 * through sim.device(id), by frameCount(0x2000) for exchange frames and by lastSetPoint(). The
 * exit codes checked are 0 when every answer came, 2 for a usage error, 3 for a missing answer, 4
 * for a CSV that cannot be written and 5 for a port that does not open.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include "CliRunner.h"
#include "support/SimFixture.h"
#include "support/TempFolder.h"

// The simulator's run data for a set-point V (its documented model):
//   current loop: ecurrent = V, rollspeed = V / 4;  speed loop: rollspeed = V, ecurrent = V / 8
//   always: ID = device ID, station 1, valtage 24000, temperature 35 + V % 10, signal 100,
//   ovaltage 0, recode 0

TEST(CliExchange, OneExchangePrintsTheWindowsLine)
{
    SimFixture sim;
    ASSERT_TRUE(sim.start({1})) << sim.errorString().toStdString();
    // --speed picks the speed loop, so by the model rollspeed is 1000 and ecurrent is 1000 / 8 =
    // 125; with no --count a single exchange is made.
    const CliRun run =
        CliRunner::run({"exchange", "--port", sim.slavePath(), "--id", "1", "--speed", "1000"});
    // Asserted rather than expected, because the exit code and output of a run that did not finish
    // say nothing.
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // rollspeed 1000 = 0x3E8, ecurrent 125 = 0x7D, temperature 35 = 0x23, valtage 24000 = 0x5DC0.
    EXPECT_EQ(run.outLines(),
              QStringList{"data_exchange  ID:0x00000001 station:0x00000001 valtage:0x00005DC0 "
                          "ecurrent:0x0000007D temperature:0x00000023 rollspeed:0x000003E8 "
                          "signal:0x00000064 ovaltage:0x00000000 recode:0x00000000"});
    ASSERT_TRUE(sim.device(1).lastSetPoint().has_value());
    // A --speed set-point reaches the device with mode 0x80 and the value unchanged.
    EXPECT_EQ(sim.device(1).lastSetPoint()->mode, 0x80);
    EXPECT_EQ(sim.device(1).lastSetPoint()->value, 1000);
}

TEST(CliExchange, RepeatedExchangeWritesOneCsvRowPerAnswerFollowingTheModel)
{
    SimFixture sim;
    ASSERT_TRUE(sim.start({7})) << sim.errorString().toStdString();
    const QString csvPath = sim.tempPath(QStringLiteral("run.csv"));
    // Current loop, 20 exchanges 50 ms apart, each answer also appended as a CSV row.
    const CliRun run = CliRunner::run({"exchange", "--port", sim.slavePath(), "--id", "7", "--current",
                                       "1234", "--every", "50", "--count", "20", "--csv", csvPath});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.outLines().size(), 20);
    // Exactly one exchange frame per answer: the device saw neither more nor fewer frames than
    // --count asked for.
    EXPECT_EQ(sim.device(7).frameCount(0x2000), 20);

    QFile csv(csvPath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly | QIODevice::Text));
    // SkipEmptyParts drops the empty piece after the file's final newline, so only real rows are
    // counted.
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The header plus one row for each of the 20 answers.
    ASSERT_EQ(lines.size(), 21);
    EXPECT_EQ(lines.first(),
              "time,elapsed_ms,mode,setpoint,ID,station,valtage,ecurrent,temperature,rollspeed,"
              "signal,ovaltage,recode");
    // Starting below zero lets the first row's elapsed time, which is at least 0, pass the
    // ordering check.
    qint64 previousElapsed = -1;
    for (int row = 1; row < lines.size(); ++row) {
        SCOPED_TRACE(row);
        const QStringList fields = lines.at(row).split(QLatin1Char(','));
        // Thirteen fields, one per header column, so no value contains a comma.
        ASSERT_EQ(fields.size(), 13);
        EXPECT_TRUE(QDateTime::fromString(fields.at(0), Qt::ISODateWithMs).isValid())
            << fields.at(0).toStdString();
        const qint64 elapsed = fields.at(1).toLongLong();
        // Elapsed times may repeat but never go backwards from row to row.
        EXPECT_GE(elapsed, previousElapsed);
        previousElapsed = elapsed;
        // 1234: ecurrent 1234, rollspeed 308, temperature 39.
        EXPECT_EQ(fields.mid(2),
                  (QStringList{"current", "1234", "7", "1", "24000", "1234", "39", "308", "100", "0", "0"}));
    }
}

TEST(CliExchange, JsonLinesCarryEveryField)
{
    SimFixture sim;
    ASSERT_TRUE(sim.start({2})) << sim.errorString().toStdString();
    // With --json each answer is one JSON object on its own line; 800 in the speed loop gives
    // rollspeed 800, ecurrent 800 / 8 = 100 and temperature 35 + 800 % 10 = 35.
    const CliRun run = CliRunner::run({"exchange", "--port", sim.slavePath(), "--id", "2", "--speed", "800",
                                       "--every", "20", "--count", "3", "--json"});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const std::vector<QJsonObject> answers = run.outJsonLines();
    ASSERT_EQ(answers.size(), 3u);
    for (const QJsonObject &answer : answers) {
        EXPECT_EQ(answer.value("mode").toString(), "speed");
        EXPECT_EQ(answer.value("setpoint").toInt(), 800);
        EXPECT_EQ(answer.value("ID").toInt(), 2);
        EXPECT_EQ(answer.value("rollspeed").toInt(), 800);
        EXPECT_EQ(answer.value("ecurrent").toInt(), 100);
        EXPECT_EQ(answer.value("temperature").toInt(), 35);
    }
}

TEST(CliExchange, MissingAnswersAreExitCodeThree)
{
    SimFixture sim;
    ASSERT_TRUE(sim.start({1})) << sim.errorString().toStdString();
    // The second of three answers is lost; the run goes on and says so.
    sim.simulator().replyFaults().dropReplies = {2};
    const QString csvPath = sim.tempPath(QStringLiteral("run.csv"));
    const CliRun run =
        CliRunner::run({"exchange", "--port", sim.slavePath(), "--id", "1", "--current", "10", "--every",
                        "10", "--count", "3", "--timeout", "150", "--csv", csvPath});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 3);
    // Only the two answered exchanges are printed; the lost one leaves no line on standard output.
    EXPECT_EQ(run.outLines().size(), 2);
    EXPECT_TRUE(run.err.contains("no answer from device 0x01 to exchange 2 within 150 ms"))
        << run.err.toStdString();
    // The third exchange is still sent after the second went unanswered.
    EXPECT_EQ(sim.device(1).frameCount(0x2000), 3);

    // A silent device never answers, so the single exchange fails with 3 and nothing at all is
    // printed.
    sim.device(1).silent = true;
    const CliRun silent = CliRunner::run(
        {"exchange", "--port", sim.slavePath(), "--id", "1", "--current", "10", "--timeout", "100"});
    ASSERT_TRUE(silent.finished) << silent.err.toStdString();
    EXPECT_EQ(silent.exitCode, 3);
    EXPECT_TRUE(silent.out.isEmpty());
}

TEST(CliExchange, AnUnwritableCsvIsExitCodeFourBeforeAnythingIsSent)
{
    SimFixture sim;
    ASSERT_TRUE(sim.start({1})) << sim.errorString().toStdString();
    const CliRun run = CliRunner::run({"exchange", "--port", sim.slavePath(), "--id", "1", "--current", "10",
                                       "--csv", sim.tempPath(QStringLiteral("no/such/folder/run.csv"))});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 4);
    // No exchange frame was sent, so the CSV is checked before the port is used.
    EXPECT_EQ(sim.device(1).frameCount(0x2000), 0);
}

// An earlier CSV stays whole when the run brings nothing to write: the port does not open, or no
// answer comes. A run with answers replaces it with the new rows only.
TEST(CliExchange, AnEarlierCsvStaysWholeUntilThereIsARowToWrite)
{
    SimFixture sim;
    ASSERT_TRUE(sim.start({1})) << sim.errorString().toStdString();
    const QString csv = sim.tempPath(QStringLiteral("old.csv"));
    const QByteArray earlier = "time,elapsed_ms\nearlier,rows\n";
    QFile file(csv);
    // The file must be written whole, or the later comparisons would test a partial file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(earlier) == earlier.size());
    file.close();
    // Returns an empty array when the file cannot be opened, so a deleted CSV also fails the
    // equality checks.
    const auto contents = [&csv]() {
        QFile read(csv);
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    };

    // A port path that does not exist ends with 5.
    const CliRun noPort = CliRunner::run({"exchange", "--port", sim.tempPath(QStringLiteral("nonexistent")),
                                          "--id", "1", "--speed", "5", "--csv", csv});
    EXPECT_EQ(noPort.exitCode, 5) << noPort.err.toStdString();
    EXPECT_EQ(contents(), earlier);

    sim.device(1).silent = true;
    const CliRun silent = CliRunner::run({"exchange", "--port", sim.slavePath(), "--id", "1", "--speed", "5",
                                          "--timeout", "100", "--csv", csv});
    EXPECT_EQ(silent.exitCode, 3) << silent.err.toStdString();
    EXPECT_EQ(contents(), earlier);

    sim.device(1).silent = false;
    const CliRun answered =
        CliRunner::run({"exchange", "--port", sim.slavePath(), "--id", "1", "--speed", "5", "--csv", csv});
    EXPECT_EQ(answered.exitCode, 0) << answered.err.toStdString();
    // Trimmed first so the final newline adds no empty row; a single exchange gives the header and
    // one row.
    const QList<QByteArray> rows = contents().trimmed().split('\n');
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows.at(0).startsWith("time,elapsed_ms,mode"));
    // filter matches substrings, so any leftover file whose name contains old.csv would show up
    // here and fail the check.
    EXPECT_EQ(folderEntries(QFileInfo(csv).absolutePath()).filter(QStringLiteral("old.csv")),
              QStringList{QStringLiteral("old.csv")});
}

TEST(CliExchange, ACsvOntoItsOwnPortIsAUsageError)
{
    SimFixture sim;
    ASSERT_TRUE(sim.start({1})) << sim.errorString().toStdString();
    // The CSV path is the port itself, which the command refuses with exit code 2 before sending
    // an exchange frame.
    const CliRun run = CliRunner::run(
        {"exchange", "--port", sim.slavePath(), "--id", "1", "--speed", "5", "--csv", sim.slavePath()});
    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("is the input"))) << run.err.toStdString();
    EXPECT_EQ(sim.device(1).frameCount(0x2000), 0);
}
