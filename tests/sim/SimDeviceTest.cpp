/*
 * Drives the simulated device through its public handling path: each test builds request frames
 * the way the PC does, hands them to SimDevice::handle, and checks the SimResponse together with
 * the device's counters and stored state. The helpers in the anonymous namespace build upgrade
 * request, chunk and end payloads and can walk a whole upgrade. Every test constructs its own
 * SimDevice, so no state carries over between tests. The upgrade tests keep to the order request,
 * chunks from index 0 upward, then an end frame carrying the image's MD5. They then break that
 * order, the address, the digest or the capacity, or inject refusals by count, rate, seed or
 * reply-timing callback. The remaining tests cover version, parameter and run-data replies and
 * short payloads.
 */
#include "protocol/CommandCode.h"
#include "protocol/FrameBuilder.h"
#include "protocol/ReceivedFrame.h"
#include "protocol/payloads/ImageChunk.h"
#include "protocol/payloads/ParameterRecord.h"
#include "protocol/payloads/RunData.h"
#include "protocol/payloads/SetPoint.h"
#include "protocol/payloads/UpgradeEnd.h"
#include "protocol/payloads/UpgradeRequest.h"
#include "protocol/payloads/VersionInfo.h"
#include "sim/SimDevice.h"
#include "sim/SimRecode.h"
#include "support/PatternImage.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Hands one request frame, built as the PC builds it, to the device.
SimResponse deliver(SimDevice &device, uint16_t command, const QByteArray &payload, uint8_t receiverType = 9,
                    uint8_t receiverId = 1, uint16_t sequence = 0)
{
    // The defaults, type 9 and id 1, address a SimDevice(1) directly. The address test below shows
    // that such a device also answers 255/255, but no other mix.
    FrameAddress address;
    address.receiverType = receiverType;
    address.receiverId = receiverId;
    // The frame is turned into bytes and parsed back through ReceivedFrame, so the device sees the
    // request only after the same build-and-parse path that real bytes take, address fields
    // included.
    const QByteArray frame = buildFrame(
        command, sequence, reinterpret_cast<const uint8_t *>(payload.constData()), payload.size(), address);
    return device.handle(ReceivedFrame(reinterpret_cast<const uint8_t *>(frame.constData()),
                                       static_cast<std::size_t>(frame.size())));
}

// Only imageSize is set. The device checks it against its capacity and later against the total
// received, so an end frame before the last chunk is refused.
QByteArray requestPayload(uint32_t size)
{
    UpgradeRequest request;
    request.imageSize = size;
    return request.toBytes();
}

// Chunk index of an image as the PC cuts it: 256 bytes from index x 256, zeros past the end.
QByteArray chunkPayload(const QByteArray &image, uint32_t index)
{
    ImageChunk chunk;
    chunk.chunkIndex = index;
    // For index 2 of a 700-byte image the offset is 512, and mid yields the last 188 bytes. Past
    // the end of the image mid yields nothing, so index 4 of a 1000-byte image carries no image
    // bytes at all.
    const int offset = static_cast<int>(index * 256);
    const QByteArray part = image.mid(offset, 256);
    // mid caps part at 256 bytes, so the copy stays within chunk.bytes as long as that array holds
    // 256 bytes.
    std::copy(part.begin(), part.end(), chunk.bytes.begin());
    return chunk.toBytes();
}

QByteArray endPayload(const QByteArray &image)
{
    UpgradeEnd end;
    // The digest covers only the image bytes, not the zero padding of the last chunk, so the
    // device must hash just the announced size. An empty image gets the MD5 of empty input.
    const QByteArray digest = QCryptographicHash::hash(image, QCryptographicHash::Md5);
    std::copy(digest.begin(), digest.end(), end.md5.begin());
    return end.toBytes();
}

// Both expectations are soft, so a bad reply is reported and the test goes on. On an empty payload
// the function returns -1, so a comparison with 0 fails instead of reading out of range. The byte
// is read unsigned, so recodes range from 0 to 255.
int recodeOf(const SimResponse &response)
{
    EXPECT_TRUE(response.answered);
    EXPECT_EQ(response.payload.size(), 1);
    return response.payload.isEmpty() ? -1 : static_cast<uint8_t>(response.payload.at(0));
}

// Sends the whole image; returns the recode of the end frame.
int upgrade(SimDevice &device, const QByteArray &image, uint8_t id = 1)
{
    // The request, every chunk and the end frame go to type 9 and the given id, so a device built
    // with another id answers none of them.
    EXPECT_EQ(recodeOf(deliver(device, UPGRADE_REQUEST, requestPayload(image.size()), 9, id)), 0);
    // This is a rounding-up division: 257 bytes give (257 + 255) / 256 = 2 chunks and 256 bytes
    // give 1. An empty image still sends one chunk, which carries only padding.
    const uint32_t chunks = image.isEmpty() ? 1 : static_cast<uint32_t>((image.size() + 255) / 256);
    for (uint32_t i = 0; i < chunks; ++i)
        EXPECT_EQ(recodeOf(deliver(device, UPGRADE_DATA, chunkPayload(image, i), 9, id, i)), 0)
            << "chunk " << i;
    // The end frame's recode is returned rather than checked, so callers can expect either an
    // acceptance or a refusal.
    return recodeOf(deliver(device, UPGRADE_END, endPayload(image), 9, id));
}

TEST(SimDevice, AnswersOnlyFramesForItsTypeAndId)
{
    struct Case
    {
        uint8_t receiverType;
        uint8_t receiverId;
        bool answered;
    };
    // Only the device's exact type and id (9/3) or the full broadcast 255/255 match. Half
    // broadcasts such as 9/255 and 255/3, other ids and other types such as 1, 10 and 128 do not.
    const Case cases[] = {
        {9, 3, true},    {255, 255, true}, {9, 255, false},   {255, 3, false},
        {9, 1, false},   {9, 4, false},    {128, 3, false},   {1, 3, false},
        {255, 2, false}, {10, 255, false}, {128, 255, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "receiver " << int(c.receiverType) << "/" << int(c.receiverId));
        SimDevice device(3);
        FrameAddress address;
        address.receiverType = c.receiverType;
        address.receiverId = c.receiverId;
        const QByteArray frame = buildFrame(VERSION_CHECK, 0, nullptr, 0, address);
        const ReceivedFrame received(reinterpret_cast<const uint8_t *>(frame.constData()), frame.size());
        // The address check is called directly rather than through handle, so no counters or
        // replies are involved.
        EXPECT_EQ(device.isAddressedBy(received), c.answered);
    }
}

TEST(SimDevice, VersionRepliesDifferPerDeviceAndFollowSettings)
{
    SimDevice one(1);
    SimDevice two(2);
    // Both queries use the broadcast address, so each device answers whatever its id is.
    const SimResponse first = deliver(one, VERSION_CHECK, {}, 255, 255);
    const SimResponse second = deliver(two, VERSION_CHECK, {}, 255, 255);
    ASSERT_TRUE(first.answered);
    ASSERT_TRUE(second.answered);
    EXPECT_EQ(first.command, VERSION_CHECK);
    // Twelve bytes hold three 4-byte fields, laid out as the expected hex below shows.
    ASSERT_EQ(first.payload.size(), 12);
    EXPECT_NE(first.payload, second.payload);
    // Device 1 by default: loader 1.0.0.1, app 2.3.0.1, CPU C0-DE-00-01, little-endian words.
    EXPECT_EQ(first.payload.toHex(), QByteArray("01000001"
                                                "01000302"
                                                "c0de0001"));

    // The public version fields are read at every reply, so changing them after construction
    // changes the next answer. The expected hex shows the two version words sent little-endian and
    // the cpuId bytes sent in array order.
    two.version.loaderVersion = 0x01020304;
    two.version.appVersion = 0x0A0B0C0D;
    two.version.cpuId = {0xAA, 0xBB, 0xCC, 0xDD};
    EXPECT_EQ(deliver(two, VERSION_CHECK, {}, 255, 255).payload.toHex(), QByteArray("04030201"
                                                                                    "0d0c0b0a"
                                                                                    "aabbccdd"));
}

TEST(SimDevice, StoresImagesOfEverySizeByteForByte)
{
    // The sizes sit around the 256-byte chunk boundary (255, 256, 257, 512, 513), with an empty
    // image included. A device that hashed or stored the padding of the last chunk would fail
    // every size that is not a multiple of 256.
    for (const int size : {0, 1, 255, 256, 257, 512, 513, 1000, 4096}) {
        SCOPED_TRACE(testing::Message() << "image of " << size << " bytes");
        SimDevice device(1);
        const QByteArray image = patternImage(size);
        EXPECT_EQ(upgrade(device, image), 0);
        EXPECT_EQ(device.storedImage(), image);
        // One successful upgrade stores exactly once, and the device is no longer receiving after
        // the end frame.
        EXPECT_EQ(device.storedCount(), 1);
        EXPECT_FALSE(device.isReceiving());
    }
}

TEST(SimDevice, RepeatedLastChunkIsAcknowledgedButNotStoredTwice)
{
    SimDevice device(1);
    // 700 bytes make three chunks of 256, 256 and 188 bytes.
    const QByteArray image = patternImage(700);
    ASSERT_EQ(recodeOf(deliver(device, UPGRADE_REQUEST, requestPayload(700))), 0);
    ASSERT_EQ(recodeOf(deliver(device, UPGRADE_DATA, chunkPayload(image, 0))), 0);
    ASSERT_EQ(recodeOf(deliver(device, UPGRADE_DATA, chunkPayload(image, 1))), 0);
    // The acknowledgement of chunk 1 was lost; the PC sends chunk 1 again.
    const SimResponse repeat = deliver(device, UPGRADE_DATA, chunkPayload(image, 1));
    EXPECT_EQ(recodeOf(repeat), 0);
    // The duplicate is acknowledged with recode 0, but acceptedChunk stays empty, which tells the
    // caller that no data was taken.
    EXPECT_FALSE(repeat.acceptedChunk.has_value());
    // Still 512 bytes, two chunks, rather than 768: the repeat of chunk 1 was not appended.
    EXPECT_EQ(device.receivedImage(), image.left(512));
    ASSERT_EQ(recodeOf(deliver(device, UPGRADE_DATA, chunkPayload(image, 2))), 0);
    EXPECT_EQ(recodeOf(deliver(device, UPGRADE_END, endPayload(image))), 0);
    EXPECT_EQ(device.storedImage(), image);
}

TEST(SimDevice, RepeatedEndIsAcknowledgedButNotStoredTwice)
{
    SimDevice device(1);
    const QByteArray image = patternImage(300);
    // 300 bytes make two chunks, and this upgrade stores the image once.
    ASSERT_EQ(upgrade(device, image), 0);
    // The acknowledgement of the end frame was lost; the PC sends it again.
    EXPECT_EQ(recodeOf(deliver(device, UPGRADE_END, endPayload(image))), 0);
    EXPECT_EQ(device.storedCount(), 1);
    // Another image's end frame is still no transfer of its own.
    EXPECT_NE(recodeOf(deliver(device, UPGRADE_END, endPayload(patternImage(301)))), 0);
    // After a new request, the old end frame means nothing any more.
    ASSERT_EQ(recodeOf(deliver(device, UPGRADE_REQUEST, requestPayload(300))), 0);
    // The new request cleared the received bytes, so the same end frame now meets an incomplete
    // transfer and is refused without storing again.
    EXPECT_NE(recodeOf(deliver(device, UPGRADE_END, endPayload(image))), 0);
    EXPECT_EQ(device.storedCount(), 1);
}

TEST(SimDevice, RefusesWhatBreaksTheTransferOrder)
{
    // 1000 bytes make chunks 0 to 3, so index 4 is past the image.
    const QByteArray image = patternImage(1000);
    struct Case
    {
        const char *name;
        std::vector<uint32_t> acceptedFirst; // chunks sent (and accepted) before the faulty one
        uint32_t faultyChunk;
    };
    // The device takes only the next index, or a repeat of the last accepted one. After chunks 0,
    // 1 and 2, a resent chunk 2 would be acknowledged, but chunk 0 is refused.
    const Case cases[] = {
        {"chunk 1 first", {}, 1},
        {"skipping chunk 1", {0}, 2},
        {"an older chunk than the last", {0, 1, 2}, 0},
        {"a chunk past the image", {0, 1, 2, 3}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimDevice device(1);
        ASSERT_EQ(recodeOf(deliver(device, UPGRADE_REQUEST, requestPayload(1000))), 0);
        for (const uint32_t index : c.acceptedFirst)
            ASSERT_EQ(recodeOf(deliver(device, UPGRADE_DATA, chunkPayload(image, index))), 0);
        const QByteArray before = device.receivedImage();
        EXPECT_EQ(recodeOf(deliver(device, UPGRADE_DATA, chunkPayload(image, c.faultyChunk))),
                  SimRecode::kOutOfOrder);
        // Exactly one kOutOfOrder was counted, so the chunks accepted earlier produced no such
        // recode.
        EXPECT_EQ(device.recodeCount(SimRecode::kOutOfOrder), 1);
        EXPECT_EQ(device.receivedImage(), before);
        // Chunks are accepted from 0 upward, so the number accepted equals the next expected
        // index, and a refusal leaves it unchanged.
        EXPECT_EQ(device.nextChunk(), c.acceptedFirst.size());
    }
}

TEST(SimDevice, RefusesChunksAndEndWithoutRequest)
{
    SimDevice device(1);
    const QByteArray image = patternImage(10);
    // Neither a chunk nor an end frame is accepted before a request starts a transfer.
    EXPECT_NE(recodeOf(deliver(device, UPGRADE_DATA, chunkPayload(image, 0))), 0);
    EXPECT_NE(recodeOf(deliver(device, UPGRADE_END, endPayload(image))), 0);
    EXPECT_TRUE(device.storedImage().isEmpty());
}

TEST(SimDevice, EndIsAcceptedOnlyForTheCompleteImageWithItsDigest)
{
    // 600 bytes make three chunks, the last one 88 bytes long.
    const QByteArray image = patternImage(600);
    {
        SCOPED_TRACE("digest of another image");
        SimDevice device(1);
        ASSERT_EQ(recodeOf(deliver(device, UPGRADE_REQUEST, requestPayload(600))), 0);
        for (uint32_t i = 0; i < 3; ++i)
            ASSERT_EQ(recodeOf(deliver(device, UPGRADE_DATA, chunkPayload(image, i))), 0);
        QByteArray other = image;
        // Flipping the lowest bit of the last byte changes the MD5, while the received bytes stay
        // those of the real image.
        other[599] = static_cast<char>(other.at(599) ^ 1);
        EXPECT_NE(recodeOf(deliver(device, UPGRADE_END, endPayload(other))), 0);
        EXPECT_TRUE(device.storedImage().isEmpty());
        // A refused end leaves the received bytes in place, even though nothing was stored.
        EXPECT_EQ(device.receivedImage(), image); // kept for inspection
    }
    {
        SCOPED_TRACE("end before the last chunk");
        SimDevice device(1);
        ASSERT_EQ(recodeOf(deliver(device, UPGRADE_REQUEST, requestPayload(600))), 0);
        for (uint32_t i = 0; i < 2; ++i)
            ASSERT_EQ(recodeOf(deliver(device, UPGRADE_DATA, chunkPayload(image, i))), 0);
        // The digest of the 512 bytes received would match them, but not the announced size.
        EXPECT_NE(recodeOf(deliver(device, UPGRADE_END, endPayload(image.left(512)))), 0);
        EXPECT_TRUE(device.storedImage().isEmpty());
    }
}

TEST(SimDevice, AFlashedAppVersionIsReportedOnlyOnceAnImageIsStored)
{
    SimDevice device(1);
    device.flashedAppVersion = 0x02040000;
    // The app version is decoded from a broadcast version reply. This relies on that reply
    // carrying a full VersionInfo, which the version test checks as 12 bytes.
    const auto appVersion = [&device]() {
        return VersionInfo::decode(reinterpret_cast<const uint8_t *>(
                                       deliver(device, VERSION_CHECK, {}, 255, 255).payload.constData()))
            .appVersion;
    };
    const uint32_t before = device.version.appVersion;
    EXPECT_NE(before, 0x02040000u);
    // refuseEnds counts refusals down, so only the first upgrade's end is refused and the second
    // goes through, as the refusal tests below also show.
    device.refuseEnds = 1;
    // After a refused end nothing is stored, so the reported app version must still be the one set
    // at construction.
    EXPECT_NE(upgrade(device, patternImage(700)), 0);
    EXPECT_EQ(appVersion(), before);
    EXPECT_EQ(upgrade(device, patternImage(700)), 0);
    // Once an image is stored, the reply reports flashedAppVersion in place of the default app
    // version.
    EXPECT_EQ(appVersion(), 0x02040000u);
}

TEST(SimDevice, RefusesImagesBeyondItsCapacity)
{
    SimDevice device(1);
    device.capacity = 2048;
    // The capacity bound is inclusive: 2049 bytes are refused and 2048 accepted. A refused request
    // must not leave the device receiving.
    EXPECT_NE(recodeOf(deliver(device, UPGRADE_REQUEST, requestPayload(2049))), 0);
    EXPECT_FALSE(device.isReceiving());
    EXPECT_EQ(recodeOf(deliver(device, UPGRADE_REQUEST, requestPayload(2048))), 0);
    EXPECT_TRUE(device.isReceiving());
}

TEST(SimDevice, NewRequestStartsOver)
{
    SimDevice device(1);
    const QByteArray first = patternImage(1000);
    ASSERT_EQ(recodeOf(deliver(device, UPGRADE_REQUEST, requestPayload(1000))), 0);
    ASSERT_EQ(recodeOf(deliver(device, UPGRADE_DATA, chunkPayload(first, 0))), 0);
    ASSERT_EQ(recodeOf(deliver(device, UPGRADE_DATA, chunkPayload(first, 1))), 0);

    QByteArray second = patternImage(300);
    // fill keeps the size at 300 and sets every byte to 0x5A, so the second image differs from
    // anything received for the first.
    second.fill('\x5A');
    ASSERT_EQ(recodeOf(deliver(device, UPGRADE_REQUEST, requestPayload(300))), 0);
    EXPECT_TRUE(device.receivedImage().isEmpty());
    // The new request reset the expected index to 0, so chunk 2 of the old transfer is now out of
    // order.
    EXPECT_NE(recodeOf(deliver(device, UPGRADE_DATA, chunkPayload(first, 2))), 0);
    ASSERT_EQ(recodeOf(deliver(device, UPGRADE_DATA, chunkPayload(second, 0))), 0);
    ASSERT_EQ(recodeOf(deliver(device, UPGRADE_DATA, chunkPayload(second, 1))), 0);
    EXPECT_EQ(recodeOf(deliver(device, UPGRADE_END, endPayload(second))), 0);
    EXPECT_EQ(device.storedImage(), second);
}

TEST(SimDevice, RefusesOnCommandAsOftenAsAsked)
{
    const QByteArray image = patternImage(800);
    {
        SCOPED_TRACE("two requests refused");
        SimDevice device(1);
        // Each refused request uses up one of the two counted refusals, so the third request, sent
        // inside upgrade, is accepted.
        device.refuseRequests = 2;
        EXPECT_NE(recodeOf(deliver(device, UPGRADE_REQUEST, requestPayload(800))), 0);
        EXPECT_NE(recodeOf(deliver(device, UPGRADE_REQUEST, requestPayload(800))), 0);
        EXPECT_EQ(upgrade(device, image), 0);
    }
    {
        SCOPED_TRACE("chunk 2 refused three times");
        SimDevice device(1);
        // The count is kept per chunk index: only index 2 is refused, three times, each time with
        // the fault flag set.
        device.refuseChunks[2] = 3;
        ASSERT_EQ(recodeOf(deliver(device, UPGRADE_REQUEST, requestPayload(800))), 0);
        ASSERT_EQ(recodeOf(deliver(device, UPGRADE_DATA, chunkPayload(image, 0))), 0);
        ASSERT_EQ(recodeOf(deliver(device, UPGRADE_DATA, chunkPayload(image, 1))), 0);
        for (int i = 0; i < 3; ++i) {
            const SimResponse refused = deliver(device, UPGRADE_DATA, chunkPayload(image, 2));
            EXPECT_NE(recodeOf(refused), 0);
            EXPECT_TRUE(refused.fault);
        }
        // Chunk 2 is sent a fourth time, now accepted, followed by chunk 3. 800 bytes make four
        // chunks, and the refusals left the expected index at 2.
        for (uint32_t i = 2; i < 4; ++i)
            ASSERT_EQ(recodeOf(deliver(device, UPGRADE_DATA, chunkPayload(image, i))), 0);
        EXPECT_EQ(recodeOf(deliver(device, UPGRADE_END, endPayload(image))), 0);
        EXPECT_EQ(device.storedImage(), image);
    }
    {
        SCOPED_TRACE("end refused once");
        SimDevice device(1);
        device.refuseEnds = 1;
        // The first end is refused and nothing is stored. The second call to upgrade starts a new
        // transfer with a fresh request, so the whole image is sent again and stored.
        EXPECT_NE(upgrade(device, image), 0);
        EXPECT_TRUE(device.storedImage().isEmpty());
        EXPECT_EQ(upgrade(device, image), 0);
        EXPECT_EQ(device.storedImage(), image);
    }
}

// Sends every chunk of the image, each again as long as it is refused, checking that a refusal
// leaves the received bytes as they were. Returns the recodes of every chunk sent, in order.
std::vector<int> sendResendingRefused(SimDevice &device, const QByteArray &image)
{
    std::vector<int> recodes;
    // There is no special case for an empty image here; callers pass images of at least one chunk.
    const uint32_t chunks = static_cast<uint32_t>((image.size() + 255) / 256);
    for (uint32_t i = 0; i < chunks; ++i) {
        for (;;) {
            const QByteArray before = device.receivedImage();
            const int recode =
                recodeOf(deliver(device, UPGRADE_DATA, chunkPayload(image, i), 9, device.id()));
            recodes.push_back(recode);
            if (recode == 0)
                break;
            // A randomly refused chunk must come back with recode 1. It must leave the received
            // bytes as they were and the expected index at i, so a resend of the same index is
            // taken.
            EXPECT_EQ(recode, 1) << "chunk " << i;
            EXPECT_EQ(device.receivedImage(), before) << "refused chunk " << i << " was stored";
            EXPECT_EQ(device.nextChunk(), i);
            // The loop stops on any other recode, or after 100000 sends, so a device that keeps
            // refusing ends the loop rather than spinning forever.
            if (recode != 1 || recodes.size() > 100000)
                return recodes;
        }
    }
    return recodes;
}

TEST(SimDevice, RandomChunkRefusalsComeAtTheRateAndResendsCompleteTheImage)
{
    struct Case
    {
        double rate;
        double lowest; // share of refused sends
        double highest;
    };
    // Each case pairs a configured rate with bounds on the share of refused sends. A rate of 0.0
    // must refuse nothing.
    const Case cases[] = {{0.0, 0.0, 0.0}, {0.1, 0.05, 0.15}, {0.3, 0.2, 0.4}, {0.6, 0.5, 0.7}};
    // 2000 × 256 − 100 = 511900 bytes. (511900 + 255) / 256 rounds down to 2000, so the last chunk
    // holds 156 bytes.
    const QByteArray image = patternImage(2000 * 256 - 100); // 2000 chunks, the last one short
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate);
        SimDevice device(1);
        // A fixed seed makes the refusals the same on every run, so the bounds are checked against
        // one reproducible stream.
        device.setSeed(42);
        device.refuseChunkRate = c.rate;
        ASSERT_EQ(recodeOf(deliver(device, UPGRADE_REQUEST, requestPayload(image.size()))), 0);
        const std::vector<int> recodes = sendResendingRefused(device, image);
        const auto refused = std::count(recodes.begin(), recodes.end(), 1);
        // The share is refused sends divided by all sends, resends included.
        const double share = static_cast<double>(refused) / static_cast<double>(recodes.size());
        // Accepted sends must number exactly 2000: each chunk is accepted once and only once,
        // however often it was refused first.
        EXPECT_EQ(static_cast<long>(recodes.size()) - refused, 2000);
        EXPECT_GE(share, c.lowest);
        EXPECT_LE(share, c.highest);
        EXPECT_EQ(recodeOf(deliver(device, UPGRADE_END, endPayload(image))), 0);
        EXPECT_EQ(device.storedImage(), image);
    }
}

TEST(SimDevice, SameSeedGivesTheSameRandomRefusals)
{
    // 300 × 256 bytes make exactly 300 full chunks.
    const QByteArray image = patternImage(300 * 256);
    const auto run = [&image](uint8_t id, uint32_t seed) {
        SimDevice device(id);
        device.setSeed(seed);
        device.refuseChunkRate = 0.3;
        EXPECT_EQ(recodeOf(deliver(device, UPGRADE_REQUEST, requestPayload(image.size()), 9, id)), 0);
        return sendResendingRefused(device, image);
    };
    const std::vector<int> first = run(1, 7);
    EXPECT_EQ(run(1, 7), first);
    // 300 chunks at 0.3: two streams alike by chance are out of the question.
    EXPECT_NE(run(1, 8), first);
    // Same seed but another id must give another stream, so the device id feeds into the random
    // refusals. Otherwise devices sharing a line would refuse in step.
    EXPECT_NE(run(2, 7), first) << "devices on one line must not refuse in step";
}

TEST(SimDevice, RandomRefusalsOfRequestsAndEndsStoreNothing)
{
    const QByteArray image = patternImage(600);
    {
        SCOPED_TRACE("request refused");
        SimDevice device(1);
        // A rate of 1.0 refuses every request. The device answers recode 1 with the fault flag and
        // does not start receiving.
        device.refuseRequestRate = 1.0;
        const SimResponse refused = deliver(device, UPGRADE_REQUEST, requestPayload(image.size()));
        EXPECT_EQ(recodeOf(refused), 1);
        EXPECT_TRUE(refused.fault);
        EXPECT_FALSE(device.isReceiving());
        // With no transfer started, a chunk gets recode 4 rather than the random-refusal recode 1.
        EXPECT_EQ(recodeOf(deliver(device, UPGRADE_DATA, chunkPayload(image, 0))), 4);
        device.refuseRequestRate = 0.0;
        EXPECT_EQ(upgrade(device, image), 0);
        EXPECT_EQ(device.storedImage(), image);
    }
    {
        SCOPED_TRACE("end refused");
        SimDevice device(1);
        device.refuseEndRate = 1.0;
        // Every end is refused, so upgrade returns the end frame's recode 1 and nothing is counted
        // as stored.
        EXPECT_EQ(upgrade(device, image), 1);
        EXPECT_TRUE(device.storedImage().isEmpty());
        EXPECT_EQ(device.storedCount(), 0);
        device.refuseEndRate = 0.0;
        EXPECT_EQ(upgrade(device, image), 0);
        EXPECT_EQ(device.storedImage(), image);
    }
    {
        SCOPED_TRACE("half the ends refused over many upgrades");
        SimDevice device(1);
        device.setSeed(3);
        // With seed 3 and rate 0.5, about 200 of the 400 upgrades should store. The bounds from
        // 140 to 260 allow for the spread.
        device.refuseEndRate = 0.5;
        int accepted = 0;
        for (int i = 0; i < 400; ++i)
            accepted += upgrade(device, image) == 0 ? 1 : 0;
        // The same image stored again still counts, so the stored count equals the number of
        // accepted ends.
        EXPECT_EQ(device.storedCount(), accepted);
        EXPECT_GE(accepted, 140);
        EXPECT_LE(accepted, 260);
    }
}

// The reply timing is asked once per upgrade frame, and counts copies as a device sees them:
// per request, per chunk index and per end frame, across transfers, silent frames included.
TEST(SimDevice, ReplyTimingSeesEachUpgradeFrameWithItsCopyCount)
{
    struct Step
    {
        const char *what;
        uint16_t command;
        uint32_t chunk;
        int copy; // 0: the reply timing is not asked
        bool silent = false;
    };
    // Traced copy counts: the second request is copy 2 because requests are counted across
    // transfers. Chunk 0 of the new transfer is copy 2 for the same reason. The silent chunk 1 is
    // not asked but still counted, so the next chunk 1 is copy 4. Version and parameter queries
    // never reach the callback.
    const Step steps[] = {
        {"request", UPGRADE_REQUEST, 0, 1},
        {"chunk 0", UPGRADE_DATA, 0, 1},
        {"version query between", VERSION_CHECK, 0, 0},
        {"chunk 1", UPGRADE_DATA, 1, 1},
        {"chunk 1 again", UPGRADE_DATA, 1, 2},
        {"request again, starting over", UPGRADE_REQUEST, 0, 2},
        {"chunk 0 of the new transfer", UPGRADE_DATA, 0, 2},
        {"chunk 1 while silent", UPGRADE_DATA, 1, 0, true},
        {"chunk 1 of the new transfer", UPGRADE_DATA, 1, 4},
        {"chunk 2", UPGRADE_DATA, 2, 1},
        {"parameter query between", PARAMETER_CHECK, 0, 0},
        {"end", UPGRADE_END, 0, 1},
        {"end again", UPGRADE_END, 0, 2},
    };
    const QByteArray image = patternImage(600);
    SimDevice device(1);
    std::vector<SimDevice::FrameSeen> seen;
    // The callback records every frame it sees and returns a default ReplyPlan, which the next
    // test relies on to leave the device's normal answer unchanged.
    device.replyTiming = [&seen](const SimDevice::FrameSeen &frame) {
        seen.push_back(frame);
        return SimDevice::ReplyPlan();
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        QByteArray payload;
        if (step.command == UPGRADE_REQUEST)
            payload = requestPayload(image.size());
        else if (step.command == UPGRADE_DATA)
            payload = chunkPayload(image, step.chunk);
        else if (step.command == UPGRADE_END)
            payload = endPayload(image);
        // Silence is set per step, so only the marked step is silent.
        device.silent = step.silent;
        const std::size_t before = seen.size();
        const SimResponse response = deliver(device, step.command, payload);

        // The response carries the chunk index only for data frames that were handled while not
        // silent; all other frames give nullopt.
        EXPECT_EQ(response.chunk, step.command == UPGRADE_DATA && !step.silent
                                      ? std::optional<uint32_t>(step.chunk)
                                      : std::nullopt);
        if (step.copy == 0) {
            EXPECT_EQ(seen.size(), before);
            continue;
        }
        ASSERT_EQ(seen.size(), before + 1);
        EXPECT_EQ(seen.back().command, step.command);
        EXPECT_EQ(seen.back().chunk, step.chunk);
        EXPECT_EQ(seen.back().copy, step.copy);
    }
    // Despite the repeats and the restart, chunk 2 completes the 600-byte image and the end frame
    // stores it.
    EXPECT_EQ(device.storedImage(), image);
}

// The plan changes what is answered and when, never what the device does with the frame.
TEST(SimDevice, ReplyTimingChangesTheAnswerButNotTheDeviceState)
{
    struct Case
    {
        const char *name;
        uint16_t command; // the frame the plan is for; for UPGRADE_DATA chunk 1
        SimDevice::ReplyPlan plan;
    };
    // Each plan lists whether to answer, the delay in milliseconds and an optional recode that
    // replaces the device's own.
    const Case cases[] = {
        {"request answered late", UPGRADE_REQUEST, {true, 250, std::nullopt}},
        {"answer to chunk 1 lost", UPGRADE_DATA, {false, 0, std::nullopt}},
        {"chunk 1 refused though taken", UPGRADE_DATA, {true, 0, SimRecode::kRefused}},
        {"end answered late as without a transfer", UPGRADE_END, {true, 40, SimRecode::kNoTransfer}},
    };
    const QByteArray image = patternImage(600);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimDevice device(1);
        // The plan applies only to frames of the case's command, and for UPGRADE_DATA only to
        // chunk 1. Every other frame gets a default plan.
        device.replyTiming = [&c](const SimDevice::FrameSeen &frame) {
            const bool planned =
                frame.command == c.command && (c.command != UPGRADE_DATA || frame.chunk == 1);
            return planned ? c.plan : SimDevice::ReplyPlan();
        };
        // Five frames are sent: the request, chunks 0 to 2 and the end, each paired with whether
        // the case's plan applies to it.
        std::vector<std::pair<SimResponse, bool>> responses; // and whether the plan was for it
        responses.emplace_back(deliver(device, UPGRADE_REQUEST, requestPayload(image.size())),
                               c.command == UPGRADE_REQUEST);
        for (uint32_t i = 0; i < 3; ++i)
            responses.emplace_back(deliver(device, UPGRADE_DATA, chunkPayload(image, i)),
                                   c.command == UPGRADE_DATA && i == 1);
        responses.emplace_back(deliver(device, UPGRADE_END, endPayload(image)), c.command == UPGRADE_END);

        for (std::size_t i = 0; i < responses.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "frame " << i);
            const SimResponse &response = responses[i].first;
            const SimDevice::ReplyPlan plan = responses[i].second ? c.plan : SimDevice::ReplyPlan();
            EXPECT_EQ(response.answered, plan.answer);
            if (!plan.answer)
                continue;
            // An answered frame without a planned recode carries kAccepted. The fault flag is set
            // exactly when the sent recode is not kAccepted.
            const int recode = plan.recode.value_or(SimRecode::kAccepted);
            EXPECT_EQ(recodeOf(response), recode);
            EXPECT_EQ(response.recode, recode);
            EXPECT_EQ(response.delayMs, plan.delayMs);
            EXPECT_EQ(response.fault, recode != SimRecode::kAccepted);
        }
        // Whatever the plan does to the reply, the device takes all three chunks and stores the
        // image once. This holds even when chunk 1 is answered as refused.
        EXPECT_EQ(device.nextChunk(), 3u);
        EXPECT_EQ(device.storedImage(), image);
        EXPECT_EQ(device.storedCount(), 1);

        // changed is 1 when the plan drops the answer or replaces the recode. For "answer to chunk
        // 1 lost", data answers drop from 3 to 2 and kAccepted recodes from 5 to 4. For "request
        // answered late", the counts stay at 1 and 5.
        const int changed = !c.plan.answer || c.plan.recode ? 1 : 0;
        EXPECT_EQ(device.answerCount(c.command),
                  (c.command == UPGRADE_DATA ? 3 : 1) - (c.plan.answer ? 0 : 1));
        EXPECT_EQ(device.recodeCount(SimRecode::kAccepted), 5 - changed);
        if (c.plan.recode) {
            EXPECT_EQ(device.recodeCount(*c.plan.recode), 1);
        }
    }
}

TEST(SimDevice, SilentDeviceCountsButNeverAnswers)
{
    SimDevice device(1);
    device.silent = true;
    // A silent device still counts the frames it receives but answers none of them. The upgrade
    // request is not acted on, so the device is not receiving afterwards.
    EXPECT_FALSE(deliver(device, VERSION_CHECK, {}, 255, 255).answered);
    EXPECT_FALSE(deliver(device, UPGRADE_REQUEST, requestPayload(10)).answered);
    EXPECT_FALSE(deliver(device, PARAMETER_CHECK, {}).answered);
    EXPECT_EQ(device.frameCount(VERSION_CHECK), 1);
    EXPECT_EQ(device.frameCount(UPGRADE_REQUEST), 1);
    EXPECT_EQ(device.answerCount(VERSION_CHECK), 0);
    EXPECT_FALSE(device.isReceiving());
}

TEST(SimDevice, ParameterSetThenCheckRoundTrips)
{
    SimDevice device(1);
    // Motor code 1, ID 2, limits 100, 200 and 300, clockwise, stall protection on.
    const QByteArray record = QByteArray::fromHex("01026400c8002c010101");
    const SimResponse set = deliver(device, PARAMETER_SET, record);
    ASSERT_TRUE(set.answered);
    EXPECT_EQ(set.command, PARAMETER_SET);
    // PARAMETER_SET acknowledges with the single byte 0x01, not the 0 that upgrade replies use for
    // acceptance.
    EXPECT_EQ(set.payload, QByteArray::fromHex("01"));
    const SimResponse check = deliver(device, PARAMETER_CHECK, {});
    ASSERT_TRUE(check.answered);
    EXPECT_EQ(check.command, PARAMETER_CHECK);
    // The check returns the stored record byte for byte, so the set was applied in full.
    EXPECT_EQ(check.payload, record);
}

TEST(SimDevice, RunDataFollowsTheSetPoint)
{
    struct Case
    {
        uint8_t mode;
        uint16_t value;
        uint16_t ecurrent;
        uint16_t rollspeed;
        uint16_t temperature;
    };
    // The two modes map the same value 1000 to different current and speed figures. The table also
    // covers value 7, the largest 16-bit signed value and zero, with temperature expected as
    // listed per case.
    const Case cases[] = {
        {0x00, 1000, 1000, 250, 35},    {0x80, 1000, 125, 1000, 35}, {0x00, 7, 7, 1, 42},
        {0x80, 32767, 4095, 32767, 42}, {0x00, 0, 0, 0, 35},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " value " << c.value);
        SimDevice device(4);
        // The set point is three bytes: the mode, then the value in little-endian order.
        const QByteArray setPoint = QByteArray(1, static_cast<char>(c.mode)) +
                                    QByteArray(1, static_cast<char>(c.value & 0xFF)) +
                                    QByteArray(1, static_cast<char>(c.value >> 8));
        // The device with id 4 is addressed directly, and the reply's first byte echoes that id.
        const SimResponse response = deliver(device, DATA_EXCHANGE, setPoint, 9, 4);
        ASSERT_TRUE(response.answered);
        ASSERT_EQ(response.payload.size(), 16);
        const auto *p = reinterpret_cast<const uint8_t *>(response.payload.constData());
        // Reads a little-endian 16-bit word at the given offset of the 16-byte reply.
        const auto word = [p](int offset) { return static_cast<uint16_t>(p[offset] | (p[offset + 1] << 8)); };
        EXPECT_EQ(p[0], 4);        // ID
        EXPECT_EQ(p[1], 1);        // station
        EXPECT_EQ(word(2), 24000); // valtage
        EXPECT_EQ(word(4), c.ecurrent);
        EXPECT_EQ(word(6), c.temperature);
        EXPECT_EQ(word(8), c.rollspeed);
        EXPECT_EQ(word(10), 100); // signal
        EXPECT_EQ(word(12), 0);   // ovaltage
        EXPECT_EQ(word(14), 0);   // recode
        // The device keeps the decoded mode and value of the last set point it accepted.
        ASSERT_TRUE(device.lastSetPoint().has_value());
        EXPECT_EQ(device.lastSetPoint()->mode, c.mode);
        EXPECT_EQ(device.lastSetPoint()->value, c.value);
    }
}

TEST(SimDevice, ShortPayloadsAreRefusedOrIgnoredWithoutHarm)
{
    SimDevice device(1);
    const ParameterRecord before = device.parameters;
    // A 2-byte parameter record gets no answer and leaves the parameters as they were.
    EXPECT_FALSE(deliver(device, PARAMETER_SET, QByteArray::fromHex("0102")).answered);
    EXPECT_EQ(device.parameters, before);
    EXPECT_FALSE(deliver(device, DATA_EXCHANGE, QByteArray::fromHex("80")).answered);
    EXPECT_FALSE(device.lastSetPoint().has_value());
    // A 2-byte upgrade request, unlike the other short payloads, is answered with a nonzero
    // recode, and no transfer starts.
    EXPECT_NE(recodeOf(deliver(device, UPGRADE_REQUEST, QByteArray::fromHex("0001"))), 0);
    EXPECT_FALSE(device.isReceiving());
    EXPECT_FALSE(deliver(device, 0x0001, {}).answered);
}

} // namespace
