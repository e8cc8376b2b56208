/*
 * Drives the device simulator through a pseudo-terminal with SimFixture and SimClient and checks
 * ordinary traffic: version broadcasts, a 1000-byte upgrade, parameter set and check, data
 * exchange, reopening the line and recovery after garbage bytes. The SimReplyTimingTest cases
 * replace a device's replyTiming hook to delay, withhold or recode answers, then check that
 * answers still leave in order and that chunk overlaps are counted. sendUpgradeFrame writes raw
 * upgrade frames, so a test controls each frame without the client's upgrade engine. The last test
 * does without the fixture: it opens its own pseudo-terminal and has the simulator serve the slave
 * side.
 */
#include "protocol/CommandCode.h"
#include "protocol/FrameBuilder.h"
#include "protocol/payloads/ImageChunk.h"
#include "protocol/payloads/RunData.h"
#include "protocol/payloads/UpgradeEnd.h"
#include "protocol/payloads/UpgradeRequest.h"
#include "protocol/payloads/VersionInfo.h"
#include "sim/SimRecode.h"
#include "support/SimClient.h"
#include "support/SimFixture.h"
#include "support/PatternImage.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Writes the image to "image.bin" in the fixture's temporary folder and returns that path for
// startUpgrade.
QString writeImage(SimFixture &fixture, const QByteArray &image)
{
    const QString path = fixture.tempPath(QStringLiteral("image.bin"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(image);
    return path;
}

// Writes one upgrade frame to device (9, id) as the PC builds it; a request announces 1000 bytes.
void sendUpgradeFrame(SimClient &client, uint8_t id, uint16_t command, uint32_t chunk = 0)
{
    // Any command other than a request or a chunk is built as an end frame.
    QByteArray payload;
    if (command == UPGRADE_REQUEST) {
        UpgradeRequest request;
        request.imageSize = 1000;
        payload = request.toBytes();
    } else if (command == UPGRADE_DATA) {
        ImageChunk data;
        data.chunkIndex = chunk;
        payload = data.toBytes();
    } else {
        payload = UpgradeEnd().toBytes();
    }
    // Only the receiver type and ID are set here. Type 9 is the type that device replies report as
    // their sender type.
    FrameAddress address;
    address.receiverType = 9;
    address.receiverId = id;
    // The chunk index, narrowed to 16 bits, also goes in as buildFrame's second argument; requests
    // and end frames pass 0 there.
    client.port().write(buildFrame(command, static_cast<uint16_t>(chunk),
                                   reinterpret_cast<const uint8_t *>(payload.constData()), payload.size(),
                                   address));
}

class SimLinkTest : public testing::Test
{
protected:
    void startWith(const std::vector<uint8_t> &ids)
    {
        ASSERT_TRUE(fixture.start(ids)) << fixture.errorString().toStdString();
        ASSERT_TRUE(client.open(fixture.path())) << client.errorString().toStdString();
    }

    SimFixture fixture;
    SimClient client;
};

TEST_F(SimLinkTest, VersionBroadcastIsAnsweredByEveryDeviceInOrder)
{
    startWith({1, 2, 5});
    client.comm().sendVersionCheck(&client.port(), VERSION_CHECK);
    // Waits for at least three replies, so the size check below also catches a fourth.
    ASSERT_TRUE(SimFixture::waitUntil([this] { return client.count(VERSION_CHECK) >= 3; }));

    // Replies must come in device order 1, 2, 5, the same order in which the devices were given to
    // start.
    const auto replies = client.repliesTo(VERSION_CHECK);
    ASSERT_EQ(replies.size(), 3u);
    const uint8_t ids[] = {1, 2, 5};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "device " << int(ids[i]));
        // Each reply comes from type 9 with its own ID, is addressed to type 128 with ID 0, and
        // carries 12 bytes that decode to that device's version.
        EXPECT_EQ(replies[i].senderType, 9);
        EXPECT_EQ(replies[i].senderId, ids[i]);
        EXPECT_EQ(replies[i].receiverType, 128);
        EXPECT_EQ(replies[i].receiverId, 0);
        ASSERT_EQ(replies[i].payload.size(), 12);
        EXPECT_EQ(VersionInfo::decode(reinterpret_cast<const uint8_t *>(replies[i].payload.constData())),
                  fixture.device(ids[i]).version);
    }
    // The broadcast reaches each device once.
    EXPECT_EQ(fixture.device(2).frameCount(VERSION_CHECK), 1);
}

TEST_F(SimLinkTest, UpgradeOfAThousandBytesStoresTheImageByteForByte)
{
    startWith({1});
    const QByteArray image = patternImage(1000);
    ASSERT_TRUE(client.startUpgrade(writeImage(fixture, image)));
    ASSERT_TRUE(SimFixture::waitUntil([this] { return client.upgradeFinished(); }));

    EXPECT_TRUE(client.upgradeSucceeded());
    // A 1000-byte image takes chunks 0 to 3, each sent once when there are no faults.
    EXPECT_EQ(client.chunksSent(), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(fixture.device(1).storedImage(), image);
    // A stored count of 1 shows the image was stored once, not once per chunk or per retry.
    EXPECT_EQ(fixture.device(1).storedCount(), 1);
}

TEST_F(SimLinkTest, RefusedChunkIsSentAgainAndThenAccepted)
{
    startWith({1});
    // Makes device 1 refuse chunk 2 once, so the client must resend it.
    fixture.device(1).refuseChunks[2] = 1;
    const QByteArray image = patternImage(1000);
    ASSERT_TRUE(client.startUpgrade(writeImage(fixture, image)));
    ASSERT_TRUE(SimFixture::waitUntil([this] { return client.upgradeFinished(); }));

    EXPECT_TRUE(client.upgradeSucceeded());
    EXPECT_EQ(client.refusedChunkCount(), 1);
    // Chunk 2 goes out twice, so the device sees five data frames for four chunks.
    EXPECT_EQ(client.chunksSent(), (std::vector<uint32_t>{0, 1, 2, 2, 3}));
    EXPECT_EQ(fixture.device(1).storedImage(), image);
    EXPECT_EQ(fixture.device(1).frameCount(UPGRADE_DATA), 5);
}

TEST_F(SimLinkTest, ParameterSetThenCheckRoundTrips)
{
    startWith({1, 2});
    // Both frames below go to device 2 only.
    client.comm().receiverId = 2;
    // Motor code 1, ID 2, limits 100, 200 and 300, clockwise, stall protection on.
    const QByteArray record = QByteArray::fromHex("01026400c8002c010101");
    client.comm().sendParameterSet(&client.port(), PARAMETER_SET,
                                   reinterpret_cast<const uint8_t *>(record.constData()));
    ASSERT_TRUE(SimFixture::waitUntil([this] { return client.count(PARAMETER_SET) == 1; }));
    client.comm().sendParameterCheck(&client.port(), PARAMETER_CHECK);
    ASSERT_TRUE(SimFixture::waitUntil([this] { return client.count(PARAMETER_CHECK) == 1; }));

    const auto set = client.repliesTo(PARAMETER_SET);
    // The set is acknowledged with the single byte 01.
    EXPECT_EQ(set[0].payload, QByteArray::fromHex("01"));
    EXPECT_EQ(set[0].senderId, 2);
    const auto check = client.repliesTo(PARAMETER_CHECK);
    // The check returns exactly the record that was set.
    EXPECT_EQ(check[0].payload, record);
    EXPECT_EQ(check[0].senderId, 2);
    // Only the addressed device took the record.
    EXPECT_NE(fixture.device(1).parameters.toBytes(), record);
    EXPECT_EQ(fixture.device(1).frameCount(PARAMETER_SET), 0);
}

TEST_F(SimLinkTest, DataExchangeAnswersWithRunData)
{
    startWith({1});
    const uint8_t setPoint[] = {0x80, 0xE8, 0x03}; // speed loop, 1000
    client.comm().sendDataExchange(&client.port(), DATA_EXCHANGE, setPoint);
    ASSERT_TRUE(SimFixture::waitUntil([this] { return client.count(DATA_EXCHANGE) == 1; }));

    const auto replies = client.repliesTo(DATA_EXCHANGE);
    // The answer is a 16-byte run-data record, decoded below.
    ASSERT_EQ(replies[0].payload.size(), 16);
    const RunData data = RunData::decode(reinterpret_cast<const uint8_t *>(replies[0].payload.constData()));
    EXPECT_EQ(data.id, 1);
    // The reported roll speed equals the set point of 1000, and the device keeps that set point as
    // its last one.
    EXPECT_EQ(data.rollspeed, 1000);
    EXPECT_EQ(data.ecurrent, 125);
    EXPECT_EQ(data.recode, 0);
    ASSERT_TRUE(fixture.device(1).lastSetPoint().has_value());
    EXPECT_EQ(fixture.device(1).lastSetPoint()->value, 1000);
}

TEST_F(SimLinkTest, ClientMayCloseAndReopenTheLine)
{
    startWith({1});
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // Closes and reopens on the same path three times. Clearing the replies makes count()
        // refer to this round only, so each round needs a fresh answer.
        client.close();
        ASSERT_TRUE(client.open(fixture.path())) << client.errorString().toStdString();
        client.clearReplies();
        client.comm().sendVersionCheck(&client.port(), VERSION_CHECK);
        ASSERT_TRUE(SimFixture::waitUntil([this] { return client.count(VERSION_CHECK) == 1; }));
    }
}

TEST_F(SimLinkTest, GarbageBeforeARequestIsDroppedAndTheRequestAnswered)
{
    startWith({1});
    // Flipping one bit of the frame's last byte spoils the broadcast; the log check below expects
    // a bad CRC16 to be reported.
    QByteArray spoilt = QByteArray::fromHex("5a00000000ff00ffff80008000f59602"); // version broadcast
    spoilt[15] = static_cast<char>(spoilt.at(15) ^ 0x01);
    // Forty filler bytes come before the spoilt frame, so the device must skip bytes that form no
    // valid frame and still find the parameter check that follows.
    const QByteArray noise(40, '\x11');
    client.port().write(noise + spoilt);
    client.comm().sendParameterCheck(&client.port(), PARAMETER_CHECK);
    ASSERT_TRUE(SimFixture::waitUntil([this] { return client.count(PARAMETER_CHECK) == 1; }));
    // The spoilt broadcast is neither answered nor counted as a frame by the device.
    EXPECT_EQ(client.count(VERSION_CHECK), 0);
    EXPECT_EQ(fixture.device(1).frameCount(VERSION_CHECK), 0);
    EXPECT_TRUE(fixture.logContains(QStringLiteral("bad CRC16 dropped")));
}

// Far beyond the few milliseconds a frame and its answer take through a pseudo-terminal, even
// on a busy machine.
constexpr int kDelayMs = 400;

TEST(SimReplyTimingTest, ADelayedAnswerLeavesLateAndHoldsBackTheAnswersBehindIt)
{
    // Repeated at baud 0 and at 19200, so the order must hold with both line settings.
    for (const int baud : {0, 19200}) {
        SCOPED_TRACE(testing::Message() << "baud " << baud);
        SimFixture fixture;
        SimClient client;
        ASSERT_TRUE(fixture.start({1})) << fixture.errorString().toStdString();
        fixture.simulator().setBaud(baud);
        ASSERT_TRUE(client.open(fixture.path()));
        // The hook returns a plan that holds the answer for kDelayMs.
        fixture.device(1).replyTiming = [](const SimDevice::FrameSeen &) {
            SimDevice::ReplyPlan plan;
            plan.delayMs = kDelayMs;
            return plan;
        };

        QElapsedTimer clock;
        clock.start();
        sendUpgradeFrame(client, 1, UPGRADE_REQUEST);
        // Answered at once by the device, but queued on the line behind the delayed answer.
        client.comm().sendParameterCheck(&client.port(), PARAMETER_CHECK);
        ASSERT_TRUE(SimFixture::waitUntil([&] { return client.count(UPGRADE_REQUEST) == 1; }));
        // The request's answer cannot arrive before its delay has passed.
        EXPECT_GE(clock.elapsed(), kDelayMs);
        ASSERT_TRUE(SimFixture::waitUntil([&] { return client.count(PARAMETER_CHECK) == 1; }));

        // Exactly two answers with the request's first shows that nothing overtook the delayed
        // answer.
        ASSERT_EQ(client.replies().size(), 2u);
        EXPECT_EQ(client.replies()[0].command, UPGRADE_REQUEST);
        // The request was accepted: the answer's payload is the single byte kAccepted.
        EXPECT_EQ(client.replies()[0].payload, QByteArray(1, char(SimRecode::kAccepted)));
        EXPECT_EQ(client.replies()[1].command, PARAMETER_CHECK);
        // No chunk frames were sent, so there is nothing to count as an overlap.
        EXPECT_EQ(fixture.simulator().chunkOverlaps(), 0);
    }
}

TEST(SimReplyTimingTest, AWithheldOrRecodedAnswerLeavesTheDeviceAsItWould)
{
    struct Case
    {
        const char *name;
        SimDevice::ReplyPlan plan; // for the first request
        std::vector<QByteArray> answers;
    };
    // A plan whose first field is false gives "withheld", with no answer. "recoded" answers with
    // kRefused in place of the device's own verdict.
    const Case cases[] = {
        {"withheld", {false, 0, std::nullopt}, {}},
        {"recoded", {true, 0, SimRecode::kRefused}, {QByteArray(1, char(SimRecode::kRefused))}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimFixture fixture;
        SimClient client;
        ASSERT_TRUE(fixture.start({1})) << fixture.errorString().toStdString();
        ASSERT_TRUE(client.open(fixture.path()));
        SimDevice &device = fixture.device(1);
        // Only the first copy of a frame uses the case's plan; the repeated request later gets a
        // default plan and so the device's real answer.
        device.replyTiming = [&c](const SimDevice::FrameSeen &frame) {
            return frame.copy == 1 ? c.plan : SimDevice::ReplyPlan();
        };

        sendUpgradeFrame(client, 1, UPGRADE_REQUEST);
        client.comm().sendParameterCheck(&client.port(), PARAMETER_CHECK);
        // Answers come in order: with the parameter record in, the request's has come or never will.
        ASSERT_TRUE(SimFixture::waitUntil([&] { return client.count(PARAMETER_CHECK) == 1; }));
        std::vector<QByteArray> answers;
        for (const SimClient::Reply &reply : client.repliesTo(UPGRADE_REQUEST))
            answers.push_back(reply.payload);
        EXPECT_EQ(answers, c.answers);
        // The withheld or recoded answer changed only what went out on the line: the device still
        // took the request and is receiving.
        EXPECT_TRUE(device.isReceiving());
        EXPECT_EQ(device.frameCount(UPGRADE_REQUEST), 1);

        // The request again: the device's own verdict.
        sendUpgradeFrame(client, 1, UPGRADE_REQUEST);
        // One more than the answers already in: 1 for "withheld", 2 for "recoded".
        const int expected = static_cast<int>(c.answers.size()) + 1;
        ASSERT_TRUE(SimFixture::waitUntil([&] { return client.count(UPGRADE_REQUEST) == expected; }));
        // The repeated request gets the device's own verdict, accepted.
        EXPECT_EQ(client.repliesTo(UPGRADE_REQUEST).back().payload,
                  QByteArray(1, char(SimRecode::kAccepted)));
    }
}

// A chunk frame overlaps when an answer to another chunk of the same device is still to leave,
// whether held back by its own delay or queued behind another delayed answer.
TEST(SimReplyTimingTest, ChunkOverlapsCountChunksThatCameBeforeAnotherChunksAnswerLeft)
{
    // One raw frame of a case: target device, command, chunk index, the delay its answer gets, and
    // whether to wait for every earlier answer before sending.
    struct Send
    {
        uint8_t id;
        uint16_t command;
        uint32_t chunk;
        int delayMs;
        bool afterAnswers; // sent once every earlier frame is answered
    };
    struct Case
    {
        const char *name;
        std::vector<Send> sends;
        int overlaps;
    };
    // Only another chunk of the same device counts, sent while that device's earlier chunk answer
    // is still to leave. Resending chunk 0, a chunk to device 2, or waiting for the answer first
    // all give zero. In the last case chunk 0's answer is queued behind the delayed request
    // answer, so chunk 1 still overlaps.
    const Case cases[] = {
        {"another chunk while the answer waits",
         {{1, UPGRADE_DATA, 0, kDelayMs, false}, {1, UPGRADE_DATA, 1, 0, false}},
         1},
        {"the same chunk again", {{1, UPGRADE_DATA, 0, kDelayMs, false}, {1, UPGRADE_DATA, 0, 0, false}}, 0},
        {"another device's chunk",
         {{1, UPGRADE_DATA, 0, kDelayMs, false}, {2, UPGRADE_DATA, 1, 0, false}},
         0},
        {"after the answer left", {{1, UPGRADE_DATA, 0, kDelayMs, false}, {1, UPGRADE_DATA, 1, 0, true}}, 0},
        {"an answer queued behind a delayed one",
         {{1, UPGRADE_REQUEST, 0, kDelayMs, false},
          {1, UPGRADE_DATA, 0, 0, false},
          {1, UPGRADE_DATA, 1, 0, false}},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimFixture fixture;
        SimClient client;
        ASSERT_TRUE(fixture.start({1, 2})) << fixture.errorString().toStdString();
        ASSERT_TRUE(client.open(fixture.path()));
        // Each device gets its own hook, and handled is captured per lambda and mutable, so it
        // counts only that device's frames.
        for (const uint8_t id : {1, 2}) {
            // Each device's n-th upgrade frame is its n-th send in the table.
            fixture.device(id).replyTiming =
                [&c, id, handled = std::size_t(0)](const SimDevice::FrameSeen &) mutable {
                    SimDevice::ReplyPlan plan;
                    std::size_t n = 0;
                    for (const Send &send : c.sends) {
                        if (send.id == id && n++ == handled)
                            plan.delayMs = send.delayMs;
                    }
                    ++handled;
                    return plan;
                };
        }
        std::size_t sent = 0;
        for (const Send &send : c.sends) {
            if (send.afterAnswers) {
                // A send marked afterAnswers waits until every frame sent so far has its answer,
                // so it cannot overlap.
                ASSERT_TRUE(SimFixture::waitUntil([&] { return client.replies().size() == sent; }));
            }
            sendUpgradeFrame(client, send.id, send.command, send.chunk);
            ++sent;
        }
        // Every answer, delayed ones included, has left before the overlap count is read.
        ASSERT_TRUE(SimFixture::waitUntil([&] { return client.replies().size() == sent; }));
        EXPECT_EQ(fixture.simulator().chunkOverlaps(), c.overlaps);
    }
}

// The PC's USB-serial adapter, simulated: two answers that leave the controllers one after the
// other, 56 bytes together (less than a USB packet), reach the PC together, and no sooner than
// the adapter's latency after the request was written.
TEST(SimReplyTimingTest, AnAdapterHoldsTheAnswersForItsLatency)
{
    constexpr int kLatencyMs = 200;
    SimFixture fixture;
    SimClient client;
    ASSERT_TRUE(fixture.start({1, 2})) << fixture.errorString().toStdString();
    // The latency is set before the client opens the line.
    fixture.simulator().setAdapterLatency(kLatencyMs);
    ASSERT_TRUE(client.open(fixture.path()));

    QElapsedTimer clock;
    clock.start();
    client.comm().sendVersionCheck(&client.port(), VERSION_CHECK);
    // Waits for the first version answer. Both answers must then be in together, and no sooner
    // than kLatencyMs.
    ASSERT_TRUE(SimFixture::waitUntil([&] { return client.count(VERSION_CHECK) >= 1; }));
    EXPECT_GE(clock.elapsed(), kLatencyMs);
    EXPECT_EQ(client.count(VERSION_CHECK), 2);
}

// --port: the simulator serves an existing serial device. Here the device is the slave side of
// a pseudo-terminal this test makes, and the test speaks from its master side.
TEST(SimPortTest, ServesAnExistingSerialDevice)
{
    // Opens a fresh pseudo-terminal master and unlocks its slave side for the simulator.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    termios settings;
    ASSERT_EQ(::tcgetattr(master, &settings), 0);
    ::cfmakeraw(&settings);
    ASSERT_EQ(::tcsetattr(master, TCSANOW, &settings), 0);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    const QString slave = QString::fromLocal8Bit(::ptsname(master));

    DeviceSimulator simulator;
    simulator.setLogSink({});
    ASSERT_NE(simulator.addDevice(7), nullptr);
    // The simulator opens the existing slave device and reports it as its path.
    ASSERT_TRUE(simulator.openPort(slave)) << simulator.errorString().toStdString();
    EXPECT_EQ(simulator.path(), slave);

    // The same version broadcast bytes as in the garbage test, written here unspoilt.
    const QByteArray request = QByteArray::fromHex("5a00000000ff00ffff80008000f59602");
    ASSERT_EQ(::write(master, request.constData(), request.size()), request.size());
    QByteArray received;
    // Polls the master, appending whatever has arrived, until at least 28 bytes are in. The check
    // that follows fails if more than one 28-byte answer came.
    ASSERT_TRUE(SimFixture::waitUntil([&] {
        char buffer[256];
        const ssize_t count = ::read(master, buffer, sizeof buffer);
        if (count > 0)
            received.append(buffer, static_cast<int>(count));
        return received.size() >= 28;
    }));
    EXPECT_EQ(received.size(), 28);
    EXPECT_EQ(static_cast<uint8_t>(received.at(10)), 7); // sender ID
    // Bytes 14 to 25 of the answer carry device 7's 12-byte version.
    EXPECT_EQ(received.mid(14, 12), simulator.device(7)->version.toBytes());
    ::close(master);
}

} // namespace
