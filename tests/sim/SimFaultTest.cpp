/*
 * Runs the device simulator with command-line fault flags and checks how a version broadcast and a
 * firmware upgrade get through each fault. Each table-driven test makes a fresh SimFixture and
 * SimClient per case, so flags and counts from one case cannot reach the next; the other tests use
 * the fixture members through startWith. Replies on the line arrive in order, so a parameter check
 * sent last serves as a barrier: once its answer is in, no earlier reply is still to come. Upgrade
 * tests write an image file into the fixture's folder, start the client's upgrade from it and wait
 * until the client reports an outcome.
 */
#include "protocol/CommandCode.h"
#include "support/SimClient.h"
#include "support/SimFixture.h"
#include "support/PatternImage.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Turns C strings into the QStringList that startWithArguments takes, so each case can spell its
// flags as literals; an empty initializer list gives an empty argument list.
QStringList flags(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list.append(QString::fromLatin1(text));
    return list;
}

class SimFaultTest : public testing::Test
{
protected:
    // Starts the shared fixture with the given flags and opens the shared client on its path. A
    // failed ASSERT here returns from this helper only, not from the calling test.
    void startWith(const QStringList &arguments)
    {
        ASSERT_TRUE(fixture.startWithArguments(arguments)) << fixture.errorString().toStdString();
        ASSERT_TRUE(client.open(fixture.path())) << client.errorString().toStdString();
    }

    // The image as a file in the fixture's folder.
    static QString writeImage(SimFixture &line, const QByteArray &image)
    {
        const QString path = line.tempPath(QStringLiteral("image.bin"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(image);
        return path;
    }
    // Same as the static overload, writing into the shared fixture's folder.
    QString writeImage(const QByteArray &image) { return writeImage(fixture, image); }

    // Replies on the line come in order: once the answer to a later request is in, every
    // earlier reply that was going to arrive has arrived.
    bool barrier(uint8_t deviceId)
    {
        // Counting parameter-check replies before sending means the wait ends only on this
        // barrier's own answer, not on an earlier one. deviceId must name a device that answers,
        // or the wait cannot succeed.
        const int before = client.count(PARAMETER_CHECK);
        client.comm().receiverId = deviceId;
        client.comm().sendParameterCheck(&client.port(), PARAMETER_CHECK);
        return SimFixture::waitUntil([&] { return client.count(PARAMETER_CHECK) > before; });
    }

    SimFixture fixture;
    SimClient client;
};

// One version-query case: the flags added after "--devices 1,2,3", and the sender IDs of the
// version replies expected, in arrival order.
struct VersionFault
{
    QStringList flags;
    std::vector<uint8_t> expectedSenders;
};

// Three devices answer a version broadcast; a parameter check of the first device that speaks
// follows it, and its answer shows that everything the line was going to deliver before it has
// arrived.
TEST_F(SimFaultTest, VersionQueryThroughEachLineFaultFlag)
{
    // In the drop, corrupt and silent cases the listed numbers are exactly the senders that go
    // missing; for example, "--corrupt 1,3" leaves only 2. Split, noise and baud change how the
    // bytes travel and must not cost any reply.
    const VersionFault cases[] = {
        {flags({}), {1, 2, 3}},
        {flags({"--drop", "2"}), {1, 3}},
        {flags({"--corrupt", "1"}), {2, 3}},
        {flags({"--corrupt", "1,3"}), {2}},
        {flags({"--split"}), {1, 2, 3}},
        {flags({"--noise", "40"}), {1, 2, 3}},
        {flags({"--baud", "19200", "--split", "--noise", "8", "--seed", "3"}), {1, 2, 3}},
        {flags({"--silent", "2"}), {1, 3}},
        {flags({"--silent", "1,3"}), {2}},
    };
    for (const VersionFault &c : cases) {
        SCOPED_TRACE(c.flags.join(QLatin1Char(' ')).toStdString());
        SimFixture lineFixture;
        SimClient lineClient;
        // The device list comes first, then the case's own flags.
        ASSERT_TRUE(lineFixture.startWithArguments(flags({"--devices", "1,2,3"}) + c.flags))
            << lineFixture.errorString().toStdString();
        ASSERT_TRUE(lineClient.open(lineFixture.path()));

        lineClient.comm().sendVersionCheck(&lineClient.port(), VERSION_CHECK);
        // The barrier must go to a device that answers. With "--silent 1,3" device 1 says nothing,
        // so the loop picks device 2.
        for (const uint8_t id : {1, 2, 3}) {
            if (!lineFixture.device(id).silent) {
                lineClient.comm().receiverId = id;
                break;
            }
        }
        lineClient.comm().sendParameterCheck(&lineClient.port(), PARAMETER_CHECK);
        // One parameter-check reply means the barrier's answer is in, so every version reply that
        // is going to arrive is already counted.
        ASSERT_TRUE(SimFixture::waitUntil([&] { return lineClient.count(PARAMETER_CHECK) == 1; }));

        std::vector<uint8_t> senders;
        for (const SimClient::Reply &reply : lineClient.repliesTo(VERSION_CHECK))
            senders.push_back(reply.senderId);
        EXPECT_EQ(senders, c.expectedSenders);
        // In every case device 2 still receives the broadcast exactly once, even when it is silent
        // or its reply is lost.
        EXPECT_EQ(lineFixture.device(2).frameCount(VERSION_CHECK), 1);
    }
}

// Expected outcome of one upgrade case: whether the request was refused, whether the whole upgrade
// succeeded, every chunk index in the order sent (resends included), and how many chunk sends were
// refused.
struct UpgradeFault
{
    QStringList flags;
    bool requestRefused;
    bool succeeded;
    std::vector<uint32_t> chunks;
    int refusedChunks;
};

// One device takes a 1000-byte image (chunks 0 to 3) as the program's upgrade engine sends it.
TEST_F(SimFaultTest, UpgradeThroughEachFaultFlag)
{
    const QByteArray image = patternImage(1000);
    // "--refuse-chunk 1:2" refuses chunk 1 twice, so it goes out three times, giving 0,1,1,1,2,3
    // with 2 refusals. Repeating the flag refuses chunks 0 and 3 once each. A refused end still
    // sends all four chunks but fails. A capacity of 999 refuses the 1000-byte request before any
    // chunk is sent, while exactly 1000 is enough.
    const UpgradeFault cases[] = {
        {flags({}), false, true, {0, 1, 2, 3}, 0},
        {flags({"--refuse-chunk", "1:2"}), false, true, {0, 1, 1, 1, 2, 3}, 2},
        {flags({"--refuse-chunk", "0", "--refuse-chunk", "3"}), false, true, {0, 0, 1, 2, 3, 3}, 2},
        {flags({"--refuse-end", "1"}), false, false, {0, 1, 2, 3}, 0},
        {flags({"--refuse-request", "1"}), true, false, {}, 0},
        {flags({"--capacity", "999"}), true, false, {}, 0},
        {flags({"--capacity", "1000"}), false, true, {0, 1, 2, 3}, 0},
        {flags({"--baud", "19200", "--split"}), false, true, {0, 1, 2, 3}, 0},
        {flags({"--noise", "30", "--seed", "9"}), false, true, {0, 1, 2, 3}, 0},
    };
    for (const UpgradeFault &c : cases) {
        SCOPED_TRACE(c.flags.join(QLatin1Char(' ')).toStdString());
        SimFixture lineFixture;
        SimClient lineClient;
        ASSERT_TRUE(lineFixture.startWithArguments(c.flags)) << lineFixture.errorString().toStdString();
        ASSERT_TRUE(lineClient.open(lineFixture.path()));
        ASSERT_TRUE(lineClient.startUpgrade(writeImage(lineFixture, image)));
        ASSERT_TRUE(SimFixture::waitUntil([&] { return lineClient.upgradeFinished(); }));

        EXPECT_EQ(lineClient.requestRefused(), c.requestRefused);
        EXPECT_EQ(lineClient.upgradeSucceeded(), c.succeeded);
        EXPECT_EQ(lineClient.chunksSent(), c.chunks);
        EXPECT_EQ(lineClient.refusedChunkCount(), c.refusedChunks);
        // Only a successful upgrade leaves the image on the device; every failing case must leave
        // its stored image equal to an empty QByteArray.
        EXPECT_EQ(lineFixture.device(1).storedImage(), c.succeeded ? image : QByteArray());
    }
}

TEST_F(SimFaultTest, RefusedRequestEndsTheUpgradeAndANewStartSucceeds)
{
    // The second start below succeeds, so this flag refuses only the first request.
    startWith(flags({"--refuse-request", "1"}));
    const QByteArray image = patternImage(600);
    const QString path = writeImage(image);
    ASSERT_TRUE(client.startUpgrade(path));
    ASSERT_TRUE(SimFixture::waitUntil([this] { return client.upgradeFinished(); }));
    EXPECT_TRUE(client.requestRefused());
    // The barrier makes sure that no chunk sent after the refusal is still on its way before the
    // chunk list is checked.
    ASSERT_TRUE(barrier(1));
    EXPECT_TRUE(client.chunksSent().empty());

    // The same file is used again: a refused request leaves the client able to start a new
    // upgrade.
    ASSERT_TRUE(client.startUpgrade(path));
    ASSERT_TRUE(SimFixture::waitUntil([this] { return client.upgradeFinished(); }));
    EXPECT_TRUE(client.upgradeSucceeded());
    EXPECT_EQ(fixture.device(1).storedImage(), image);
}

// A lost or spoilt acknowledgement costs one resend of the same chunk after the deadline; the
// device acknowledges the repeated chunk again without storing it twice.
TEST_F(SimFaultTest, ChunkWhoseAcknowledgementIsLostIsSentAgainAndNotStoredTwice)
{
    // Pairs a fault flag, applied to reply 3, with the log line the simulator is expected to write
    // for it.
    struct Case
    {
        const char *flag;
        const char *logged;
    };
    // Reply 1 acknowledges the request, 2 chunk 0, 3 chunk 1.
    const Case cases[] = {
        {"--drop", "dropped reply #3"},
        {"--corrupt", "corrupted CRC16 of reply #3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flag);
        SimFixture lineFixture;
        SimClient lineClient;
        ASSERT_TRUE(lineFixture.startWithArguments(flags({c.flag, "3"})));
        ASSERT_TRUE(lineClient.open(lineFixture.path()));
        // Shortens the reply deadline to 200 ms, so the lost acknowledgement leads to a resend
        // without a long wait.
        lineClient.upgrade().setReplyTimeout(200);
        const QByteArray image = patternImage(1000);
        ASSERT_TRUE(lineClient.startUpgrade(writeImage(lineFixture, image)));
        ASSERT_TRUE(SimFixture::waitUntil([&] { return lineClient.upgradeFinished(); }));
        EXPECT_TRUE(lineFixture.logContains(QString::fromLatin1(c.logged)));
        EXPECT_TRUE(lineClient.upgradeSucceeded()) << lineClient.upgrade().reason().toStdString();
        // Chunk 1 appears twice because its acknowledgement was reply 3. It is sent once more,
        // then chunks 2 and 3 follow as usual.
        EXPECT_EQ(lineClient.chunksSent(), (std::vector<uint32_t>{0, 1, 1, 2, 3}));
        EXPECT_EQ(lineClient.upgrade().resendCount(), 1);
        // A single request frame at the device shows that the resend repeated only the chunk, not
        // the whole upgrade.
        EXPECT_EQ(lineFixture.device(1).frameCount(UPGRADE_REQUEST), 1);
        EXPECT_EQ(lineFixture.device(1).storedImage(), image);
        EXPECT_EQ(lineFixture.device(1).storedCount(), 1);
    }
}

TEST_F(SimFaultTest, UnplugAfterChunkComesBackUnderTheSamePath)
{
    // The line is unplugged after chunk 1 and, as the wait below shows, plugged back in after the
    // delay.
    startWith(flags({"--unplug-after-chunk", "1", "--unplug-delay", "100"}));
    const QString link = fixture.path();
    bool linkGoneWhileUnplugged = false;
    // Runs when the simulator signals the unplug. It records whether the link path is gone
    // entirely, being neither an existing file nor a dangling symbolic link.
    QObject::connect(&fixture.simulator(), &DeviceSimulator::unplugged, &fixture.simulator(), [&] {
        linkGoneWhileUnplugged = !QFileInfo::exists(link) && !QFileInfo(link).isSymLink();
    });

    const QByteArray image = patternImage(1000);
    ASSERT_TRUE(client.startUpgrade(writeImage(image)));
    // Two plugs in total: the first start and the return after the unplug.
    ASSERT_TRUE(SimFixture::waitUntil([this] { return fixture.simulator().plugCount() == 2; }));
    EXPECT_TRUE(linkGoneWhileUnplugged);
    EXPECT_GT(client.portErrorCount(), 0);
    EXPECT_FALSE(client.isOpen());
    // The transfer waits for its port instead of sending into nothing.
    EXPECT_TRUE(client.upgrade().isWaitingForPort());
    EXPECT_EQ(client.chunksSent(), (std::vector<uint32_t>{0, 1}));
    // The device took chunks 0 and 1 and expects chunk 2 next, although the transfer below starts
    // over.
    EXPECT_EQ(fixture.device(1).nextChunk(), 2u);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), fixture.slavePath());

    // What port discovery does when the port returns during an upgrade: reopen, start over.
    ASSERT_TRUE(client.open(link)) << client.errorString().toStdString();
    client.restartUpgrade();
    ASSERT_TRUE(SimFixture::waitUntil([this] { return client.upgradeFinished(); }));
    EXPECT_TRUE(client.upgradeSucceeded());
    // Chunks 0 and 1 appear twice because restartUpgrade begins again from chunk 0, not from where
    // the device stopped.
    EXPECT_EQ(client.chunksSent(), (std::vector<uint32_t>{0, 1, 0, 1, 2, 3}));
    EXPECT_EQ(fixture.device(1).storedImage(), image);
    EXPECT_EQ(fixture.simulator().plugCount(), 2); // once only
}

TEST_F(SimFaultTest, ClientNoticesTheLineGoing)
{
    startWith({});
    fixture.simulator().unplug(-1);
    EXPECT_FALSE(fixture.simulator().isPlugged());
    // The port reports an error once its line is gone, without anything being written.
    ASSERT_TRUE(SimFixture::waitUntil([this] { return client.portErrorCount() > 0; }));
    EXPECT_FALSE(client.isOpen());
}

TEST_F(SimFaultTest, SameSeedReplaysTheSameFaults)
{
    // Starts one line with the given seed and random faults (split, noise and a 0.2 drop rate) and
    // sends four version broadcasts. It returns only the log lines that begin with "fault:".
    const auto faultLines = [](const char *seed) {
        SimFixture lineFixture;
        SimClient lineClient;
        EXPECT_TRUE(lineFixture.startWithArguments(
            flags({"--devices", "1,2,3", "--seed", seed, "--split", "--noise", "16", "--drop-rate", "0.2"})));
        EXPECT_TRUE(lineClient.open(lineFixture.path()));
        for (int i = 0; i < 4; ++i)
            lineClient.comm().sendVersionCheck(&lineClient.port(), VERSION_CHECK);
        // Waits for all four requests to reach the simulator, so each run's fault log covers the
        // same traffic.
        EXPECT_TRUE(SimFixture::waitUntil([&] { return lineFixture.simulator().framesReceived() == 4; }));
        QStringList faults;
        for (const QString &line : lineFixture.log()) {
            if (line.startsWith(QStringLiteral("fault:")))
                faults.append(line);
        }
        return faults;
    };
    const QStringList first = faultLines("1234");
    // Requiring some fault lines keeps the equality below from passing on two empty lists.
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(first, faultLines("1234"));
}

} // namespace
