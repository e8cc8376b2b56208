/*
 * Checks the tool's command-line contract from outside, as a separate process. Mistakes in
 * arguments give exit code 2, a complaint naming the option, and no standard output. Every help
 * text lists the exit codes, and --version and -V print the program name and build version for
 * both the tool and the simulator. The ports command lists extra ports named in ZOVIZ_EXTRA_PORTS
 * only when they exist. A missing or busy port gives exit code 5 with the advice that
 * PortOpenFailure::advice builds for that port.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "CliRunner.h"
#include "link/PortOpenFailure.h"
#include "link/SerialManager.h"
#include "support/OpenLine.h"
#include "support/SimFixture.h"

namespace {

struct UsageCase
{
    const char *name;
    QStringList arguments;
    // An empty string matches any complaint, because containing an empty string is always true.
    const char *mentioned; // the option the complaint names
};

// Returns an empty path if the file cannot be opened or fewer bytes are written than given. Empty
// contents are allowed and give an empty file.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &contents)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        return QString();
    return path;
}

} // namespace

TEST(CliUsage, EveryMistakeInTheCommandLineIsExitCodeTwo)
{
    const QString p = QStringLiteral("--port");
    // An existing path, so the "without port" and "empty port" cases differ only in the argument
    // under test.
    const QString port = QStringLiteral("/dev/null");
    const std::vector<UsageCase> cases = {
        {"no subcommand", {}, "subcommand"},
        {"unknown option", {"ports", "--frobnicate"}, "--frobnicate"},
        {"version without port", {"version"}, "--port"},
        {"version wait of zero", {"version", p, port, "--wait", "0"}, "--wait"},
        {"upgrade without file", {"upgrade", p, port, "--id", "1"}, "FILE"},
        {"upgrade without id", {"upgrade", p, port, "image.bin"}, "--id"},
        {"upgrade id 255", {"upgrade", p, port, "--id", "1,255", "image.bin"}, "255"},
        {"upgrade id twice", {"upgrade", p, port, "--id", "3,3", "image.bin"}, "--id"},
        {"upgrade negative resends",
         {"upgrade", p, port, "--id", "1", "--resends", "-1", "image.bin"},
         "--resends"},
        {"upgrade without port", {"upgrade", "--id", "1", "image.bin"}, "--port"},
        {"upgrade plan with a port", {"upgrade", "--plan", "plan.csv", p, port}, "--plan"},
        {"upgrade plan with a file", {"upgrade", "--plan", "plan.csv", "image.bin"}, "--plan"},
        // Two spellings of one port, as the system spells its ports.
        {"upgrade one port twice",
#ifdef Q_OS_WIN
         {"upgrade", p, "COM3", p, "\\\\.\\com3", "--id", "1", "image.bin"},
#else
         {"upgrade", p, "ttyS0", p, "/dev/ttyS0", "--id", "1", "image.bin"},
#endif
         "twice"},
        {"upgrade wait of zero", {"upgrade", p, port, "--id", "1", "--wait", "0", "image.bin"}, "--wait"},
        {"upgrade timeout of zero",
         {"upgrade", p, port, "--id", "1", "--timeout", "0", "image.bin"},
         "--timeout"},
        {"params without get or set", {"params", p, port, "--id", "1"}, ""},
        {"motor code not offered",
         {"params", "set", p, port, "--id", "1", "--motor-code", "1234"},
         "--motor-code"},
        {"motor id above 16", {"params", "set", p, port, "--id", "1", "--motor-id", "17"}, "--motor-id"},
        {"current limit above 32767",
         {"params", "set", p, port, "--id", "1", "--current-limit", "32768"},
         "--current-limit"},
        {"voltage limit negative",
         {"params", "set", p, port, "--id", "1", "--voltage-limit", "-1"},
         "--voltage-limit"},
        {"speed limit not a number",
         {"params", "set", p, port, "--id", "1", "--speed-limit", "fast"},
         "--speed-limit"},
        {"direction not a choice",
         {"params", "set", p, port, "--id", "1", "--direction", "left"},
         "--direction"},
        {"stall protection not a choice",
         {"params", "set", p, port, "--id", "1", "--stall-protection", "yes"},
         "--stall-protection"},
        {"exchange without set-point", {"exchange", p, port, "--id", "1"}, "--current"},
        {"exchange with both set-points",
         {"exchange", p, port, "--id", "1", "--current", "1", "--speed", "2"},
         "--speed"},
        {"speed above 32767", {"exchange", p, port, "--id", "1", "--speed", "40000"}, "--speed"},
        {"count without every",
         {"exchange", p, port, "--id", "1", "--current", "5", "--count", "3"},
         "--every"},
        {"enc without action", {"enc"}, ""},
        {"encrypt type 2", {"enc", "encrypt", "a.bin", "--type", "2"}, "--type"},
        {"selectors not a pair", {"enc", "encrypt", "a.bin", "--selectors", "7"}, "--selectors"},
        {"selector above a byte", {"enc", "encrypt", "a.bin", "--selectors", "1,256"}, "--selectors"},
        {"caller value above 32 bits",
         {"enc", "encrypt", "a.bin", "--caller-value", "0x100000000"},
         "--caller-value"},
        {"decrypt without output", {"enc", "decrypt", "a.enc"}, "OUT"},
        // An empty path names nothing; it is neither "not given" nor a file to look for.
        {"version on an empty port", {"version", p, ""}, "--port"},
        {"upgrade on an empty port", {"upgrade", p, "", "--id", "1", "image.bin"}, "--port"},
        {"upgrade of an empty image", {"upgrade", p, port, "--id", "1", ""}, "FILE"},
        {"upgrade with an empty report",
         {"upgrade", p, port, "--id", "1", "image.bin", "--report", ""},
         "--report"},
        {"upgrade with an empty plan", {"upgrade", "--plan", ""}, "--plan"},
        {"exchange with an empty CSV",
         {"exchange", p, port, "--id", "1", "--current", "5", "--csv", ""},
         "--csv"},
        {"params set from an empty path", {"params", "set", p, port, "--id", "1", "--from", ""}, "--from"},
        {"decrypt to an empty path", {"enc", "decrypt", "a.enc", ""}, "OUT"},
    };
    for (const UsageCase &usage : cases) {
        SCOPED_TRACE(usage.name);
        const CliRun run = CliRunner::run(usage.arguments);
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(usage.mentioned))) << run.err.toStdString();
        // Empty standard output shows each mistake is caught before anything is printed.
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
}

TEST(CliUsage, HelpOfEveryCommandListsTheExitCodesAndSucceeds)
{
    const std::vector<QStringList> commands = {
        {},
        {"ports"},
        {"version"},
        {"upgrade"},
        {"params", "get"},
        {"params", "set"},
        {"exchange"},
        {"enc", "info"},
        {"enc", "verify"},
        {"enc", "decrypt"},
        {"enc", "encrypt"},
    };
    for (const QStringList &command : commands) {
        SCOPED_TRACE(command.join(QLatin1Char(' ')).toStdString());
        const CliRun run = CliRunner::run(command + QStringList{QStringLiteral("--help")});
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, 0);
        // 129 to 143 are 128 plus the signal number: SIGHUP is 1, SIGINT 2, SIGPIPE 13 and SIGTERM
        // 15.
        for (const char *line :
             {"0  success", "1  the device refused, or the result failed", "2  usage error",
              "3  no answer (timeout)", "4  file or format error", "5  the port could not be opened",
              "129  stopped by SIGHUP", "130  stopped by SIGINT (Ctrl+C)", "141  stopped by SIGPIPE",
              "143  stopped by SIGTERM"})
            EXPECT_TRUE(run.out.contains(QLatin1String(line))) << line;
    }
}

// --version (and -V) is the program's name and the build's version on one line, before a
// subcommand or after one that has no --version of its own. The simulator's --version names a
// device's versions, so its own is -V alone.
TEST(CliUsage, VersionIsTheProgramsNameAndTheBuildsVersion)
{
    // ZOVIZ_PROJECT_VERSION is pasted in as a string literal next to the program name.
    const QString cli = QStringLiteral("zoviz-cli " ZOVIZ_PROJECT_VERSION);
    const QString sim = QStringLiteral("zoviz-sim " ZOVIZ_PROJECT_VERSION);
    const struct
    {
        QString program;
        QStringList arguments;
        QString line;
    } cases[] = {
        {CliRunner::programPath(), {"--version"}, cli},
        {CliRunner::programPath(), {"-V"}, cli},
        {CliRunner::programPath(), {"--verbose", "--version"}, cli},
        {CliRunner::programPath(), {"ports", "--version"}, cli},
        {SimFixture::programPath(), {"-V"}, sim},
        {SimFixture::programPath(), {"--devices", "1,2", "-V"}, sim},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(
            (QFileInfo(c.program).fileName() + QLatin1Char(' ') + c.arguments.join(u' ')).toStdString());
        QProcess process;
        process.start(c.program, c.arguments);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        // CRLF becomes LF, so Windows output compares equal to a single "\n".
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput())
                                .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        EXPECT_EQ(out, c.line + QLatin1Char('\n'));
        EXPECT_TRUE(process.readAllStandardError().isEmpty());
    }

    // The simulator's --version keeps its meaning: a device's versions, here not well-formed.
    QProcess process;
    // "1:x" is not a well-formed device version, so the simulator rejects it as a usage error,
    // exit code 2, and names --version on standard error.
    process.start(SimFixture::programPath(), {"--version", "1:x"});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(process.readAllStandardError().contains("--version"));
}

TEST(CliUsage, PortsListsTheExtraPortsThatExist)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString present = writeFile(dir, QStringLiteral("bridge"), QByteArray());
    ASSERT_FALSE(present.isEmpty());
    const QString missing = dir.filePath(QStringLiteral("gone"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lists a missing path before an existing one, separated by the system's list separator (':'
    // or ';'), so the check covers filtering rather than only the first entry.
    environment.insert(QStringLiteral("ZOVIZ_EXTRA_PORTS"), missing + QDir::listSeparator() + present);

    const CliRun text = CliRunner::run({QStringLiteral("ports")}, environment);
    ASSERT_TRUE(text.finished) << text.err.toStdString();
    EXPECT_EQ(text.exitCode, 0);
    // A text line is the port name, a tab, then its friendly name, and for an extra port both are
    // the path itself.
    EXPECT_TRUE(text.outLines().contains(present + QLatin1Char('\t') + present)) << text.out.toStdString();
    EXPECT_FALSE(text.out.contains(missing));

    const CliRun json = CliRunner::run({QStringLiteral("ports"), QStringLiteral("--json")}, environment);
    ASSERT_TRUE(json.finished) << json.err.toStdString();
    EXPECT_EQ(json.exitCode, 0);
    const QJsonDocument document = QJsonDocument::fromJson(json.out.toUtf8());
    ASSERT_TRUE(document.isArray()) << json.out.toStdString();
    int found = 0;
    for (const QJsonValue &entry : document.array()) {
        if (entry.toObject().value(QStringLiteral("portName")).toString() == present) {
            ++found;
            EXPECT_EQ(entry.toObject().value(QStringLiteral("friendlyName")).toString(), present);
        }
        EXPECT_NE(entry.toObject().value(QStringLiteral("portName")).toString(), missing);
    }
    // The JSON array holds the existing extra port exactly once and never the missing one.
    EXPECT_EQ(found, 1);
}

TEST(CliUsage, AMissingPortIsExitCodeFiveWithTheSystemsReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString image = writeFile(dir, QStringLiteral("image.bin"), QByteArray(300, 'x'));
    ASSERT_FALSE(image.isEmpty());
    // A path in an existing temp folder that names no file, so opening it fails with the system's
    // "not found" reason.
    const QString port = dir.filePath(QStringLiteral("no-such-port"));
    const QString p = QStringLiteral("--port");
    const std::vector<QStringList> commands = {
        {"version", p, port},
        {"upgrade", p, port, "--id", "1", image},
        {"params", "get", p, port, "--id", "1"},
        {"params",
         "set",
         p,
         port,
         "--id",
         "1",
         "--motor-code",
         "4816",
         "--motor-id",
         "1",
         "--current-limit",
         "1",
         "--voltage-limit",
         "2",
         "--speed-limit",
         "3",
         "--direction",
         "cw",
         "--stall-protection",
         "on"},
        {"exchange", p, port, "--id", "1", "--current", "10"},
    };
    for (const QStringList &command : commands) {
        SCOPED_TRACE(command.first().toStdString());
        const CliRun run = CliRunner::run(command);
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, 5);
        EXPECT_TRUE(run.err.contains(QStringLiteral("cannot open port %1: ").arg(port)))
            << run.err.toStdString();
#ifndef Q_OS_WIN // where the system's own words differ from one version to the next
        EXPECT_TRUE(run.err.contains(QLatin1String("No such file or directory"))) << run.err.toStdString();
#endif
        // The hint for a port that is gone must appear word for word, whichever command was run.
        EXPECT_TRUE(run.err.contains(PortOpenFailure::advice(PortOpenFailure::Gone, port)))
            << run.err.toStdString();
    }
}

// A port another program holds (this test, here, with a line of its own that claims nothing, as
// a program of another maker would) is named busy, with what to do, for a single port and for a
// station's line alike, and however the port is spelt (where there are links, the line's link and
// the device it leads to are one port). Ports held by zoviz-cli: cli_claim_test.
TEST(CliUsage, ABusyPortSaysSo)
{
    SimFixture sim;
    ASSERT_TRUE(sim.start({1}));
    // The test holds the port itself through openLine and keeps it open until it ends.
    const std::unique_ptr<Line> holder = openLine(sim.path());
    ASSERT_NE(holder, nullptr);
    QTemporaryDir dir;
    const QString image = writeFile(dir, QStringLiteral("image.bin"), QByteArray(300, 'x'));
    QStringList spellings{sim.path()};
    // On a system where the line is reached through a link, both the link and the device it leads
    // to are tried, and both must be reported as busy.
    if (sim.slavePath() != sim.path() && !sim.slavePath().isEmpty())
        spellings << sim.slavePath();
    for (const QString &port : spellings) {
        const QString advice = PortOpenFailure::advice(PortOpenFailure::Busy, port);
        const std::vector<QStringList> commands = {
            {"version", "--port", port},
            {"upgrade", "--port", port, "--id", "1", image},
        };
        for (const QStringList &command : commands) {
            SCOPED_TRACE((command.first() + QLatin1Char(' ') + port).toStdString());
            const CliRun run = CliRunner::run(command);
            ASSERT_TRUE(run.finished) << run.err.toStdString();
            EXPECT_EQ(run.exitCode, 5);
            EXPECT_TRUE(run.err.contains(QStringLiteral("Hint: ") + advice)) << run.err.toStdString();
        }
    }
    // No frame reached the simulator through the held port.
    EXPECT_EQ(sim.simulator().framesReceived(), 0);
    // The holder keeps its port.
    EXPECT_TRUE(holder->isOpen());
}
