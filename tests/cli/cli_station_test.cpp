#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "CliRunner.h"
#include "firmware/AesCipher.h"
#include "firmware/EncFileFormat.h"
#include "support/PatternImage.h"
#include "support/SimFixture.h"

// Several lines at once: each a simulator of its own on its own pseudo-terminal, all in this
// test's event loop, and the real zoviz-cli flashing them.
namespace {

constexpr uint32_t kFlashedApp = 0x02040000; // 2.4.0.0

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

class CliStation : public ::testing::Test
{
protected:
    // A line of controllers 1 and 2 that report a new application version once flashed.
    bool startLine(SimFixture &line)
    {
        if (!line.start({1, 2}))
            return false;
        line.device(1).flashedAppVersion = kFlashedApp;
        line.device(2).flashedAppVersion = kFlashedApp;
        return true;
    }

    SimFixture a;
    SimFixture b;
    SimFixture c;
};

} // namespace

TEST_F(CliStation, ThreeLinesAtOnceARefusedEndAndALostLinkLeaveTheOthersFlashedAndReported)
{
    ASSERT_TRUE(startLine(a) && startLine(b) && startLine(c));
    const QByteArray image = patternImage(9000, 3);
    const QString imagePath = a.tempPath(QStringLiteral("motor.bin"));
    ASSERT_TRUE(writeFile(imagePath, image));
    b.device(2).refuseEnds = 1;
    // Line c goes away for good in the middle of its first controller's transfer.
    c.simulator().unplugAfterChunk(12, -1);
    const QString reportPath = a.tempPath(QStringLiteral("out.json"));

    const CliRun run =
        CliRunner::run({"upgrade", "--port", a.path(), "--port", b.path(), "--port", c.path(), "--id", "1,2",
                        imagePath, "--timeout", "300", "--report", reportPath, "--json"});
    ASSERT_TRUE(run.finished);
    // In plan order the first failure is line b's controller 2: its code wins over the lost line's.
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();

    EXPECT_EQ(a.device(1).storedImage(), image);
    EXPECT_EQ(a.device(2).storedImage(), image);
    EXPECT_EQ(b.device(1).storedImage(), image);
    EXPECT_EQ(b.device(2).storedCount(), 0);
    EXPECT_EQ(c.device(1).storedCount(), 0);
    EXPECT_EQ(c.device(2).frameCount(0x0081), 0);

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
    const QJsonObject report = readJson(reportPath);
    EXPECT_EQ(report.value("exitCode").toInt(), 1);
    EXPECT_EQ(report.value("succeeded").toInt(), 3);
    const QJsonArray records = report.value("records").toArray();
    ASSERT_EQ(records.size(), static_cast<int>(expected.size())) << run.out.toStdString();
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const Expected &want = expected[index];
        const QJsonObject record = records.at(static_cast<int>(index)).toObject();
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(want.port).arg(want.id).toStdString());
        EXPECT_EQ(record.value("port").toString(), want.port);
        EXPECT_EQ(record.value("id").toInt(), want.id);
        EXPECT_EQ(record.value("result").toString(), QLatin1String(want.result));
        EXPECT_TRUE(record.value("reason").toString().startsWith(QLatin1String(want.reason)))
            << record.value("reason").toString().toStdString();
        EXPECT_EQ(record.value("image").toString(), imagePath);
        EXPECT_EQ(record.value("imageMd5").toString(), md5Hex(image));
        EXPECT_EQ(record.value("size").toInt(), image.size());
        // Every controller answered the versions before its line started.
        EXPECT_EQ(record.value("appBefore").toString(), QStringLiteral("2.3.0.%1").arg(want.id));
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

TEST_F(CliStation, APlanGivesEachControllerItsOwnImageAndAPortThatWillNotOpenFailsOnlyItsOwn)
{
    ASSERT_TRUE(startLine(a) && startLine(b));
    const QByteArray first = patternImage(3000, 5);
    const QByteArray second = patternImage(4500, 9);
    ASSERT_TRUE(writeFile(a.tempPath(QStringLiteral("first.bin")), first));
    AesCipher cipher;
    QByteArray encrypted;
    ASSERT_TRUE(EncFileFormat::build(cipher, second, 0, 0, 0, 0, EncFileFormat::kTypeAes128Cbc, &encrypted));
    ASSERT_TRUE(writeFile(a.tempPath(QStringLiteral("second.enc")), encrypted));
    const QString missing = a.tempPath(QStringLiteral("no-such-line"));

    struct Plan
    {
        const char *name;
        QByteArray text;
    };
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
        const int storedBefore = a.device(1).storedCount();

        const CliRun run = CliRunner::run({"upgrade", "--plan", planPath});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 5) << run.out.toStdString() << run.err.toStdString();
        EXPECT_EQ(a.device(1).storedCount(), storedBefore + 1);
        EXPECT_EQ(a.device(1).storedImage(), first);
        EXPECT_EQ(a.device(2).storedImage(), second);
        EXPECT_EQ(b.device(2).storedImage(), first);
        EXPECT_EQ(b.device(1).frameCount(0x0081), 0);
        EXPECT_TRUE(run.err.contains(QStringLiteral("cannot open port %1: ").arg(missing)))
            << run.err.toStdString();
        // The summary table: one row per controller, in plan order, the failed one with its reason.
        const QStringList lines = run.outLines();
        const int header =
            static_cast<int>(lines.indexOf(QRegularExpression(QStringLiteral("port +ID +result.*"))));
        ASSERT_GE(header, 0) << run.out.toStdString();
        ASSERT_EQ(lines.size(), header + 5) << run.out.toStdString();
        EXPECT_TRUE(lines.at(header + 1).startsWith(a.path())) << lines.at(header + 1).toStdString();
        EXPECT_TRUE(lines.at(header + 1).contains(QLatin1String(" -> 2.4.0.0")));
        EXPECT_TRUE(lines.at(header + 3).startsWith(b.path()));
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
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_TRUE(run.err.contains(QLatin1String("broken.enc: "))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String("ENC file verify error!"))) << run.err.toStdString();
    EXPECT_EQ(a.simulator().framesReceived(), 0);
    EXPECT_EQ(b.simulator().framesReceived(), 0);
    EXPECT_FALSE(QFile::exists(reportPath));
}

TEST_F(CliStation, APlanOrReportThatCannotBeUsedIsExitCodeFourBeforeAnythingIsSent)
{
    ASSERT_TRUE(startLine(a));
    ASSERT_TRUE(writeFile(a.tempPath(QStringLiteral("good.bin")), patternImage(2000, 1)));
    const QString good = a.tempPath(QStringLiteral("good.csv"));
    ASSERT_TRUE(writeFile(good, QStringLiteral("%1,1,good.bin\n").arg(a.path()).toUtf8()));
    const QString twice = a.tempPath(QStringLiteral("twice.csv"));
    ASSERT_TRUE(writeFile(twice, QStringLiteral("%1,1,good.bin\n%1,0x01,good.bin\n").arg(a.path()).toUtf8()));
    const QString broken = a.tempPath(QStringLiteral("broken.csv"));
    ASSERT_TRUE(writeFile(broken, QStringLiteral("%1,1,good.bin\n%1;2;good.bin\n").arg(a.path()).toUtf8()));
    const QString missingImage = a.tempPath(QStringLiteral("missing-image.csv"));
    ASSERT_TRUE(writeFile(missingImage, QStringLiteral("%1,1,absent.bin\n").arg(a.path()).toUtf8()));

    struct Case
    {
        const char *name;
        QStringList arguments;
        const char *error;
    };
    const std::vector<Case> cases = {
        {"no such plan", {"--plan", a.tempPath(QStringLiteral("absent.csv"))}, "absent.csv: "},
        {"a folder for a plan", {"--plan", a.tempPath(QString())}, "is a folder"},
        {"a line that is not port,id,image", {"--plan", broken}, "line 2: expected port,id,image"},
        {"a controller twice", {"--plan", twice}, "is listed twice"},
        {"an image that is not there", {"--plan", missingImage}, "absent.bin: "},
        {"a report into a folder", {"--plan", good, "--report", a.tempPath(QString())}, ""},
        {"a report in no folder",
         {"--plan", good, "--report", a.tempPath(QStringLiteral("no/such/out.json"))},
         "out.json: "},
    };
    for (const Case &bad : cases) {
        SCOPED_TRACE(bad.name);
        const CliRun run = CliRunner::run(QStringList{"upgrade"} + bad.arguments);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 4) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(bad.error))) << run.err.toStdString();
        EXPECT_EQ(a.simulator().framesReceived(), 0);
    }
}
