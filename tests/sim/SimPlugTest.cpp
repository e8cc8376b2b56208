// Controllers plugged into a running line and pulled out of it, in-process, spoken to through the
// core's own parts: a line opened by name, its receive channel, the version survey and the
// upgrade engine.
#include "link/ReceiveChannel.h"
#include "link/SerialManager.h"
#include "firmware/UpgradeDriver.h"
#include "operations/VersionSurvey.h"
#include "protocol/CommandCode.h"
#include "protocol/SerialCommunication.h"
#include "protocol/ReceivedFrame.h"
#include "sim/SimRecode.h"
#include "support/FileContents.h"
#include "support/OpenLine.h"
#include "support/PatternImage.h"
#include "support/SimFixture.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace {

using CpuId = std::array<uint8_t, 4>;

struct Heard
{
    uint16_t command;
    uint8_t senderType;
    uint8_t senderId;
};

// A line with no devices at the start, and the PC's side on it.
class SimPlugTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture.start({})) << fixture.errorString().toStdString();
        ASSERT_TRUE(openAndWait(manager, fixture.path())) << manager.lastError().toStdString();
        channel.setPort(manager.GetPort());
        survey.setChannel(&channel);
        upgrade.setChannel(&channel);
        QObject::connect(&channel, &ReceiveChannel::frameReceived, [this](const ReceivedFrame &frame) {
            heard.push_back({frame.command(), frame.senderType(), frame.senderId()});
        });
        QObject::connect(&upgrade, &UpgradeDriver::finished,
                         [this](bool, const QString &) { ++upgradesEnded; });
    }
    void TearDown() override
    {
        upgrade.setChannel(nullptr);
        survey.setChannel(nullptr);
        channel.setPort(nullptr);
    }

    DeviceSimulator &simulator() { return fixture.simulator(); }

    SimDevice *plug(const SimPlug &settings)
    {
        QString error;
        SimDevice *device = simulator().plug(settings, &error);
        EXPECT_NE(device, nullptr) << error.toStdString();
        return device;
    }

    // Asks the whole line for its versions and listens for listenMs (less once every awaited ID
    // answered, asking again every repeatMs while one has not).
    std::map<uint8_t, VersionInfo> askVersions(int listenMs, const std::set<uint8_t> &awaited = {},
                                               int repeatMs = 0)
    {
        EXPECT_TRUE(survey.start(listenMs, awaited, repeatMs));
        EXPECT_TRUE(SimFixture::waitUntil([this] { return !survey.isRunning(); }));
        return survey.answers();
    }

    // Upgrades controller id with image through the engine and waits for the outcome.
    bool flash(uint8_t id, const QByteArray &image)
    {
        const int before = upgradesEnded;
        EXPECT_TRUE(upgrade.setImage(image));
        EXPECT_TRUE(upgrade.start(id));
        EXPECT_TRUE(SimFixture::waitUntil([&] { return upgradesEnded > before; }));
        return upgrade.result() == UpgradeDriver::Result::Succeeded;
    }

    int logLinesWith(const QString &text) const
    {
        int count = 0;
        for (const QString &line : fixture.log())
            count += line.contains(text) ? 1 : 0;
        return count;
    }

    SimFixture fixture;
    SerialManager manager;
    ReceiveChannel channel;
    VersionSurvey survey;
    UpgradeDriver upgrade;
    std::vector<Heard> heard;
    int upgradesEnded = 0;
};

TEST_F(SimPlugTest, APluggedControllerAnswersOnlyOnceItsBootIsOver)
{
    SimPlug settings;
    settings.id = 1;
    settings.bootMs = 1500;
    SimDevice *device = plug(settings);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(fixture.logContains(
        QStringLiteral("plugged in 9/1 CPU C0-DE-00-01 loader 1.0.0.1 app 2.3.0.1, answers after 1500 ms")));

    // Heard while it boots, and not answered.
    EXPECT_TRUE(askVersions(300).empty());
    EXPECT_EQ(device->frameCount(VERSION_CHECK), 1);
    EXPECT_EQ(device->answerCount(VERSION_CHECK), 0);

    ASSERT_TRUE(SimFixture::waitUntil([device] { return !device->isBooting(); }));
    const std::map<uint8_t, VersionInfo> answers = askVersions(2000, {1});
    ASSERT_EQ(answers.count(1), 1u);
    EXPECT_EQ(answers.at(1), device->version);
    EXPECT_EQ(device->answerCount(VERSION_CHECK), 1);
}

// Pulled out once it took chunk 2, as at a power cut: the acknowledgement of chunk 2 never comes
// and the transfer is gone. Back on the line, a new upgrade from chunk 0 stores the exact image.
TEST_F(SimPlugTest, PulledOutMidTransferItLosesTheTransferAndTakesAFreshOneWhenItIsBack)
{
    SimPlug settings;
    settings.id = 3;
    settings.bootMs = 200;
    settings.pullAfterChunk = 2;
    settings.replugAfterMs = 300;
    SimDevice *device = plug(settings);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(SimFixture::waitUntil([device] { return !device->isBooting(); }));
    std::vector<std::pair<bool, int>> events; // plugged in or pulled out, and the ID
    QObject::connect(&simulator(), &DeviceSimulator::controllerPlugged,
                     [&events](int, int id) { events.emplace_back(true, id); });
    QObject::connect(&simulator(), &DeviceSimulator::controllerPulled,
                     [&events](int, int id) { events.emplace_back(false, id); });

    const QByteArray image = patternImage(2000); // chunks 0 to 7
    upgrade.setReplyTimeout(200);
    upgrade.setMaxResends(1);
    EXPECT_FALSE(flash(3, image));
    EXPECT_EQ(upgrade.chunksAcknowledged(), 2u);
    EXPECT_TRUE(fixture.logContains(
        QStringLiteral("pulled out 9/3 CPU C0-DE-00-03 with 3 of 8 chunks taken: its transfer is lost")));

    ASSERT_TRUE(SimFixture::waitUntil([&] { return simulator().isOnLine(*device) && !device->isBooting(); }));
    EXPECT_EQ(simulator().controller({0xC0, 0xDE, 0x00, 0x03}), device);
    EXPECT_FALSE(device->isReceiving());
    EXPECT_TRUE(device->receivedImage().isEmpty());
    EXPECT_EQ(device->storedCount(), 0);
    EXPECT_EQ(events, (std::vector<std::pair<bool, int>>{{false, 3}, {true, 3}}));

    upgrade.setReplyTimeout(UpgradeDriver::kDefaultReplyTimeoutMs);
    EXPECT_TRUE(flash(3, image)) << upgrade.reason().toStdString();
    EXPECT_EQ(device->storedImage(), image);
    EXPECT_EQ(device->storedCount(), 1);
    // Pulled out once only: the second transfer went through chunk 2.
    EXPECT_EQ(events.size(), 2u);
}

// A board is known by its CPU identifier: pulled out and plugged in again, under another ID too,
// it is the same board, with the image its flash stored and the version that image gave it.
TEST_F(SimPlugTest, TheSameBoardPluggedBackInKeepsItsImageAndReportsTheFlashedVersion)
{
    simulator().setStoreDirectory(fixture.tempPath(QString()));
    const CpuId cpuId = {0xAA, 0xBB, 0xCC, 0x01};
    SimPlug settings;
    settings.id = 1;
    settings.cpuId = cpuId;
    settings.flashedAppVersion = 0x02040000;
    settings.bootMs = 100;
    SimDevice *board = plug(settings);
    ASSERT_NE(board, nullptr);
    ASSERT_TRUE(SimFixture::waitUntil([board] { return !board->isBooting(); }));

    const QByteArray image = patternImage(1000, 7);
    ASSERT_TRUE(flash(1, image)) << upgrade.reason().toStdString();
    // It restarts into the new firmware: the first query after the upgrade meets a booting board.
    std::map<uint8_t, VersionInfo> answers = askVersions(3000, {1}, 50);
    ASSERT_EQ(answers.count(1), 1u);
    EXPECT_EQ(answers.at(1).appVersion, 0x02040000u);
    EXPECT_GT(survey.requestCount(), 1);
    EXPECT_EQ(readFile(fixture.tempPath(QStringLiteral("cpu-AABBCC01.bin"))), image);
    EXPECT_FALSE(QFileInfo::exists(fixture.tempPath(QStringLiteral("1.bin"))));

    QString error;
    ASSERT_TRUE(simulator().pull(1, MOTOR_DRIVER, &error)) << error.toStdString();
    EXPECT_FALSE(simulator().isOnLine(*board));
    EXPECT_EQ(simulator().device(1), nullptr);
    EXPECT_EQ(simulator().controller(cpuId), board);

    SimPlug again;
    again.id = 4;
    again.cpuId = cpuId;
    again.bootMs = 0;
    EXPECT_EQ(plug(again), board);
    EXPECT_EQ(board->id(), 4);
    EXPECT_EQ(board->storedImage(), image);
    answers = askVersions(2000, {4});
    ASSERT_EQ(answers.count(4), 1u);
    EXPECT_EQ(answers.count(1), 0u);
    EXPECT_EQ(answers.at(4).appVersion, 0x02040000u);
    EXPECT_EQ(answers.at(4).cpuId, cpuId);

    // Another board under the board's old ID is a board of its own.
    SimPlug other;
    other.id = 1;
    other.bootMs = 0;
    SimDevice *second = plug(other);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, board);
    EXPECT_EQ(second->storedCount(), 0);
    EXPECT_EQ(second->version.appVersion, 0x02030001u);

    // Flashed again under its new ID: the log tells which board stored an image, and how often.
    ASSERT_TRUE(flash(4, patternImage(600, 8))) << upgrade.reason().toStdString();
    EXPECT_EQ(board->storedCount(), 2);
    EXPECT_EQ(logLinesWith(QStringLiteral("stored image #")), 2);
    EXPECT_EQ(logLinesWith(QStringLiteral("of CPU AA-BB-CC-01 (9/1) in ")), 1);
    EXPECT_EQ(logLinesWith(QStringLiteral("stored image #2 of CPU AA-BB-CC-01 (9/4) in ")), 1);
    EXPECT_TRUE(fixture.logContains(QStringLiteral("plugged back in 9/4 CPU AA-BB-CC-01 loader 1.0.0.1 app "
                                                   "2.4.0.0 (1 image stored before), answers at once")));
}

// A main controller (type 1) with ID 1 beside motor controller 1: each answers the broadcast
// version query as itself, and the main controller nothing else.
TEST_F(SimPlugTest, ADeviceOfAnotherTypeAnswersTheVersionQueryAsItselfAndNothingElse)
{
    SimPlug main;
    main.id = 1;
    main.type = MAIN_CONTROLLER;
    main.cpuId = CpuId{0x11, 0x22, 0x33, 0x44};
    main.bootMs = 0;
    SimPlug motor;
    motor.id = 1;
    motor.bootMs = 0;
    SimDevice *mainController = plug(main);
    ASSERT_NE(mainController, nullptr);
    ASSERT_NE(plug(motor), nullptr);
    EXPECT_EQ(simulator().device(1, MAIN_CONTROLLER), mainController);

    SerialCommunication comm;
    QIODevice *port = manager.GetPort();
    comm.sendVersionCheck(port, VERSION_CHECK);
    comm.sendFrame(port, VERSION_CHECK, 1, nullptr, 0, MAIN_CONTROLLER, 1);
    comm.sendFrame(port, PARAMETER_CHECK, 2, nullptr, 0, MAIN_CONTROLLER, 1);
    comm.sendFrame(port, UPGRADE_REQUEST, 3, reinterpret_cast<const uint8_t *>("\x10\0\0\0\0\0\0\0"), 8,
                   MAIN_CONTROLLER, 1);
    // Answers come in order: once the motor controller's parameter record is in, every answer to
    // the frames before it has come.
    comm.sendFrame(port, PARAMETER_CHECK, 4, nullptr, 0, MOTOR_DRIVER, 1);
    ASSERT_TRUE(
        SimFixture::waitUntil([this] { return !heard.empty() && heard.back().command == PARAMETER_CHECK; }));

    ASSERT_EQ(heard.size(), 4u);
    const auto is = [](const Heard &h, uint16_t command, uint8_t type) {
        return h.command == command && h.senderType == type && h.senderId == 1;
    };
    EXPECT_TRUE(is(heard[0], VERSION_CHECK, MAIN_CONTROLLER));
    EXPECT_TRUE(is(heard[1], VERSION_CHECK, MOTOR_DRIVER));
    EXPECT_TRUE(is(heard[2], VERSION_CHECK, MAIN_CONTROLLER));
    EXPECT_TRUE(is(heard[3], PARAMETER_CHECK, MOTOR_DRIVER));
    EXPECT_EQ(mainController->frameCount(PARAMETER_CHECK), 1);
    EXPECT_EQ(mainController->frameCount(UPGRADE_REQUEST), 1);
    EXPECT_EQ(mainController->answerCount(UPGRADE_REQUEST), 0);
}

// A board that refuses every request, chunk or end frame refuses every upgrade, the second too.
TEST_F(SimPlugTest, ABoardThatRefusesEveryFrameOfAKindRefusesEveryUpgrade)
{
    const struct
    {
        void (*set)(SimPlug &);
        UpgradeDriver::Step step;
    } cases[] = {
        {[](SimPlug &p) { p.refuseRequests = true; }, UpgradeDriver::Step::Request},
        {[](SimPlug &p) { p.refuseChunks = true; }, UpgradeDriver::Step::Data},
        {[](SimPlug &p) { p.refuseEnds = true; }, UpgradeDriver::Step::End},
    };
    uint8_t id = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        SimPlug settings;
        settings.id = id;
        settings.bootMs = 0;
        c.set(settings);
        SimDevice *device = plug(settings);
        ASSERT_NE(device, nullptr);
        const QByteArray image = patternImage(700);
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_FALSE(flash(id, image));
            EXPECT_EQ(upgrade.result(), UpgradeDriver::Result::Refused);
            EXPECT_EQ(upgrade.step(), c.step);
        }
        EXPECT_EQ(device->storedCount(), 0);
        // Chunk refusals go again within the resend bound; a refused request or end ends at once.
        const int refusals = c.step == UpgradeDriver::Step::Data ? 2 * (upgrade.maxResends() + 1) : 2;
        EXPECT_EQ(device->recodeCount(SimRecode::kRefused), refusals);
        ++id;
    }
}

TEST_F(SimPlugTest, AnAnswerNotYetSentWhenItsBoardIsPulledOutNeverComes)
{
    // At 1200 baud the request takes 133 ms to come in and the answer 233 ms to go out: the board
    // is pulled out while its answer still waits for the line.
    simulator().setBaud(1200);
    SimPlug settings;
    settings.id = 2;
    settings.bootMs = 0;
    SimDevice *device = plug(settings);
    ASSERT_NE(device, nullptr);
    SerialCommunication comm;
    comm.receiverId = 2;
    comm.sendParameterCheck(manager.GetPort(), PARAMETER_CHECK);
    ASSERT_TRUE(SimFixture::waitUntil([device] { return device->answerCount(PARAMETER_CHECK) == 1; }));
    ASSERT_TRUE(simulator().pull(2));

    SimFixture::waitUntil([] { return false; }, 600);
    EXPECT_TRUE(heard.empty());
}

TEST(SimPlug, WhatCannotBePluggedInOrPulledOutIsRefusedWithWhy)
{
    DeviceSimulator simulator;
    simulator.setLogSink({});
    ASSERT_NE(simulator.addDevice(1), nullptr);
    SimPlug seven;
    seven.id = 7;
    seven.cpuId = CpuId{0xC0, 0xDE, 0x00, 0x07};
    ASSERT_NE(simulator.plug(seven), nullptr);

    const struct
    {
        uint8_t id;
        std::optional<CpuId> cpuId;
        const char *error;
    } cases[] = {
        {1, std::nullopt, "9/1 is on the line already (CPU C0-DE-00-01)"},
        {7, CpuId{1, 2, 3, 4}, "9/7 is on the line already (CPU C0-DE-00-07)"},
        {8, CpuId{0xC0, 0xDE, 0x00, 0x07}, "the board with CPU C0-DE-00-07 is on the line already as 9/7"},
        {255, std::nullopt, "ID 255 is the broadcast, no device's"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        SimPlug settings;
        settings.id = c.id;
        settings.cpuId = c.cpuId;
        QString error;
        EXPECT_EQ(simulator.plug(settings, &error), nullptr);
        EXPECT_EQ(error.toStdString(), c.error);
    }
    EXPECT_EQ(simulator.devices().size(), 2u);

    QString error;
    EXPECT_FALSE(simulator.pull(2, MOTOR_DRIVER, &error));
    EXPECT_EQ(error.toStdString(), "no device 9/2 is on the line");
    EXPECT_FALSE(simulator.pull(7, MAIN_CONTROLLER, &error));
    EXPECT_EQ(error.toStdString(), "no device 1/7 is on the line");
    EXPECT_TRUE(simulator.pull(7));
    EXPECT_FALSE(simulator.pull(7, MOTOR_DRIVER, &error));
    EXPECT_EQ(simulator.devices().size(), 1u);
}

} // namespace
