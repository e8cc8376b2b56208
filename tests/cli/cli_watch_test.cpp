#include <gtest/gtest.h>

#include <array>
#include <memory>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "CliRunner.h"
#include "protocol/CommandCode.h"
#include "support/FileContents.h"
#include "support/PatternImage.h"
#include "support/SimFixture.h"

// Hands-free flashing end to end: the real zoviz-cli upgrade --watch, and simulated benches in this
// event loop on which the test plugs controllers in and pulls them out as a person at the bench
// would, each time the program has told the last result.
namespace {

constexpr uint32_t kOldApp = 0x02030001; // 2.3.0.1
constexpr uint32_t kNewApp = 0x02040000; // 2.4.0.0

std::array<uint8_t, 4> cpu(uint8_t line, uint8_t board)
{
    return {0xC0, 0xDE, line, board};
}

QString cpuText(uint8_t line, uint8_t board)
{
    return QStringLiteral("C0-DE-%1-%2")
        .arg(line, 2, 16, QLatin1Char('0'))
        .arg(board, 2, 16, QLatin1Char('0'))
        .toUpper();
}

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The program's standard output as it comes, line by line, while this event loop turns.
class LiveRun
{
public:
    explicit LiveRun(const QStringList &arguments) : m_process(CliRunner::start(arguments))
    {
        if (m_process)
            QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, [this] {
                while (m_process->canReadLine())
                    m_lines << QString::fromUtf8(m_process->readLine()).trimmed();
            });
    }

    bool started() const { return m_process != nullptr; }
    const QStringList &lines() const { return m_lines; }
    // Waits for a line that holds every one of texts.
    bool waitForLine(const QStringList &texts, int timeoutMs = 60000)
    {
        return SimFixture::waitUntil([&] { return hasLine(texts); }, timeoutMs);
    }
    bool hasLine(const QStringList &texts) const
    {
        for (const QString &line : m_lines) {
            bool all = true;
            for (const QString &text : texts)
                all = all && line.contains(text);
            if (all)
                return true;
        }
        return false;
    }
    CliRun finish()
    {
        CliRun run = CliRunner::finish(*m_process);
        run.out = m_lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + run.out;
        return run;
    }

private:
    std::unique_ptr<QProcess> m_process;
    QStringList m_lines;
};

class CliWatch : public ::testing::Test
{
protected:
    bool startLines()
    {
        if (!a.start({}) || !b.start({}))
            return false;
        imagePath = a.tempPath(QStringLiteral("motor.bin"));
        return writeFile(imagePath, image);
    }

    // A board that runs the old version and reports the new one once it took an image.
    SimDevice *plug(SimFixture &line, uint8_t lineByte, uint8_t board, uint32_t app = kOldApp,
                    std::optional<uint32_t> pullAfterChunk = std::nullopt)
    {
        DeviceSimulator::Plug plug;
        plug.id = 1;
        plug.cpuId = cpu(lineByte, board);
        plug.appVersion = app;
        plug.flashedAppVersion = kNewApp;
        plug.bootMs = 100;
        plug.pullAfterChunk = pullAfterChunk;
        plug.replugAfterMs = pullAfterChunk ? 1500 : -1;
        QString error;
        SimDevice *device = line.simulator().plug(plug, &error);
        EXPECT_NE(device, nullptr) << error.toStdString();
        return device;
    }

    static bool pull(SimFixture &line)
    {
        QString error;
        const bool pulled = line.simulator().pull(1, MOTOR_DRIVER, &error);
        EXPECT_TRUE(pulled) << error.toStdString();
        return pulled;
    }

    QStringList watchArguments(const QStringList &more) const
    {
        return QStringList{"upgrade",       "--watch", "--port",       a.path(), "--port",    b.path(),
                           "--id",          "1",       "--timeout",    "300",    "--resends", "1",
                           "--watch-every", "200",     "--expect-app", "2.4.0.0"} +
               more + QStringList{imagePath};
    }

    SimFixture a;
    SimFixture b;
    const QByteArray image = patternImage(6000, 11);
    QString imagePath;
};

} // namespace

// Six controllers, three on each of two lines, one after another as a person plugs them: two run
// the new version already, one is pulled out in the middle of its flash and plugged back, one
// comes back after its flash.
TEST_F(CliWatch, FlashesEachControllerAsItIsPluggedInAndNoneTwice)
{
    ASSERT_TRUE(startLines());
    const QString reportPath = a.tempPath(QStringLiteral("box.json"));
    LiveRun run(watchArguments({"--report", reportPath, "--watch-count", "7"}));
    ASSERT_TRUE(run.started());

    SimDevice *a1 = plug(a, 0x0A, 1);
    SimDevice *b1 = plug(b, 0x0B, 1);
    ASSERT_TRUE(run.waitForLine({cpuText(0x0A, 1), "upgrade ok"}));
    pull(a);
    SimDevice *a2 = plug(a, 0x0A, 2, kNewApp);
    ASSERT_TRUE(run.waitForLine({cpuText(0x0B, 1), "upgrade ok"}));
    pull(b);
    SimDevice *b2 = plug(b, 0x0B, 2, kNewApp);
    ASSERT_TRUE(run.waitForLine({cpuText(0x0A, 2), "runs 2.4.0.0 already; not flashed"}));
    pull(a);

    // The first board comes back: it is asked, it answers, and it is left alone.
    ASSERT_EQ(plug(a, 0x0A, 1), a1);
    const int asked = a1->frameCount(VERSION_CHECK);
    ASSERT_TRUE(SimFixture::waitUntil([&] { return a1->frameCount(VERSION_CHECK) >= asked + 4; }));
    pull(a);
    // Pulled out after chunk 5 of its flash, and plugged back in 1.5 s later.
    SimDevice *a3 = plug(a, 0x0A, 3, kOldApp, 5);
    ASSERT_TRUE(run.waitForLine({cpuText(0x0B, 2), "runs 2.4.0.0 already; not flashed"}));
    pull(b);
    SimDevice *b3 = plug(b, 0x0B, 3);

    ASSERT_TRUE(run.waitForLine({cpuText(0x0A, 3), "upgrade failed"}));
    // Read while the run goes on: what was told is in the report.
    const QJsonObject during = readJson(reportPath);
    EXPECT_TRUE(during.value(QStringLiteral("running")).toBool())
        << QJsonDocument(during).toJson().toStdString();
    bool failureInReport = false;
    for (const QJsonValue &record : during.value(QStringLiteral("records")).toArray())
        failureInReport =
            failureInReport ||
            (record.toObject().value(QStringLiteral("cpuId")).toString() == cpuText(0x0A, 3) &&
             record.toObject().value(QStringLiteral("result")).toString() == QStringLiteral("no-answer"));
    EXPECT_TRUE(failureInReport) << QJsonDocument(during).toJson().toStdString();

    const CliRun done = run.finish();
    ASSERT_TRUE(done.finished) << done.err.toStdString();
    // Every result but one was ok or current: the failed flash decides the exit code.
    EXPECT_EQ(done.exitCode, 3) << done.out.toStdString() << done.err.toStdString();

    for (SimDevice *flashed : {a1, a3, b1, b3}) {
        EXPECT_EQ(flashed->storedImage(), image);
        EXPECT_EQ(flashed->storedCount(), 1);
    }
    EXPECT_EQ(a1->frameCount(UPGRADE_REQUEST), 1);
    EXPECT_EQ(a3->frameCount(UPGRADE_REQUEST), 2);
    EXPECT_EQ(a2->frameCount(UPGRADE_REQUEST) + a2->frameCount(UPGRADE_DATA), 0);
    EXPECT_EQ(b2->frameCount(UPGRADE_REQUEST) + b2->frameCount(UPGRADE_DATA), 0);

    // The report: every controller seen, each one's results together, in the order of its line.
    const QJsonObject report = readJson(reportPath);
    EXPECT_FALSE(report.value(QStringLiteral("running")).toBool(true));
    EXPECT_EQ(report.value(QStringLiteral("seen")).toInt(), 6);
    EXPECT_EQ(report.value(QStringLiteral("exitCode")).toInt(), 3);
    QStringList lineA;
    QStringList lineB;
    for (const QJsonValue &value : report.value(QStringLiteral("records")).toArray()) {
        const QJsonObject record = value.toObject();
        const QString entry = QStringLiteral("%1 %2 %3")
                                  .arg(record.value(QStringLiteral("cpuId")).toString(),
                                       record.value(QStringLiteral("result")).toString())
                                  .arg(record.value(QStringLiteral("attempt")).toInt());
        (record.value(QStringLiteral("port")).toString() == a.path() ? lineA : lineB) << entry;
    }
    EXPECT_EQ(lineA, (QStringList{cpuText(0x0A, 1) + " ok 1", cpuText(0x0A, 2) + " current 0",
                                  cpuText(0x0A, 3) + " no-answer 1", cpuText(0x0A, 3) + " ok 2"}));
    EXPECT_EQ(lineB, (QStringList{cpuText(0x0B, 1) + " ok 1", cpuText(0x0B, 2) + " current 0",
                                  cpuText(0x0B, 3) + " ok 1"}));
    EXPECT_TRUE(done.out.contains(QStringLiteral("CPU"))) << done.out.toStdString();
}

// A board that refuses every chunk keeps its line only 1 + --watch-retries times; another device
// type answering under the same ID on the other line is never taken for a controller.
TEST_F(CliWatch, AControllerThatAlwaysFailsIsLeftFailedWhileTheOtherLineGoesOn)
{
    ASSERT_TRUE(startLines());
    DeviceSimulator::Plug mainBoard;
    mainBoard.id = 1;
    mainBoard.type = 1;
    mainBoard.cpuId = cpu(0x01, 1);
    mainBoard.bootMs = 0;
    ASSERT_NE(b.simulator().plug(mainBoard), nullptr);

    LiveRun run(watchArguments({"--watch-count", "4", "--watch-retries", "1"}));
    ASSERT_TRUE(run.started());
    DeviceSimulator::Plug refusing;
    refusing.id = 1;
    refusing.cpuId = cpu(0x0A, 9);
    refusing.refuseChunks = true;
    SimDevice *stubborn = a.simulator().plug(refusing);
    ASSERT_NE(stubborn, nullptr);
    SimDevice *b1 = plug(b, 0x0B, 1);
    ASSERT_TRUE(run.waitForLine({cpuText(0x0A, 9), "(flash 2) upgrade failed"}));
    ASSERT_TRUE(run.waitForLine({cpuText(0x0B, 1), "upgrade ok"}));
    // Rounds go by and the refusing board is left alone; the other line takes its next one.
    const int asked = stubborn->frameCount(VERSION_CHECK);
    ASSERT_TRUE(SimFixture::waitUntil([&] { return stubborn->frameCount(VERSION_CHECK) >= asked + 5; }));
    pull(b);
    SimDevice *b2 = plug(b, 0x0B, 2);

    const CliRun done = run.finish();
    ASSERT_TRUE(done.finished) << done.err.toStdString();
    EXPECT_EQ(done.exitCode, 1) << done.out.toStdString() << done.err.toStdString();
    EXPECT_EQ(stubborn->frameCount(UPGRADE_REQUEST), 2);
    EXPECT_EQ(b1->storedImage(), image);
    EXPECT_EQ(b2->storedImage(), image);
    EXPECT_FALSE(done.out.contains(cpuText(0x01, 1))) << done.out.toStdString();
}

// What cannot be used is said in one line before anything is sent.
TEST_F(CliWatch, BadInputIsRefusedWithItsReasonAndNothingSent)
{
    ASSERT_TRUE(startLines());
    plug(a, 0x0A, 1);
    const QString missing = a.tempPath(QStringLiteral("no-such.bin"));
    struct Case
    {
        const char *what;
        QStringList arguments;
        int exitCode;
        QString says;
    } cases[] = {
        {"a line with no controllers",
         {"upgrade", "--watch", "--port", a.path(), imagePath},
         2,
         QStringLiteral("--id is required")},
        {"a port that cannot be opened",
         {"upgrade", "--watch", "--port", a.tempPath(QStringLiteral("no-such-port")), "--id", "1", imagePath},
         5,
         QStringLiteral("cannot open port")},
        {"the same port twice",
         {"upgrade", "--watch", "--port", a.path(), "--port", a.path(), "--id", "1", imagePath},
         2,
         QStringLiteral("listed twice")},
        {"an image that cannot be read",
         {"upgrade", "--watch", "--port", a.path(), "--id", "1", missing},
         4,
         QStringLiteral("no-such.bin")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun run = CliRunner::run(c.arguments, 30000);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
    }
    EXPECT_EQ(a.simulator().framesReceived(), 0);
}
