#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "process/ExitCode.h"
#include "protocol/CommandCode.h"
#include "protocol/DeviceType.h"
#include "link/SerialManager.h"
#include "station/FlashStation.h"
#include "support/PatternImage.h"
#include "support/SimFixture.h"

// The station without a terminal: what its front doors (the command line, the station window)
// are built on, against the simulator on a pseudo-terminal in this event loop.
namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Runs a prepared station until it finishes; false when it did not in time.
bool runToEnd(FlashStation &station)
{
    int finished = 0;
    QObject::connect(&station, &FlashStation::finished, [&finished] { ++finished; });
    station.start();
    return SimFixture::waitUntil([&] { return finished > 0; }, 60000) && finished == 1;
}

// A station of one line: the fixture's port, these controllers, one image.
StationSetup oneLine(const SimFixture &fixture, std::vector<int> ids, const QString &image)
{
    StationSetup setup;
    setup.ports = {fixture.path().toStdString()};
    setup.ids = std::move(ids);
    setup.imagePath = image;
    return setup;
}

TEST(FlashStation, FlashesEveryControllerOfItsLineInOrderAndWritesTheReport)
{
    SimFixture fixture;
    ASSERT_TRUE(fixture.start({1, 2})) << fixture.errorString().toStdString();
    const QString image = fixture.tempPath(QStringLiteral("image.bin"));
    ASSERT_TRUE(writeFile(image, patternImage(3000)));
    StationSetup setup = oneLine(fixture, {2, 1}, image);
    setup.reportPath = fixture.tempPath(QStringLiteral("report.json"));
    FlashStation station(setup);
    ASSERT_TRUE(station.prepare()) << station.problem().toStdString();
    ASSERT_EQ(station.ports(), QStringList{fixture.path()});

    std::vector<int> started;
    QObject::connect(&station, &FlashStation::upgradeStarted,
                     [&](int row, int index) { started.push_back(station.record(row, index).id); });
    ASSERT_TRUE(runToEnd(station));
    EXPECT_EQ(started, (std::vector<int>{2, 1}));
    for (const uint8_t id : {1, 2})
        EXPECT_EQ(fixture.device(id).receivedImage(), patternImage(3000)) << int(id);

    const std::vector<FlashRecord> records = station.recordsInPlanOrder();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id, 2);
    EXPECT_EQ(records[1].id, 1);
    for (const FlashRecord &record : records) {
        EXPECT_EQ(record.result, FlashRecord::Result::Ok) << record.reason.toStdString();
        EXPECT_EQ(record.bytes, 3000u);
    }
    QString problem;
    ASSERT_TRUE(station.writeReport(records, StationReport::exitCode(records), &problem))
        << problem.toStdString();
    QFile report(setup.reportPath);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(report.readAll()).object();
    EXPECT_EQ(written.value(QStringLiteral("exitCode")).toInt(-1), ExitCode::kSuccess);
    EXPECT_EQ(written.value(QStringLiteral("succeeded")).toInt(), 2);
    const QJsonArray writtenRecords = written.value(QStringLiteral("records")).toArray();
    ASSERT_EQ(writtenRecords.size(), 2);
    EXPECT_EQ(writtenRecords.at(0).toObject().value(QStringLiteral("id")).toInt(), 2);
}

// Two ports, two lines at once: each line's progress is told by its row, and each controller
// takes its image.
TEST(FlashStation, RunsEveryLineAtOnce)
{
    SimFixture first;
    SimFixture second;
    ASSERT_TRUE(first.start({1})) << first.errorString().toStdString();
    ASSERT_TRUE(second.start({1})) << second.errorString().toStdString();
    const QString image = first.tempPath(QStringLiteral("image.bin"));
    ASSERT_TRUE(writeFile(image, patternImage(5000)));
    StationSetup setup;
    setup.ports = {first.path().toStdString(), second.path().toStdString()};
    setup.ids = {1};
    setup.imagePath = image;
    FlashStation station(setup);
    ASSERT_TRUE(station.prepare()) << station.problem().toStdString();
    ASSERT_EQ(station.ports(), (QStringList{first.path(), second.path()}));
    std::set<int> rowsMoving;
    QObject::connect(&station, &FlashStation::progress,
                     [&rowsMoving](int row, quint64) { rowsMoving.insert(row); });
    std::vector<int> linesDone;
    QObject::connect(&station, &FlashStation::lineFinished,
                     [&linesDone](int row) { linesDone.push_back(row); });
    ASSERT_TRUE(runToEnd(station));
    EXPECT_EQ(rowsMoving, (std::set<int>{0, 1}));
    std::sort(linesDone.begin(), linesDone.end());
    EXPECT_EQ(linesDone, (std::vector<int>{0, 1}));
    EXPECT_EQ(first.device(1).receivedImage(), patternImage(5000));
    EXPECT_EQ(second.device(1).receivedImage(), patternImage(5000));
    for (const FlashRecord &record : station.recordsInPlanOrder())
        EXPECT_EQ(record.result, FlashRecord::Result::Ok) << record.port.toStdString();
}

// What stops a station before any port is touched, and the exit code each stands for.
TEST(FlashStation, WhatCannotBeUsedStopsItBeforeAnyPort)
{
    SimFixture fixture;
    ASSERT_TRUE(fixture.start({1})) << fixture.errorString().toStdString();
    const QString image = fixture.tempPath(QStringLiteral("image.bin"));
    ASSERT_TRUE(writeFile(image, patternImage(1000)));
    const std::string port = fixture.path().toStdString();
    struct Case
    {
        const char *name;
        StationSetup setup;
        int exitCode;
        const char *problem;
    };
    const auto setupOf = [&](std::vector<int> ids, QString imagePath, QString planPath, QString reportPath) {
        StationSetup setup;
        setup.ports = {port};
        setup.ids = std::move(ids);
        setup.imagePath = std::move(imagePath);
        setup.planPath = std::move(planPath);
        setup.reportPath = std::move(reportPath);
        return setup;
    };
    const std::vector<Case> cases = {
        {"a missing image", setupOf({1}, fixture.tempPath("missing.bin"), {}, {}), ExitCode::kFileError,
         "missing.bin"},
        {"one ID twice on a line", setupOf({1, 1}, image, {}, {}), ExitCode::kUsage, ""},
        {"a missing plan", setupOf({}, {}, fixture.tempPath("plan.csv"), {}), ExitCode::kFileError,
         "plan.csv"},
        {"a report over the image", setupOf({1}, image, {}, image), ExitCode::kUsage, "image.bin"},
    };
    for (const Case &c : cases) {
        FlashStation station(c.setup);
        EXPECT_FALSE(station.prepare()) << c.name;
        EXPECT_EQ(station.problemExitCode(), c.exitCode) << c.name;
        EXPECT_TRUE(station.problem().contains(QLatin1String(c.problem)))
            << c.name << ": " << station.problem().toStdString();
    }
    EXPECT_EQ(fixture.device(1).frameCount(VERSION_CHECK), 0);
    EXPECT_EQ(fixture.device(1).frameCount(UPGRADE_REQUEST), 0);
}

// Stopped before it starts (a signal that came early): no port is opened, nothing is sent, and
// every controller is left not tried.
TEST(FlashStation, StoppedBeforeItStartsItSendsNothing)
{
    SimFixture fixture;
    ASSERT_TRUE(fixture.start({1})) << fixture.errorString().toStdString();
    const QString image = fixture.tempPath(QStringLiteral("image.bin"));
    ASSERT_TRUE(writeFile(image, patternImage(1000)));
    FlashStation station(oneLine(fixture, {1}, image));
    ASSERT_TRUE(station.prepare()) << station.problem().toStdString();
    station.stop(QStringLiteral("stopped by SIGINT"));
    ASSERT_TRUE(runToEnd(station));
    const std::vector<FlashRecord> records = station.recordsInPlanOrder();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, FlashRecord::Result::NotTried);
    EXPECT_EQ(fixture.device(1).frameCount(VERSION_CHECK), 0);
    EXPECT_TRUE(fixture.device(1).receivedImage().isEmpty());
}

// The station window names itself on its lines: a port the main window holds is refused before it
// is touched, the line says who holds it, and nothing is sent; while the station holds a port, the
// main window is told it is the station window's.
TEST(FlashStation, ALineOfAPortAnotherFrontDoorHoldsIsRefusedAndSaysWho)
{
    SimFixture fixture;
    ASSERT_TRUE(fixture.start({1})) << fixture.errorString().toStdString();
    const QString image = fixture.tempPath(QStringLiteral("image.bin"));
    ASSERT_TRUE(writeFile(image, patternImage(1000)));
    StationSetup setup = oneLine(fixture, {1}, image);
    setup.line.holderRole = PortClaim::Role::StationWindow;
    setup.line.holderProgram = QStringLiteral("zoviz");
    setup.line.portWaitMs = 0;

    // The same port by another name where it has one (a pseudo-terminal's own path); a network
    // line has one name, and connects from the event loop.
    const QString held = fixture.slavePath().isEmpty() ? fixture.path() : fixture.slavePath();
    SerialManager window;
    window.setHolder(PortClaim::Role::MainWindow, QStringLiteral("zoviz"));
    window.OpenPort(held);
    ASSERT_TRUE(SimFixture::waitUntil([&] { return !window.isOpening(); }));
    ASSERT_TRUE(window.isOpen()) << window.lastError().toStdString();
    {
        FlashStation station(setup);
        ASSERT_TRUE(station.prepare()) << station.problem().toStdString();
        ASSERT_TRUE(runToEnd(station));
        const StationLine &line = station.line(0);
        EXPECT_EQ(line.openFailure(), PortOpenFailure::Busy);
        ASSERT_TRUE(line.claimHolder().has_value());
        EXPECT_EQ(line.claimHolder()->role, PortClaim::Role::MainWindow);
        EXPECT_EQ(line.claimHolder()->pid, QCoreApplication::applicationPid());
        EXPECT_EQ(line.openProblem(),
                  QStringLiteral("cannot open port %1: in use by the main window of zoviz (PID %2)")
                      .arg(fixture.path())
                      .arg(QCoreApplication::applicationPid()));
        EXPECT_EQ(station.recordsInPlanOrder().at(0).result, FlashRecord::Result::PortError);
        EXPECT_EQ(fixture.simulator().framesReceived(), 0);
        EXPECT_TRUE(window.isOpen());
    }
    window.ClosePort();

    // The other way round: the station's line holds the port while it asks for versions.
    FlashStation station(setup);
    ASSERT_TRUE(station.prepare()) << station.problem().toStdString();
    bool refused = false;
    QObject::connect(&station, &FlashStation::upgradeStarted, [&] {
        refused = !window.OpenPort(held) && !window.isOpening() && window.claimHolder().has_value() &&
                  window.claimHolder()->role == PortClaim::Role::StationWindow;
    });
    ASSERT_TRUE(runToEnd(station));
    EXPECT_TRUE(refused) << window.lastError().toStdString();
    EXPECT_EQ(station.recordsInPlanOrder().at(0).result, FlashRecord::Result::Ok);
    window.OpenPort(held);
    ASSERT_TRUE(SimFixture::waitUntil([&] { return !window.isOpening(); }));
    EXPECT_TRUE(window.isOpen()) << window.lastError().toStdString();
}

} // namespace

// Another device type (a main controller) that answers under a controller's ID and reports the
// expected version does not make that controller current.
TEST(FlashStation, OnlyAMotorControllersVersionDecidesWhetherItIsCurrent)
{
    constexpr uint32_t kNewApp = 0x02040000;
    SimFixture fixture;
    ASSERT_TRUE(fixture.start({})) << fixture.errorString().toStdString();
    // The main controller is on the line first, and so answers first.
    DeviceSimulator::Plug board;
    board.id = 1;
    board.type = MAIN_CONTROLLER;
    board.appVersion = kNewApp;
    board.bootMs = 0;
    ASSERT_NE(fixture.simulator().plug(board), nullptr);
    board.type = MOTOR_DRIVER;
    board.appVersion.reset();
    board.flashedAppVersion = kNewApp;
    ASSERT_NE(fixture.simulator().plug(board), nullptr);
    const QString image = fixture.tempPath(QStringLiteral("image.bin"));
    ASSERT_TRUE(writeFile(image, patternImage(3000)));
    StationSetup setup = oneLine(fixture, {1}, image);
    setup.line.expectedApp = kNewApp;
    setup.line.skipCurrent = true;
    FlashStation station(setup);
    ASSERT_TRUE(station.prepare()) << station.problem().toStdString();
    ASSERT_TRUE(runToEnd(station));

    EXPECT_EQ(fixture.device(1).storedImage(), patternImage(3000));
    const std::vector<FlashRecord> records = station.recordsInPlanOrder();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, FlashRecord::Result::Ok) << records[0].reason.toStdString();
    EXPECT_NE(records[0].appBefore, kNewApp);
}
