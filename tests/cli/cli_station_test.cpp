/*
 * Drives the real command-line tool against simulated controller lines, where each SimFixture is
 * one line on its own pseudo-terminal, and checks what each simulated device stored, the exit
 * code, the JSON report and what went to standard output and standard error. Each test starts the
 * lines it needs, writes images and plans into the first line's temporary folder and runs the tool
 * once or more through CliRunner. The simulated devices keep their state between runs within a
 * test, so later runs see what earlier ones flashed. Faults are set on the fixtures before the
 * run: a refused end, an unplugged port, a wrong reported version, damaged or unusable files.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "CliRunner.h"
#include "firmware/AesCipher.h"
#include "firmware/EncFileFormat.h"
#include "support/FileContents.h"
#include "support/PatternImage.h"
#include "support/SimFixture.h"

// Several lines at once: each a simulator of its own on its own pseudo-terminal, all in this
// test's event loop, and the real zoviz-cli flashing them.
namespace {

// The version the simulated controllers report after a flash once startLine or a test sets it; the
// tests compare report and table text against its dotted form.
constexpr uint32_t kFlashedApp = 0x02040000; // 2.4.0.0

// Returns an empty object both when the file cannot be opened and when its text is not a JSON
// object. A missing report therefore shows up as an empty "records" array and fails the size
// assertion, not as a crash.
QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// QByteArray::toHex gives lowercase digits, so this matches the report's imageMd5 only if the tool
// also writes lowercase hex.
QString md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Holds three independent lines. Each test starts only those it uses, and all temporary files are
// placed under line a's temporary folder, even those meant for lines b and c.
class CliStation : public ::testing::Test
{
protected:
    // A line of controllers 1 and 2 that report a new application version once flashed.
    bool startLine(SimFixture &line)
    {
        // A line that fails to start returns false at once, so callers can chain lines with &&
        // inside ASSERT_TRUE and stop at the first failure.
        if (!line.start({1, 2}))
            return false;
        // Without these two settings a flashed controller keeps reporting its old version, as the
        // wrong-version case in the expected-version test shows.
        line.device(1).flashedAppVersion = kFlashedApp;
        line.device(2).flashedAppVersion = kFlashedApp;
        return true;
    }

    // Fixture members are rebuilt for every test, so no device state carries over from one test to
    // the next.
    SimFixture a;
    SimFixture b;
    SimFixture c;
};

} // namespace

TEST_F(CliStation, ThreeLinesAtOnceARefusedEndAndALostLinkLeaveTheOthersFlashedAndReported)
{
    // Every line has controllers 1 and 2, and "--id 1,2" below applies to each port, which makes
    // six records in plan order: a1, a2, b1, b2, c1, c2.
    ASSERT_TRUE(startLine(a) && startLine(b) && startLine(c));
    const QByteArray image = patternImage(9000, 3);
    const QString imagePath = a.tempPath(QStringLiteral("motor.bin"));
    ASSERT_TRUE(writeFile(imagePath, image));
    // Only b's controller 2 refuses; the expected reason "end refused (recode 1)" carries this
    // value.
    b.device(2).refuseEnds = 1;
    // Line c goes away in the middle of its first controller's transfer; with no wait for the
    // port, its coming back a moment later changes nothing.
    c.simulator().unplugAfterChunk(12, 300);
    const QString reportPath = a.tempPath(QStringLiteral("out.json"));

    // "--port-wait 0" turns off the wait for a lost port, so line c fails at once. "--json" makes
    // each record also go to standard output as one JSON line.
    const CliRun run =
        CliRunner::run({"upgrade", "--port", a.path(), "--port", b.path(), "--port", c.path(), "--id", "1,2",
                        imagePath, "--timeout", "300", "--report", reportPath, "--json", "--port-wait", "0"});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    // In plan order the first failure is line b's controller 2: its code wins over the lost line's.
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();

    EXPECT_EQ(a.device(1).storedImage(), image);
    EXPECT_EQ(a.device(2).storedImage(), image);
    EXPECT_EQ(b.device(1).storedImage(), image);
    EXPECT_EQ(b.device(2).storedCount(), 0);
    EXPECT_EQ(c.device(1).storedCount(), 0);
    // c's second controller never received a single 0x0081 frame, because its line stopped after
    // controller 1 was lost.
    EXPECT_EQ(c.device(2).frameCount(0x0081), 0);

    // One row per expected record. appAfter is Null for every controller that did not finish, so
    // the report must hold a JSON null there, not a missing key or an empty string.
    struct Expected
    {
        QString port;
        int id;
        const char *result;
        const char *reason;
        QJsonValue appAfter;
    };
    const QString flashed = QStringLiteral("2.4.0.0");
    const std::vector<Expected> expected = {
        {a.path(), 1, "ok", "", flashed},
        {a.path(), 2, "ok", "", flashed},
        {b.path(), 1, "ok", "", flashed},
        {b.path(), 2, "refused", "end refused (recode 1)", QJsonValue::Null},
        {c.path(), 1, "port-lost", "the port was lost during chunk", QJsonValue::Null},
        {c.path(), 2, "not-tried", "not tried: the port", QJsonValue::Null},
    };
    // The report holds the run's exit code and the count of "ok" records: a1, a2 and b1 make 3.
    const QJsonObject report = readJson(reportPath);
    EXPECT_EQ(report.value("exitCode").toInt(), 1);
    EXPECT_EQ(report.value("succeeded").toInt(), 3);
    const QJsonArray records = report.value("records").toArray();
    ASSERT_EQ(records.size(), static_cast<int>(expected.size())) << run.out.toStdString();
    // Report records come in plan order, so index i of expected matches index i of records.
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const Expected &want = expected[index];
        const QJsonObject record = records.at(static_cast<int>(index)).toObject();
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(want.port).arg(want.id).toStdString());
        EXPECT_EQ(record.value("port").toString(), want.port);
        EXPECT_EQ(record.value("id").toInt(), want.id);
        EXPECT_EQ(record.value("result").toString(), QLatin1String(want.result));
        // Only the start of the reason is compared, because the tool may add details after it such
        // as a chunk number or a wait time.
        EXPECT_TRUE(record.value("reason").toString().startsWith(QLatin1String(want.reason)))
            << record.value("reason").toString().toStdString();
        EXPECT_EQ(record.value("image").toString(), imagePath);
        EXPECT_EQ(record.value("imageMd5").toString(), md5Hex(image));
        EXPECT_EQ(record.value("size").toInt(), image.size());
        // Every controller answered the versions before its line started.
        EXPECT_EQ(record.value("appBefore").toString(), QStringLiteral("2.3.0.%1").arg(want.id));
        // Compared as QJsonValue, so Null only matches an explicit null in the report.
        EXPECT_EQ(record.value("appAfter"), want.appAfter);
    }
    // The records that went out on standard output are the report's, in the order they finished.
    const std::vector<QJsonObject> printed = run.outJsonLines();
    ASSERT_EQ(printed.size(), expected.size()) << run.out.toStdString();
    for (const QJsonObject &line : printed) {
        const auto same = std::find_if(records.begin(), records.end(), [&line](const QJsonValue &record) {
            return record.toObject().value("port") == line.value("port") &&
                   record.toObject().value("id") == line.value("id");
        });
        ASSERT_NE(same, records.end());
        EXPECT_EQ(same->toObject(), line);
    }
}

// A cable knocked out and plugged back within the wait costs its controller a restart from chunk
// 0; one that stays out fails its own line only, after the wait.
TEST_F(CliStation, ALostLineWaitsForItsPortAndOnlyALineThatStaysLostFails)
{
    // Same six controllers as in the first test, but "--port-wait 3" lets a lost port come back
    // within three seconds.
    ASSERT_TRUE(startLine(a) && startLine(b) && startLine(c));
    const QByteArray image = patternImage(9000, 4);
    const QString imagePath = a.tempPath(QStringLiteral("motor.bin"));
    ASSERT_TRUE(writeFile(imagePath, image));
    // Line a's port returns after 600, well inside the three-second wait, so its controller
    // restarts the transfer from chunk 0.
    a.simulator().unplugAfterChunk(12, 600);
    // -1 keeps line c's port away for good, so it fails only after the full three-second wait.
    c.simulator().unplugAfterChunk(12, -1);
    const QString reportPath = a.tempPath(QStringLiteral("out.json"));

    const CliRun run =
        CliRunner::run({"upgrade", "--port", a.path(), "--port", b.path(), "--port", c.path(), "--id", "1,2",
                        imagePath, "--timeout", "300", "--report", reportPath, "--port-wait", "3"});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    // The lost port decides the exit code here: 5, while the other lines still finish and are
    // recorded as ok.
    EXPECT_EQ(run.exitCode, 5) << run.out.toStdString() << run.err.toStdString();

    for (SimFixture *line : {&a, &b}) {
        EXPECT_EQ(line->device(1).storedImage(), image);
        EXPECT_EQ(line->device(2).storedImage(), image);
    }
    // The lost controller heard a second request and every chunk again from the start.
    EXPECT_EQ(a.device(1).frameCount(0x0081), 2);
    // Controller 2 on line a was not interrupted, so it received only one 0x0081 frame, against
    // the two of its restarted neighbour.
    EXPECT_EQ(a.device(2).frameCount(0x0081), 1);
    EXPECT_EQ(c.device(1).storedCount(), 0);
    EXPECT_EQ(c.device(2).frameCount(0x0081), 0);

    struct Expected
    {
        const char *result;
        int restarts;
        const char *reason;
    };
    // Index order is plan order: a1, a2, b1, b2, c1, c2. Only a1 counts a restart, and c1's reason
    // names chunk 12 and the 3 s wait.
    const Expected expected[] = {
        {"ok", 1, ""},
        {"ok", 0, ""},
        {"ok", 0, ""},
        {"ok", 0, ""},
        {"port-lost", 0, "the port was lost during chunk 12 and did not return within 3 s"},
        {"not-tried", 0, "not tried: the port"},
    };
    const QJsonArray records = readJson(reportPath).value("records").toArray();
    ASSERT_EQ(records.size(), 6) << run.out.toStdString();
    for (int index = 0; index < 6; ++index) {
        const QJsonObject record = records.at(index).toObject();
        SCOPED_TRACE(index);
        EXPECT_EQ(record.value("result").toString(), QLatin1String(expected[index].result));
        EXPECT_EQ(record.value("restarts").toInt(), expected[index].restarts);
        EXPECT_TRUE(record.value("reason").toString().startsWith(QLatin1String(expected[index].reason)))
            << record.value("reason").toString().toStdString();
    }
    // The not-tried controller's reason also names the wait, after the common prefix checked in
    // the loop.
    EXPECT_TRUE(records.at(5).toObject().value("reason").toString().contains("did not come back within 3 s"));
    // The operator is told of the wait and of the return.
    EXPECT_TRUE(
        run.errLines().contains(a.path() + ": the port was lost; waiting up to 3 s for it to come back"))
        << run.err.toStdString();
    EXPECT_TRUE(run.errLines().contains(a.path() + ": Device[id: 0x01] starts over from chunk 0"));
    // Without "--json" the human-readable output must still mention restarts, which here only a1
    // had.
    EXPECT_TRUE(run.out.contains(QRegularExpression("restarts")));
}

// With an expected version, a controller that runs it already is left alone, one that reports
// another after its upgrade fails; run again, the plan flashes only what is left.
TEST_F(CliStation, AnExpectedVersionIsAGateAndCurrentControllersAreNotFlashedAgain)
{
    // A single line with three controllers. Each one covers a different case of "--expect-app"
    // together with "--skip-current".
    ASSERT_TRUE(a.start({1, 2, 3}));
    // Controller 1 already runs the expected version, so it must be reported "current" and must
    // never get a 0x0081 frame.
    a.device(1).version.appVersion = kFlashedApp;
    a.device(2).flashedAppVersion = kFlashedApp;
    const QByteArray image = patternImage(2000, 6);
    const QString imagePath = a.tempPath(QStringLiteral("motor.bin"));
    ASSERT_TRUE(writeFile(imagePath, image));
    // The same argument list is used for both runs, so any difference between them comes only from
    // device state.
    const QStringList arguments = {"upgrade", "--port",       a.path(),  "--id",
                                   "1,2,3",   imagePath,      "--json",  "--wait",
                                   "500",     "--expect-app", "2.4.0.0", "--skip-current"};

    const CliRun first = CliRunner::run(arguments);
    ASSERT_TRUE(first.finished) << first.err.toStdString();
    // A single wrong-version record is enough for exit code 1, even though the other two
    // controllers passed.
    EXPECT_EQ(first.exitCode, 1) << first.err.toStdString();
    std::vector<QJsonObject> records = first.outJsonLines();
    ASSERT_EQ(records.size(), 3u) << first.out.toStdString();
    EXPECT_EQ(records[0].value("result").toString(), "current");
    EXPECT_EQ(records[1].value("result").toString(), "ok");
    // The reason gives the version read after the upgrade next to the expected one, so the
    // operator can see what the controller is actually running.
    EXPECT_EQ(records[2].value("result").toString(), "wrong-version");
    EXPECT_EQ(records[2].value("reason").toString(),
              "reports version 2.3.0.3 after its upgrade, expected 2.4.0.0");
    // The skip is decided from the version read before flashing, so controller 1 never saw a
    // 0x0081 frame.
    EXPECT_EQ(a.device(1).frameCount(0x0081), 0);
    EXPECT_EQ(a.device(2).storedImage(), image);
    // The controller took the image; it is the version that is wrong.
    EXPECT_EQ(a.device(3).storedImage(), image);

    // Only now does controller 3 take the new version, so on the second run it is the only one
    // that needs flashing.
    a.device(3).flashedAppVersion = kFlashedApp;
    const CliRun again = CliRunner::run(arguments);
    ASSERT_TRUE(again.finished) << again.err.toStdString();
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    records = again.outJsonLines();
    ASSERT_EQ(records.size(), 3u) << again.out.toStdString();
    EXPECT_EQ(records[0].value("result").toString(), "current");
    EXPECT_EQ(records[1].value("result").toString(), "current");
    EXPECT_EQ(records[2].value("result").toString(), "ok");
    // Frame counts add up over both runs: controller 2 keeps its one frame from the first run, now
    // that it is skipped as current.
    EXPECT_EQ(a.device(1).frameCount(0x0081), 0);
    EXPECT_EQ(a.device(2).frameCount(0x0081), 1);
    // Controller 3 got one frame in each run, 2 in total.
    EXPECT_EQ(a.device(3).frameCount(0x0081), 2);
}

TEST_F(CliStation, APlanGivesEachControllerItsOwnImageAndAPortThatWillNotOpenFailsOnlyItsOwn)
{
    // Line b is started but has no plan entry for controller 1; the test checks it is left
    // untouched.
    ASSERT_TRUE(startLine(a) && startLine(b));
    const QByteArray first = patternImage(3000, 5);
    const QByteArray second = patternImage(4500, 9);
    ASSERT_TRUE(writeFile(a.tempPath(QStringLiteral("first.bin")), first));
    AesCipher cipher;
    QByteArray encrypted;
    // The second image is wrapped as an encrypted ENC file. The device must still store the plain
    // bytes, so the tool decrypts it before sending.
    ASSERT_TRUE(EncFileFormat::build(cipher, second, 0, 0, 0, 0, EncFileFormat::kTypeAes128Cbc, &encrypted));
    ASSERT_TRUE(writeFile(a.tempPath(QStringLiteral("second.enc")), encrypted));
    // A path that exists as no device, so opening that port fails. The plan still lists it, to
    // show that the failure stays within its own line.
    const QString missing = a.tempPath(QStringLiteral("no-such-line"));

    struct Plan
    {
        const char *name;
        QByteArray text;
    };
    // Both plans describe the same four entries. The CSV one checks a header row, a comment line,
    // a blank line and a hex id. The JSON one checks an id given as a string and an absolute image
    // path. Relative image names match files written next to the plan.
    const std::vector<Plan> plans = {
        {"plan.csv", QStringLiteral("port,id,image\n"
                                    "# line a: two images\n"
                                    "%1,1,first.bin\n"
                                    "%1,2,second.enc\n"
                                    "\n"
                                    "%2,0x02,first.bin\n"
                                    "%3,1,first.bin\n")
                         .arg(a.path(), b.path(), missing)
                         .toUtf8()},
        {"plan.json", QStringLiteral(R"([{"port": "%1", "id": 1, "image": "first.bin"},
                                          {"port": "%1", "id": "2", "image": "second.enc"},
                                          {"port": "%2", "id": 2, "image": "%4"},
                                          {"port": "%3", "id": 1, "image": "first.bin"}])")
                          .arg(a.path(), b.path(), missing, a.tempPath(QStringLiteral("first.bin")))
                          .toUtf8()},
    };
    for (const Plan &plan : plans) {
        SCOPED_TRACE(plan.name);
        const QString planPath = a.tempPath(QLatin1String(plan.name));
        ASSERT_TRUE(writeFile(planPath, plan.text));
        // Device state persists between the two plan runs, so the check counts one new stored
        // image per run, not an absolute total.
        const int storedBefore = a.device(1).storedCount();

        const CliRun run = CliRunner::run({"upgrade", "--plan", planPath});
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        // The port that will not open gives exit 5, while the three reachable controllers are
        // still flashed.
        EXPECT_EQ(run.exitCode, 5) << run.out.toStdString() << run.err.toStdString();
        EXPECT_EQ(a.device(1).storedCount(), storedBefore + 1);
        EXPECT_EQ(a.device(1).storedImage(), first);
        EXPECT_EQ(a.device(2).storedImage(), second);
        EXPECT_EQ(b.device(2).storedImage(), first);
        EXPECT_EQ(b.device(1).frameCount(0x0081), 0);
        // The error text after "cannot open port <path>: " comes from the system; only the prefix
        // is checked here.
        EXPECT_TRUE(run.err.contains(QStringLiteral("cannot open port %1: ").arg(missing)))
            << run.err.toStdString();
        // The summary table: one row per controller, in plan order, the failed one with its reason.
        const QStringList lines = run.outLines();
        // The table is found by its header row, so anything printed before it has no effect. The
        // header must match "port", "ID", "result" separated by spaces.
        const int header =
            static_cast<int>(lines.indexOf(QRegularExpression(QStringLiteral("port +ID +result.*"))));
        ASSERT_GE(header, 0) << run.out.toStdString();
        // header + 5 means the header followed by exactly four rows, one per plan entry, with
        // nothing after them.
        ASSERT_EQ(lines.size(), header + 5) << run.out.toStdString();
        EXPECT_TRUE(lines.at(header + 1).startsWith(a.path())) << lines.at(header + 1).toStdString();
        // A successful row shows the version change, ending in the version reported after
        // flashing.
        EXPECT_TRUE(lines.at(header + 1).contains(QLatin1String(" -> 2.4.0.0")));
        EXPECT_TRUE(lines.at(header + 3).startsWith(b.path()));
        // The row for the port that will not open carries both the category and the system's error
        // text.
        EXPECT_TRUE(lines.at(header + 4).contains(QLatin1String("port error")));
        EXPECT_TRUE(lines.at(header + 4).contains(QLatin1String("No such file or directory")));
    }
}

TEST_F(CliStation, ABrokenImageInThePlanSendsNothingToAnyLine)
{
    ASSERT_TRUE(startLine(a) && startLine(b));
    ASSERT_TRUE(writeFile(a.tempPath(QStringLiteral("good.bin")), patternImage(2000, 1)));
    AesCipher cipher;
    QByteArray broken;
    ASSERT_TRUE(EncFileFormat::build(cipher, patternImage(2000, 2), 0, 0, 0, 0, EncFileFormat::kTypeAes128Cbc,
                                     &broken));
    // Flipping one bit after the header damages the encrypted payload while the header stays
    // readable. The damage is only caught by the file's own verification.
    broken[EncFileFormat::kHeaderLength + 7] =
        static_cast<char>(broken[EncFileFormat::kHeaderLength + 7] ^ 0x40);
    ASSERT_TRUE(writeFile(a.tempPath(QStringLiteral("broken.enc")), broken));
    const QString planPath = a.tempPath(QStringLiteral("plan.csv"));
    // The broken file comes last: nothing may have been sent before it was found out.
    ASSERT_TRUE(writeFile(
        planPath,
        QStringLiteral("%1,1,good.bin\n%2,1,good.bin\n%2,2,broken.enc\n").arg(a.path(), b.path()).toUtf8()));
    const QString reportPath = a.tempPath(QStringLiteral("report.json"));

    const CliRun run = CliRunner::run({"upgrade", "--plan", planPath, "--report", reportPath});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    // Exit 4 is for unusable input. All images are checked before any line starts, so not even
    // line a, whose entry comes first and is valid, receives a frame.
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_TRUE(run.err.contains(QLatin1String("broken.enc: "))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String("ENC file verify error!"))) << run.err.toStdString();
    EXPECT_EQ(a.simulator().framesReceived(), 0);
    EXPECT_EQ(b.simulator().framesReceived(), 0);
    // No report is written when the run stops before anything is sent.
    EXPECT_FALSE(QFile::exists(reportPath));
}

TEST_F(CliStation, AJsonPlanMayStartWithAByteOrderMark)
{
    ASSERT_TRUE(startLine(a));
    const QByteArray image = patternImage(1000, 4);
    ASSERT_TRUE(writeFile(a.tempPath(QStringLiteral("fw.bin")), image));
    const QString plan = a.tempPath(QStringLiteral("plan.json"));
    // The three bytes are the UTF-8 byte order mark. The plan is parsed as JSON because of its
    // .json name, and the mark must be skipped, not rejected.
    ASSERT_TRUE(writeFile(
        plan,
        "\xEF\xBB\xBF" +
            QStringLiteral("[{\"port\": \"%1\", \"id\": 2, \"image\": \"fw.bin\"}]").arg(a.path()).toUtf8()));
    const CliRun run = CliRunner::run({"upgrade", "--plan", plan});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(a.device(2).storedImage(), image);
}

// A report that leads to the plan, an image or a port would destroy it: refused before anything
// is read or sent, naming both.
TEST_F(CliStation, AReportOntoAnInputIsAUsageErrorAndTheInputIsKept)
{
    ASSERT_TRUE(startLine(a));
    const QByteArray image = patternImage(2000, 1);
    const QString fw = a.tempPath(QStringLiteral("fw.bin"));
    ASSERT_TRUE(writeFile(fw, image));
    const QString plan = a.tempPath(QStringLiteral("plan.csv"));
    const QByteArray planText = QStringLiteral("%1,1,fw.bin\n").arg(a.path()).toUtf8();
    ASSERT_TRUE(writeFile(plan, planText));
    // A symbolic link named like a report that points at the image the plan uses. The tool must
    // follow it to see that writing the report would overwrite that image.
    const QString imageLink = a.tempPath(QStringLiteral("report.json"));
    ASSERT_TRUE(QFile::link(fw, imageLink));
    // Each case gives the arguments, the report path to pass, and the input path the error message
    // must name. For the link, that is the target, not the link itself.
    const struct
    {
        const char *name;
        QStringList arguments;
        QString report;
        QString input;
    } cases[] = {
        {"the plan", {"--plan", plan}, plan, plan},
        {"the image of the command line", {"--port", a.path(), "--id", "1", fw}, fw, fw},
        {"a link to a plan's image", {"--plan", plan}, imageLink, fw},
        {"the port", {"--port", a.path(), "--id", "1", fw}, a.path(), a.path()},
    };
    // Every case must end with exit code 2, leave the image and the plan byte for byte unchanged,
    // and send no frame. So the check happens before any file is written or any port is used.
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        const CliRun run =
            CliRunner::run(QStringList{"upgrade"} + each.arguments + QStringList{"--report", each.report});
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("the output " + each.report + " is the input " + each.input))
            << run.err.toStdString();
        QFile kept(fw);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), image);
        QFile keptPlan(plan);
        ASSERT_TRUE(keptPlan.open(QIODevice::ReadOnly));
        EXPECT_EQ(keptPlan.readAll(), planText);
        // The simulator counts frames over the whole test, so zero here also proves that none of
        // the earlier cases sent anything.
        EXPECT_EQ(a.simulator().framesReceived(), 0);
    }
}

// A FIFO or a character device takes the report as it is; neither is replaced by a file.
TEST_F(CliStation, AReportOntoAFifoOrADeviceIsWrittenInPlace)
{
    ASSERT_TRUE(startLine(a));
    const QString fw = a.tempPath(QStringLiteral("fw.bin"));
    ASSERT_TRUE(writeFile(fw, patternImage(1000, 2)));
    const QString fifo = a.tempPath(QStringLiteral("report.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A device node of the test's own where it may make one: a fault then replaces only that.
    QString device = QStringLiteral("/dev/null");
    // Making a character device normally needs root. Without it, or if mknod fails, the test falls
    // back to /dev/null and checks only that it stays a character device.
    const QString ownNull = a.tempPath(QStringLiteral("null"));
    if (::geteuid() == 0 &&
        ::mknod(QFile::encodeName(ownNull).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        device = ownNull;

    // The read end is opened before the run. O_NONBLOCK keeps this open from waiting for a writer,
    // and because a reader exists, the tool's own open for writing can succeed.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const CliRun toFifo = CliRunner::run({"upgrade", "--port", a.path(), "--id", "1", fw, "--report", fifo});
    EXPECT_EQ(toFifo.exitCode, 0) << toFifo.err.toStdString();
    // The whole report has to fit in one read from the pipe. 65536 bytes leaves room for a
    // one-record report.
    QByteArray received(65536, '\0');
    const ssize_t got = ::read(reader, received.data(), received.size());
    ::close(reader);
    ASSERT_GT(got, 0);
    // The bytes read must parse as one complete JSON object with one success. This shows the
    // report went straight into the pipe and was not written somewhere else and renamed.
    EXPECT_EQ(QJsonDocument::fromJson(received.left(got)).object().value("succeeded").toInt(), 1);

    const CliRun toDevice =
        CliRunner::run({"upgrade", "--port", a.path(), "--id", "2", fw, "--report", device});
    EXPECT_EQ(toDevice.exitCode, 0) << toDevice.err.toStdString();

    // After both runs, the paths must still be a FIFO and a character device. A report written as
    // a new file and renamed over them would turn them into regular files.
    struct stat status = {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    ASSERT_EQ(::stat(QFile::encodeName(device).constData(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
}

// Lines need files (the port, its lock, the image's private copy). Where the limit of open files
// is too low, the soft limit is raised up to the hard one; where even that is too low, no line
// starts, and the user is told why and how many lines would fit.
// A path of a megabyte in a plan is not echoed whole: the message keeps its start and its end.
TEST_F(CliStation, AHugePathIsCutInTheMessage)
{
    ASSERT_TRUE(startLine(a));
    // The path is over a megabyte long: 1 << 20 'd' characters between "/nowhere/" and "/fw.bin".
    // The system rejects it with "File name too long" instead of "not found".
    const QString longPath =
        QStringLiteral("/nowhere/") + QString(1 << 20, QLatin1Char('d')) + QStringLiteral("/fw.bin");
    const QString plan = a.tempPath(QStringLiteral("long.csv"));
    ASSERT_TRUE(writeFile(plan, QStringLiteral("%1,1,%2\n").arg(a.path(), longPath).toUtf8()));
    const CliRun run = CliRunner::run({"upgrade", "--plan", plan});
    EXPECT_EQ(run.exitCode, 4);
    // Only one line on standard error is expected, and the failure prints only its first 300
    // characters, so a failing run does not flood the log with the megabyte path.
    ASSERT_EQ(run.errLines().size(), 1) << run.err.left(300).toStdString();
    const QString line = run.errLines().first();
    // The message must come out under 400 characters, yet keep the program's prefix, the start of
    // the path, its tail, the system error and the plan line number.
    EXPECT_LT(line.size(), 400) << line.left(300).toStdString();
    EXPECT_TRUE(line.startsWith("zoviz-cli: /nowhere/ddd")) << line.toStdString();
    EXPECT_TRUE(line.endsWith("ddd/fw.bin: File name too long (plan line 1)")) << line.toStdString();
    EXPECT_EQ(a.simulator().framesReceived(), 0);
}

TEST_F(CliStation, TooFewFileDescriptorsForTheLinesIsSaidBeforeAnyLineStarts)
{
    ASSERT_TRUE(startLine(a));
    ASSERT_TRUE(startLine(b));
    ASSERT_TRUE(startLine(c));
    const QString fw = a.tempPath(QStringLiteral("fw.bin"));
    ASSERT_TRUE(writeFile(fw, patternImage(1000, 3)));
    const QStringList arguments = {"upgrade", "--port", a.path(), "--port", b.path(),
                                   "--port",  c.path(), "--id",   "1",      fw};

    // Three lines under a limit of 16 open files. The tool must report its estimate and how many
    // lines would fit, exit with 5, and open no port.
    const CliRun tooFew = CliRunner::runWithOpenFileLimit(arguments, 16, 16);
    ASSERT_TRUE(tooFew.finished) << tooFew.err.toStdString();
    EXPECT_EQ(tooFew.exitCode, 5) << tooFew.err.toStdString();
    EXPECT_TRUE(tooFew.err.contains("out of file descriptors: 3 lines need about"))
        << tooFew.err.toStdString();
    EXPECT_TRUE(tooFew.err.contains("the limit allows 16 (ulimit -n), enough for"))
        << tooFew.err.toStdString();
    // A failure to raise the limit must not come out as a permission error. The message must speak
    // of the descriptor count.
    EXPECT_FALSE(tooFew.err.contains("Permission")) << tooFew.err.toStdString();
    for (SimFixture *line : {&a, &b, &c})
        EXPECT_EQ(line->simulator().framesReceived(), 0);

    // The only change from the failing run is the second limit, now 4096. With it, all three lines
    // get the image, consistent with the soft limit being raised up to the hard one.
    const CliRun raised = CliRunner::runWithOpenFileLimit(arguments, 16, 4096);
    EXPECT_EQ(raised.exitCode, 0) << raised.err.toStdString();
    for (SimFixture *line : {&a, &b, &c})
        EXPECT_EQ(line->device(1).storedImage(), patternImage(1000, 3));
}

TEST_F(CliStation, APlanOrReportThatCannotBeUsedIsExitCodeFourBeforeAnythingIsSent)
{
    ASSERT_TRUE(startLine(a));
    ASSERT_TRUE(writeFile(a.tempPath(QStringLiteral("good.bin")), patternImage(2000, 1)));
    const QString good = a.tempPath(QStringLiteral("good.csv"));
    ASSERT_TRUE(writeFile(good, QStringLiteral("%1,1,good.bin\n").arg(a.path()).toUtf8()));
    const QString twice = a.tempPath(QStringLiteral("twice.csv"));
    // The second row names the same controller again, with its id written in hex, so ids must be
    // compared as numbers to catch the duplicate.
    ASSERT_TRUE(writeFile(twice, QStringLiteral("%1,1,good.bin\n%1,0x01,good.bin\n").arg(a.path()).toUtf8()));
    const QString broken = a.tempPath(QStringLiteral("broken.csv"));
    ASSERT_TRUE(writeFile(broken, QStringLiteral("%1,1,good.bin\n%1;2;good.bin\n").arg(a.path()).toUtf8()));
    const QString missingImage = a.tempPath(QStringLiteral("missing-image.csv"));
    ASSERT_TRUE(writeFile(missingImage, QStringLiteral("%1,1,absent.bin\n").arg(a.path()).toUtf8()));
    // A damaged name would be cut by the system at the control character, and another file or
    // port taken.
    const QString nulInPort = a.tempPath(QStringLiteral("nul-in-port.csv"));
    ASSERT_TRUE(writeFile(nulInPort,
                          QByteArray("# plan\n") + a.path().toUtf8() + QByteArray("\0x,1,good.bin\n", 15)));
    const QString escapeInImage = a.tempPath(QStringLiteral("escape-in-image.json"));
    ASSERT_TRUE(writeFile(escapeInImage,
                          QStringLiteral("[{\"port\": \"%1\", \"id\": 1, \"image\": \"go\\u001bod.bin\"}]")
                              .arg(a.path())
                              .toUtf8()));
    const QString fifoPlan = a.tempPath(QStringLiteral("fifo.csv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoPlan).constData(), 0600), 0);
    // Sparse: a plan of this size costs no disk, and reading it whole would cost the memory.
    const QString hugePlan = a.tempPath(QStringLiteral("huge.csv"));
    {
        QFile huge(hugePlan);
        // Resizing without writing makes a sparse 5 GiB file, qint64(5) << 30 bytes. The tool must
        // refuse it by its size, over 16 MiB, without reading it.
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(5) << 30));
    }

    struct Case
    {
        const char *name;
        QStringList arguments;
        const char *error;
    };
    // Each case must fail with exit 4 and an error containing the given text. An empty text, as
    // for the report into a folder, accepts any message. Devices, FIFOs and folders are refused by
    // their file type before they are read.
    const std::vector<Case> cases = {
        {"no such plan", {"--plan", a.tempPath(QStringLiteral("absent.csv"))}, "absent.csv: "},
        {"a folder for a plan", {"--plan", a.tempPath(QString())}, "not a file (a folder)"},
        {"an endless device for a plan", {"--plan", "/dev/zero"}, "/dev/zero: not a file (a device)"},
        {"a FIFO for a plan", {"--plan", fifoPlan}, "not a file (a pipe)"},
        {"a plan of 5 GiB", {"--plan", hugePlan}, "huge.csv: too large (over 16 MiB)"},
        {"a NUL in a port", {"--plan", nulInPort}, "line 2: the port contains a control character"},
        {"an escape in an image path",
         {"--plan", escapeInImage},
         "entry 1: the image path contains a control character"},
        {"a line that is not port,id,image", {"--plan", broken}, "line 2: expected port,id,image"},
        {"a controller twice", {"--plan", twice}, "is listed twice"},
        {"an image that is not there", {"--plan", missingImage}, "absent.bin: "},
        {"a report into a folder", {"--plan", good, "--report", a.tempPath(QString())}, ""},
        {"a report in no folder",
         {"--plan", good, "--report", a.tempPath(QStringLiteral("no/such/out.json"))},
         "out.json: "},
    };
    // All cases run against the same line a, and each must leave its received-frame count at zero.
    for (const Case &bad : cases) {
        SCOPED_TRACE(bad.name);
        const CliRun run = CliRunner::run(QStringList{"upgrade"} + bad.arguments);
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, 4) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(bad.error))) << run.err.toStdString();
        // Because the count is cumulative, a frame sent by any earlier case would make every later
        // case fail here as well.
        EXPECT_EQ(a.simulator().framesReceived(), 0);
    }
}
