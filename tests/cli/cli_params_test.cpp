/*
 * Runs the params get and params set commands of zoviz-cli against a SimFixture line and compares
 * what the simulated controller holds with ParameterRecord values built from hex bytes. get prints
 * one record as a text line or as a JSON object; set takes the fields from options or from a JSON
 * file given by --from. When set is given only some fields, the controller's other values are
 * kept, while a set that names every field sends no query frame (0x2001) first. Unusable saved
 * records and unreadable paths end with exit code 4 and leave the controller unchanged, a silent
 * controller ends with 3 and a port that disappears ends with 5.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <sys/stat.h>

#include "CliRunner.h"
#include "protocol/payloads/ParameterRecord.h"
#include "support/FileContents.h"
#include "support/SimFixture.h"

namespace {

// Turns hex text into bytes and decodes them as a ParameterRecord; every hex string in these tests
// is ten bytes long.
ParameterRecord recordFromBytes(const QByteArray &hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    return ParameterRecord::decode(reinterpret_cast<const uint8_t *>(bytes.constData()));
}

} // namespace

TEST(CliParams, GetPrintsTheWindowsLine)
{
    SimFixture sim;
    ASSERT_TRUE(sim.start({4})) << sim.errorString().toStdString();
    // Bytes 10 27 read back as ecurrentlimit 0x2710, so each limit is a little-endian 16-bit
    // field, preceded by dt_code and ID and followed by the direction and protection bytes.
    sim.device(4).parameters = recordFromBytes("02051027E803D0070100");

    const CliRun run = CliRunner::run({"params", "get", "--port", sim.slavePath(), "--id", "4"});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.outLines(),
              QStringList{"parameter_check  dt_code:0x00000002 ID:0x00000005 ecurrentlimit:0x00002710 "
                          "valtagelimit:0x000003E8 rollspeedlimit:0x000007D0 rolldirection:0x00000001 "
                          "rollprotection:0x00000000"});
}

TEST(CliParams, SetFromOptionsWritesTheRecordTheWindowWould)
{
    SimFixture sim;
    ASSERT_TRUE(sim.start({1})) << sim.errorString().toStdString();
    const CliRun run = CliRunner::run({"params",
                                       "set",
                                       "--port",
                                       sim.slavePath(),
                                       "--id",
                                       "1",
                                       "--motor-code",
                                       "2712",
                                       "--motor-id",
                                       "2",
                                       "--current-limit",
                                       "100",
                                       "--voltage-limit",
                                       "200",
                                       "--speed-limit",
                                       "300",
                                       "--direction",
                                       "cw",
                                       "--stall-protection",
                                       "on"});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The answer to a set is one line echoing the dt_code that was sent, 1 for motor code 2712.
    EXPECT_EQ(run.outLines(), QStringList{"parameter_set  dt_code:0x00000001"});
    // The window's example: these choices send 01 02 64 00 C8 00 2C 01 01 01.
    EXPECT_EQ(sim.device(1).parameters, recordFromBytes("01026400C8002C010101"));
    // Every field was given, so the controller was not asked first.
    EXPECT_EQ(sim.device(1).frameCount(0x2001), 0);
}

TEST(CliParams, SetOfSomeFieldsKeepsTheControllersOtherValues)
{
    SimFixture sim;
    ASSERT_TRUE(sim.start({1})) << sim.errorString().toStdString();
    sim.device(1).parameters = recordFromBytes("02051027E803D0070100");
    const CliRun run = CliRunner::run({"params", "set", "--port", sim.slavePath(), "--id", "1",
                                       "--speed-limit", "300", "--stall-protection", "on"});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Only the speed limit (D0 07 becomes 2C 01, that is 300) and the last byte (00 becomes 01)
    // change; dt_code, ID, the other limits and the direction stay as they were on the controller.
    EXPECT_EQ(sim.device(1).parameters, recordFromBytes("02051027E8032C010101"));
}

TEST(CliParams, JsonFromOneControllerReproducesTheRecordOnAnother)
{
    SimFixture sim;
    // Two controllers on one line, so the record read from one can be written to the other.
    ASSERT_TRUE(sim.start({1, 2})) << sim.errorString().toStdString();
    sim.device(1).parameters = recordFromBytes("010C3412785634120100");
    // The two records must differ at the start, or the copy below would prove nothing.
    ASSERT_NE(sim.device(2).parameters, sim.device(1).parameters);

    const CliRun get = CliRunner::run({"params", "get", "--port", sim.slavePath(), "--id", "1", "--json"});
    ASSERT_TRUE(get.finished) << get.err.toStdString();
    ASSERT_EQ(get.exitCode, 0) << get.err.toStdString();
    // With --json the whole standard output is a single JSON object whose keys are the option
    // names of set.
    const QJsonObject saved = QJsonDocument::fromJson(get.out.toUtf8()).object();
    // dt_code 1 is reported as motor code 2712, and 0x0C as motor ID 12.
    EXPECT_EQ(saved.value("motor-code").toInt(), 2712);
    EXPECT_EQ(saved.value("motor-id").toInt(), 12);
    EXPECT_EQ(saved.value("current-limit").toInt(), 0x1234);
    EXPECT_EQ(saved.value("voltage-limit").toInt(), 0x5678);
    EXPECT_EQ(saved.value("speed-limit").toInt(), 0x1234);
    EXPECT_EQ(saved.value("direction").toString(), "cw");
    EXPECT_EQ(saved.value("stall-protection").toString(), "off");

    const QString path = sim.tempPath(QStringLiteral("record.json"));
    ASSERT_TRUE(writeFile(path, get.out.toUtf8()));
    const CliRun set =
        CliRunner::run({"params", "set", "--port", sim.slavePath(), "--id", "2", "--from", path});
    ASSERT_TRUE(set.finished) << set.err.toStdString();
    EXPECT_EQ(set.exitCode, 0) << set.err.toStdString();
    EXPECT_EQ(sim.device(2).parameters, sim.device(1).parameters);
    // The saved file names every field, so set writes it without asking controller 2 first.
    EXPECT_EQ(sim.device(2).frameCount(0x2001), 0);
}

TEST(CliParams, ASavedRecordThatCannotBeUsedIsExitCodeFour)
{
    SimFixture sim;
    ASSERT_TRUE(sim.start({1})) << sim.errorString().toStdString();
    const ParameterRecord before = sim.device(1).parameters;
    struct Case
    {
        const char *name;
        QByteArray contents;
        const char *complaint;
    };
    // Each case pairs file contents with a fragment expected on standard error; a limit out of
    // range and a fractional limit get the same message.
    const std::vector<Case> cases = {
        {"not JSON", "motor-code=4816", "not JSON"},
        {"a list", "[1, 2]", "expected one JSON object"},
        {"motor code not offered", R"({"motor-code": 1234})",
         "motor-code: expected 4816, 2712 or 1805, not 1234"},
        {"limit too large", R"({"current-limit": 40000})", "current-limit: expected a whole number"},
        {"limit not whole", R"({"speed-limit": 2.5})", "speed-limit: expected a whole number"},
        {"direction misspelt", R"({"direction": "CW"})", "direction: expected"},
        {"unknown field", R"({"current_limit": 5})", "current_limit: not a field"},
    };
    for (const Case &bad : cases) {
        SCOPED_TRACE(bad.name);
        // The same file is rewritten for each case, so one case's contents never leak into the
        // next.
        const QString path = sim.tempPath(QStringLiteral("bad.json"));
        ASSERT_TRUE(writeFile(path, bad.contents));
        const CliRun run =
            CliRunner::run({"params", "set", "--port", sim.slavePath(), "--id", "1", "--from", path});
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, 4);
        EXPECT_TRUE(run.err.contains(QLatin1String(bad.complaint))) << run.err.toStdString();
    }
    // What is not a regular file is not read at all: an endless device, a FIFO without a writer.
    const QString fifo = sim.tempPath(QStringLiteral("fifo.json"));
    // A FIFO with no writer, for the unreadable-path cases below.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct
    {
        QString path;
        const char *complaint;
    } unreadable[] = {
        {sim.tempPath("absent.json"), "absent.json: no such file"},
        {QStringLiteral("/dev/zero"), "/dev/zero: not a file (a device)"},
        {fifo, "fifo.json: not a file (a pipe)"},
    };
    for (const auto &each : unreadable) {
        SCOPED_TRACE(each.path.toStdString());
        const CliRun run =
            CliRunner::run({"params", "set", "--port", sim.slavePath(), "--id", "1", "--from", each.path});
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, 4);
        EXPECT_TRUE(run.err.contains(QLatin1String(each.complaint))) << run.err.toStdString();
    }
    // After every rejected file the controller still holds its original record.
    EXPECT_EQ(sim.device(1).parameters, before);
    EXPECT_EQ(sim.device(1).frameCount(0x2002), 0);
}

TEST(CliParams, ASilentControllerIsExitCodeThree)
{
    SimFixture sim;
    ASSERT_TRUE(sim.start({1, 2})) << sim.errorString().toStdString();
    // Device 1 still answers, so the silence is particular to controller 2 and not to the line.
    sim.device(2).silent = true;
    const CliRun get =
        CliRunner::run({"params", "get", "--port", sim.slavePath(), "--id", "2", "--timeout", "200"});
    ASSERT_TRUE(get.finished) << get.err.toStdString();
    EXPECT_EQ(get.exitCode, 3);
    // The message names the device and quotes the --timeout value.
    EXPECT_TRUE(get.err.contains("no answer from device 0x02 to the parameter query within 200 ms"))
        << get.err.toStdString();
}

// A port that goes away while the current record is asked for is said to be lost, not silent.
TEST(CliParams, APortLostWhileAskingIsSaidSo)
{
    SimFixture sim;
    // The simulator runs as its own process with device 1 silent, so the query that set sends
    // first can never be answered.
    ASSERT_TRUE(sim.startProcess({"--devices", "1", "--silent", "1"})) << sim.errorString().toStdString();
    // Half a second in, the simulator process is stopped while the command, allowed 5000 ms, is
    // still waiting.
    QTimer::singleShot(500, [&sim]() { sim.stopProcess(); });
    const CliRun set = CliRunner::run({"params", "set", "--port", sim.processPath(), "--id", "1",
                                       "--speed-limit", "100", "--timeout", "5000"});
    ASSERT_TRUE(set.finished) << set.err.toStdString();
    EXPECT_EQ(set.exitCode, 5) << set.err.toStdString();
    // The single line on standard error reports the lost port; no missing answer is reported as
    // well.
    EXPECT_EQ(set.errLines(), QStringList{"zoviz-cli: the port " + sim.processPath() + " was lost"});
}
