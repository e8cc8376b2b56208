/*
 * Runs the command-line tool's version command against simulated devices on a serial line and
 * checks what it prints and returns. Each test starts a SimFixture with the device IDs it needs,
 * may change what one device reports, and then runs the tool through CliRunner::run on the
 * fixture's slave path. Afterwards it checks the exit code, the plain or JSON output, and how many
 * frames of a given code each device received. The tests cover a normal answer, the JSON array,
 * the exit code when every device stays quiet, and a port given as a relative path.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "CliRunner.h"
#include "support/CurrentFolder.h"
#include "support/SimFixture.h"

// The simulator's devices report loader 1.0.0.N, app 2.3.0.N and CPU ID C0-DE-00-N unless told
// otherwise; the lines below are the window's template filled by hand.

TEST(CliVersion, PrintsOneWindowLinePerAnsweringDevice)
{
    SimFixture sim;
    // Two devices answer on the line, with IDs 1 and 0x1A; on failure, errorString tells why the
    // fixture could not start.
    ASSERT_TRUE(sim.start({1, 0x1A})) << sim.errorString().toStdString();
    // The documented example: loader bytes 3..0 = 0A 00 FF 05 show as 10.0.255.5.
    sim.device(0x1A).version.loaderVersion = 0x0A00FF05u;
    // As the expected line shows, each byte from the top down prints as one decimal part, so
    // 0x01020304 reads 1.2.3.4.
    sim.device(0x1A).version.appVersion = 0x01020304u;
    // The CPU ID bytes print in order as upper-case hex pairs joined by dashes: AA-BB-CC-DD.
    sim.device(0x1A).version.cpuId = {0xAA, 0xBB, 0xCC, 0xDD};

    const CliRun run = CliRunner::run({"version", "--port", sim.slavePath()});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Lines come in ID order, with the ID as two lower-case hex digits (0x1a), and device 1 keeps
    // its default answer.
    const QStringList expected = {
        "Device [id: 0x01] info, Loader: 1.0.0.1        App: 2.3.0.1        CpuID: C0-DE-00-01",
        "Device [id: 0x1a] info, Loader: 10.0.255.5        App: 1.2.3.4        CpuID: AA-BB-CC-DD",
    };
    // The whole output is compared, so any extra or reordered line fails the test.
    EXPECT_EQ(run.outLines(), expected);
    // Device 1 heard exactly one frame of this code, so one query reaches every device rather than
    // one per device.
    EXPECT_EQ(sim.device(1).frameCount(0x0080), 1);
}

TEST(CliVersion, JsonArrayHoldsEachAnswer)
{
    SimFixture sim;
    ASSERT_TRUE(sim.start({3, 4})) << sim.errorString().toStdString();
    const CliRun run = CliRunner::run({"version", "--port", sim.slavePath(), "--json", "--wait", "300"});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonDocument document = QJsonDocument::fromJson(run.out.toUtf8());
    ASSERT_TRUE(document.isArray()) << run.out.toStdString();
    const QJsonArray answers = document.array();
    // One element per answering device, in ID order, as the loop below relies on.
    ASSERT_EQ(answers.size(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject answer = answers.at(i).toObject();
        const int id = 3 + i;
        EXPECT_EQ(answer.value("id").toInt(), id);
        EXPECT_EQ(answer.value("loader").toString(), QStringLiteral("1.0.0.%1").arg(id));
        EXPECT_EQ(answer.value("app").toString(), QStringLiteral("2.3.0.%1").arg(id));
        // The "0%1" pattern only holds for single-digit IDs such as 3 and 4.
        EXPECT_EQ(answer.value("cpuId").toString(), QStringLiteral("C0-DE-00-0%1").arg(id));
        EXPECT_TRUE(
            answer.value("text").toString().startsWith(QStringLiteral("Device [id: 0x0%1] info").arg(id)));
    }
}

TEST(CliVersion, NoAnswerIsExitCodeThree)
{
    SimFixture sim;
    ASSERT_TRUE(sim.start({1})) << sim.errorString().toStdString();
    // The device still receives frames but never answers them.
    sim.device(1).silent = true;
    const CliRun run = CliRunner::run({"version", "--port", sim.slavePath(), "--wait", "200"});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    // With no answer the tool fails with code 3 and prints nothing on standard output; the error
    // text repeats the --wait value in milliseconds.
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains("no device answered the version query within 200 ms"))
        << run.err.toStdString();
    // The query did go out: the device heard it and kept quiet.
    EXPECT_EQ(sim.device(1).frameCount(0x0080), 1);
}

// A relative path with a slash is a path from the folder the tool runs in.
TEST(CliVersion, RelativePortPathWithASlash)
{
    SimFixture sim;
    ASSERT_TRUE(sim.start({1})) << sim.errorString().toStdString();
    QTemporaryDir work;
    ASSERT_TRUE(QDir(work.path()).mkpath("cw"));
    // cw/line is a link to the slave path, inside a folder that QTemporaryDir removes at the end
    // of the test.
    ASSERT_TRUE(QFile::link(sim.slavePath(), work.filePath("cw/line")));
    CliRun run;
    {
        // The braces end inWork before the checks, so the folder change covers only the run.
        CurrentFolder inWork(work.path()); // the tool inherits this folder
        run = CliRunner::run({"version", "--port", "cw/line"});
    }
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // One device is on the line, so there is one line of output.
    EXPECT_EQ(run.outLines().size(), 1);
    EXPECT_EQ(sim.device(1).frameCount(0x0080), 1);
}
