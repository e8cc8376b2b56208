/*
 * Runs FlashStation in its watch mode against SimFixture lines and checks what the simulated
 * controllers received and what records the station kept. The fixture builds a StationSetup with
 * one port per line, an image file in the first line's temp folder, short reply timeouts and a 100
 * ms watch period. prepare() must succeed before start(). The fixture counts recordFinished and
 * finished signals, and tests wait on those counters or on a device's version-query count. Each
 * test then stops the station, or lets it end by itself, and compares records in plan order,
 * stored images and UPGRADE_REQUEST counts.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "protocol/CommandCode.h"
#include "station/FlashStation.h"
#include "support/PatternImage.h"
#include "support/SimFixture.h"

// The hands-free station without a terminal, against controllers of the simulator in this event
// loop: every line open, a round of version queries every period, each controller flashed as the
// rule says.
namespace {

// Serves both as the station's expected app version and as the version simulated devices report,
// so a device showing it is left alone as current and one flashed with flashedAppVersion set to it
// passes the check after the flash.
constexpr uint32_t kNewApp = 0x02040000; // 2.4.0.0

// A short write counts as failure, so true means the file was opened and every byte of bytes was
// written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Yields an empty object when the file cannot be opened, and also when its content is not a JSON
// object, so callers then read defaults such as false for "running".
QJsonObject readReport(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

class HandsFree : public ::testing::Test
{
protected:
    // Ports follow the order of lines, and lines must not be empty because the image path is taken
    // from the first one; retries sets how many extra flashes a failing controller gets.
    StationSetup setupFor(const std::vector<SimFixture *> &lines, std::vector<int> ids, int retries = 1)
    {
        StationSetup setup;
        for (SimFixture *line : lines)
            setup.ports.push_back(line->path().toStdString());
        setup.ids = std::move(ids);
        setup.imagePath = lines.front()->tempPath(QStringLiteral("image.bin"));
        // EXPECT rather than ASSERT because this helper returns a value; a failed write is
        // reported and the setup is still returned.
        EXPECT_TRUE(writeFile(setup.imagePath, image));
        setup.line.replyTimeoutMs = 300;
        setup.line.maxResends = 1;
        setup.line.expectedApp = kNewApp;
        WatchSettings watch;
        watch.periodMs = 100;
        watch.retries = retries;
        // Tests that need it change fields afterwards through setup.watch->, for example results =
        // 1.
        setup.watch = watch;
        return setup;
    }

    // Starts the station and counts what it tells.
    void start(FlashStation &station)
    {
        // Connected before start() so no early signal is missed; results counts every record told,
        // whatever its arguments.
        QObject::connect(&station, &FlashStation::recordFinished, [this](int, int) { ++results; });
        QObject::connect(&station, &FlashStation::finished, [this] { ++finished; });
        station.start();
    }

    bool stopAndWait(FlashStation &station)
    {
        // This reason text reaches records that were never begun, as "not tried: stopped by the
        // test".
        station.stop(QStringLiteral("stopped by the test"));
        return SimFixture::waitUntil([this] { return finished > 0; });
    }

    // The device was asked n more version queries from now on: n more rounds went by on its line.
    static bool waitForRounds(const SimDevice &device, int rounds)
    {
        // Takes the count first so only later queries count: with 7 already asked and rounds 4 it
        // waits until 11.
        const int asked = device.frameCount(VERSION_CHECK);
        return SimFixture::waitUntil([&] { return device.frameCount(VERSION_CHECK) >= asked + rounds; });
    }

    // Every test writes this same image and compares what a device stored against it.
    const QByteArray image = patternImage(3000, 5);
    int results = 0;
    int finished = 0;
};

} // namespace

TEST_F(HandsFree, FlashesEachControllerOnceLeavesTheCurrentOneAloneAndKeepsTheReportAsItGoes)
{
    SimFixture line;
    ASSERT_TRUE(line.start({1, 2})) << line.errorString().toStdString();
    // Device 1 answers with an old version until it is flashed; device 2 already reports kNewApp
    // and so is current from the first round.
    line.device(1).flashedAppVersion = kNewApp;
    line.device(2).version.appVersion = kNewApp;
    StationSetup setup = setupFor({&line}, {1, 2});
    setup.reportPath = line.tempPath(QStringLiteral("report.json"));
    FlashStation station(setup);
    ASSERT_TRUE(station.prepare()) << station.problem().toStdString();

    // Each result is in the report by the time it is told.
    std::vector<int> recordsInReport;
    // Connected before start() adds the counting slot, so Qt calls this one first and reads the
    // report before results goes up.
    QObject::connect(&station, &FlashStation::recordFinished, [&](int, int) {
        const QJsonObject report = readReport(setup.reportPath);
        // Expected sizes are 1 then 2, showing each record is written to the report before its
        // signal is emitted.
        recordsInReport.push_back(report.value(QStringLiteral("records")).toArray().size());
        EXPECT_TRUE(report.value(QStringLiteral("running")).toBool());
    });
    start(station);
    ASSERT_TRUE(SimFixture::waitUntil([this] { return results == 2; }));
    // Rounds go on; the flashed controller now reports the new version and is left alone.
    ASSERT_TRUE(waitForRounds(line.device(1), 4));
    ASSERT_TRUE(stopAndWait(station));

    EXPECT_EQ(recordsInReport, (std::vector<int>{1, 2}));
    EXPECT_EQ(line.device(1).storedImage(), image);
    EXPECT_EQ(line.device(1).storedCount(), 1);
    EXPECT_EQ(line.device(1).frameCount(UPGRADE_REQUEST), 1);
    EXPECT_EQ(line.device(2).frameCount(UPGRADE_REQUEST), 0);

    const std::vector<FlashRecord> records = station.recordsInPlanOrder();
    ASSERT_EQ(records.size(), 2u);
    // The two results may arrive in either order here, so the records are picked by id.
    const FlashRecord *flashed = records[0].id == 1 ? &records[0] : &records[1];
    const FlashRecord *current = records[0].id == 1 ? &records[1] : &records[0];
    EXPECT_EQ(flashed->result, FlashRecord::Result::Ok) << flashed->reason.toStdString();
    EXPECT_EQ(flashed->attempt, 1);
    EXPECT_EQ(FlashRecord::cpuIdText(flashed->cpuId), QStringLiteral("C0-DE-00-01"));
    EXPECT_EQ(flashed->appAfter, kNewApp);
    EXPECT_EQ(current->result, FlashRecord::Result::Current);
    // Zero attempts because a current controller is never flashed.
    EXPECT_EQ(current->attempt, 0);

    QString problem;
    // The final report is written by the test after the stop, with the exit code derived from the
    // records.
    ASSERT_TRUE(station.writeReport(records, StationReport::exitCode(records), &problem))
        << problem.toStdString();
    const QJsonObject report = readReport(setup.reportPath);
    // The default of true makes a missing "running" key fail this check.
    EXPECT_FALSE(report.value(QStringLiteral("running")).toBool(true));
    EXPECT_EQ(report.value(QStringLiteral("seen")).toInt(), 2);
    EXPECT_EQ(
        report.value(QStringLiteral("records")).toArray().at(0).toObject().value(QStringLiteral("cpuId")),
        FlashRecord::cpuIdText(records[0].cpuId));
}

TEST_F(HandsFree, AControllerThatAlwaysFailsIsTriedOncePlusItsRetriesWhileTheOtherLineGoesOn)
{
    SimFixture failing;
    SimFixture good;
    ASSERT_TRUE(failing.start({1})) << failing.errorString().toStdString();
    ASSERT_TRUE(good.start({1})) << good.errorString().toStdString();
    // Far more refusals than the station will ever try, so every attempt on this line is refused.
    failing.device(1).refuseRequests = 1000;
    good.device(1).flashedAppVersion = kNewApp;
    // Two retries, so the failing controller gets 1 + 2 = 3 attempts.
    FlashStation station(setupFor({&failing, &good}, {1}, 2));
    ASSERT_TRUE(station.prepare()) << station.problem().toStdString();
    start(station);
    // Four results: three refusals on the failing line and one Ok on the good line.
    ASSERT_TRUE(SimFixture::waitUntil([this] { return results == 4; }));
    // Four more rounds on the failing line show that no fourth attempt follows.
    ASSERT_TRUE(waitForRounds(failing.device(1), 4));
    ASSERT_TRUE(stopAndWait(station));

    EXPECT_EQ(failing.device(1).frameCount(UPGRADE_REQUEST), 3);
    EXPECT_EQ(good.device(1).storedImage(), image);
    int refused = 0;
    // Records of the good line are skipped by port; the failing line's attempts must be numbered
    // 1, 2, 3 in plan order.
    for (const FlashRecord &record : station.recordsInPlanOrder()) {
        if (record.port != failing.path())
            continue;
        EXPECT_EQ(record.result, FlashRecord::Result::Refused) << record.reason.toStdString();
        EXPECT_EQ(record.attempt, ++refused);
    }
    EXPECT_EQ(refused, 3);
}

TEST_F(HandsFree, AStopMidFlashInterruptsItAndListsTheControllerLeftWaiting)
{
    SimFixture line;
    ASSERT_TRUE(line.start({1, 2})) << line.errorString().toStdString();
    // A slow baud rate keeps the transfer running long enough for the stop to land mid-flash.
    line.simulator().setBaud(19200);
    FlashStation station(setupFor({&line}, {1, 2}));
    ASSERT_TRUE(station.prepare()) << station.problem().toStdString();
    bool moving = false;
    // Set once progress reports any bytes sent, meaning a flash is under way when the stop is
    // issued.
    QObject::connect(&station, &FlashStation::progress,
                     [&moving](int, quint64 bytes) { moving = bytes > 0; });
    start(station);
    ASSERT_TRUE(SimFixture::waitUntil([&moving] { return moving; }));
    ASSERT_TRUE(stopAndWait(station));

    const std::vector<FlashRecord> records = station.recordsInPlanOrder();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id, 1);
    EXPECT_EQ(records[0].result, FlashRecord::Result::Interrupted) << records[0].reason.toStdString();
    EXPECT_EQ(records[1].id, 2);
    EXPECT_EQ(records[1].result, FlashRecord::Result::NotTried);
    EXPECT_EQ(records[1].reason, QStringLiteral("not tried: stopped by the test"));
    EXPECT_EQ(FlashRecord::cpuIdText(records[1].cpuId), QStringLiteral("C0-DE-00-02"));
    EXPECT_EQ(line.device(2).frameCount(UPGRADE_REQUEST), 0);
}

TEST_F(HandsFree, EndsByItselfOnceTheResultsAskedForAreIn)
{
    SimFixture line;
    ASSERT_TRUE(line.start({1})) << line.errorString().toStdString();
    line.device(1).flashedAppVersion = kNewApp;
    StationSetup setup = setupFor({&line}, {1});
    setup.watch->results = 1;
    FlashStation station(setup);
    ASSERT_TRUE(station.prepare()) << station.problem().toStdString();
    start(station);
    // No stop is called: finished comes from the station itself once the single requested result
    // is in.
    ASSERT_TRUE(SimFixture::waitUntil([this] { return finished > 0; }));
    EXPECT_EQ(results, 1);
    ASSERT_EQ(station.recordsInPlanOrder().size(), 1u);
    EXPECT_EQ(station.recordsInPlanOrder().front().result, FlashRecord::Result::Ok);
}

TEST_F(HandsFree, AControllerFoundCurrentThatCompletesTheCountBeginsNoFlash)
{
    SimFixture line;
    ASSERT_TRUE(line.start({1, 2})) << line.errorString().toStdString();
    // Both answer the first round: 1 is current, 2 would be flashed.
    line.device(1).version.appVersion = kNewApp;
    StationSetup setup = setupFor({&line}, {1, 2});
    // Device 1 being current already makes up the one result asked for, so the station ends before
    // device 2 is flashed.
    setup.watch->results = 1;
    FlashStation station(setup);
    ASSERT_TRUE(station.prepare()) << station.problem().toStdString();
    start(station);
    ASSERT_TRUE(SimFixture::waitUntil([this] { return finished > 0; }));

    EXPECT_EQ(line.device(2).frameCount(UPGRADE_REQUEST), 0);
    const std::vector<FlashRecord> records = station.recordsInPlanOrder();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].result, FlashRecord::Result::Current);
    EXPECT_EQ(records[1].id, 2);
    EXPECT_EQ(records[1].result, FlashRecord::Result::NotTried) << records[1].reason.toStdString();
}

TEST_F(HandsFree, APortLostWhileAFlashedControllerIsAskedItsVersionIsWaitedForNotFlashedAgain)
{
    SimFixture line;
    ASSERT_TRUE(line.start({1})) << line.errorString().toStdString();
    line.device(1).flashedAppVersion = kNewApp;
    // It restarts into its new firmware after the end frame, and while it does the cable is
    // knocked out; it comes back after a moment.
    line.device(1).restartMs = 400;
    QObject::connect(&line.simulator(), &DeviceSimulator::imageStored, [&line](int) {
        // Unplugging 100 ms after the image is stored, for 300 ms, loses the port while the
        // station asks the restarting device its version.
        QTimer::singleShot(100, &line.simulator(), [&line] { line.simulator().unplug(300); });
    });
    FlashStation station(setupFor({&line}, {1}));
    ASSERT_TRUE(station.prepare()) << station.problem().toStdString();
    start(station);
    // Longer wait than the default to cover the restart and the lost port.
    ASSERT_TRUE(SimFixture::waitUntil([this] { return results >= 1; }, 10000));
    ASSERT_TRUE(waitForRounds(line.device(1), 3));
    ASSERT_TRUE(stopAndWait(station));

    // One stored image means the lost port did not lead to a second flash.
    EXPECT_EQ(line.device(1).storedCount(), 1);
    const std::vector<FlashRecord> records = station.recordsInPlanOrder();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, FlashRecord::Result::Ok) << records[0].reason.toStdString();
    EXPECT_EQ(records[0].appAfter, kNewApp);
}
