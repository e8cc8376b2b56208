/*
 * Tests SerialCommunication, which frames commands and drives a firmware upgrade. Each send call's
 * output is captured with captureWrites and taken apart again with ReceivedFrame. An upgrade runs
 * in three steps: a request, then one data frame per 256-byte chunk that acknowledgements move
 * forward, then an end frame carrying the MD5 of the image file. The upgrade state sits in public
 * fields (receiverId, imageFile, chunkIndex, imageMd5, the acknowledgement flags), and the tests
 * set these directly. Other tests cover chunk offsets, acknowledgement codes, the digest, writes
 * to closed or absent ports, and payloads that cannot be framed.
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include "ProtocolTestSupport.h"
#include "log/ConsoleLog.h"
#include "protocol/CommandCode.h"
#include "protocol/Crc.h"
#include "protocol/ReceivedFrame.h"

using namespace ProtocolTest;

namespace {

// Counts how many writes reach the device.
class CountingBuffer : public QBuffer
{
public:
    // Incremented once per writeData call, so a frame written in several pieces would count more
    // than once.
    int writes = 0;

protected:
    // Returning the base result leaves the buffer contents and the byte count reported back to the
    // sender exactly as a plain QBuffer would.
    qint64 writeData(const char *data, qint64 length) override
    {
        ++writes;
        return QBuffer::writeData(data, length);
    }
};

QByteArray imageOf(int size)
{
    // Seeding with the size makes each image reproducible and gives images of different sizes
    // different content; the char cast keeps only the low byte of each 32-bit draw.
    std::mt19937 rng(static_cast<unsigned>(size) + 17);
    QByteArray image;
    for (int i = 0; i < size; ++i)
        image.append(static_cast<char>(rng()));
    return image;
}

QString writeFile(const QTemporaryDir &dir, const QByteArray &content)
{
    // The size in the name keeps images written into one directory apart; if the open fails no
    // file exists, and the caller's later open of the path fails its ASSERT.
    const QString path = dir.filePath(QStringLiteral("image-%1.bin").arg(content.size()));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}

// Checks the frame's own consistency and returns a view of it.
ReceivedFrame checkedFrame(const QByteArray &frame, uint16_t command, std::size_t payloadLength,
                           uint8_t receiverId)
{
    // A frame is its payload plus 16 bytes: a 14-byte header covered by the CRC8 check and a
    // trailing CRC16 over the whole frame.
    EXPECT_EQ(static_cast<std::size_t>(frame.size()), payloadLength + 16);
    const ReceivedFrame view(bytes(frame), static_cast<std::size_t>(frame.size()));
    // On a wrong size only that failure is reported; the field checks are skipped and the view is
    // still returned so the caller can carry on.
    if (static_cast<std::size_t>(frame.size()) != payloadLength + 16)
        return view;
    EXPECT_EQ(static_cast<uint8_t>(frame.at(0)), 0x5A);
    EXPECT_TRUE(crc8Verify(bytes(frame), 14));
    EXPECT_TRUE(crc16Verify(bytes(frame), static_cast<std::size_t>(frame.size())));
    EXPECT_EQ(view.payloadLength(), payloadLength);
    EXPECT_EQ(view.command(), command);
    // Every frame checked here must address receiver type 9 and name itself sender type 128, id 0.
    EXPECT_EQ(view.receiverType(), 9);
    EXPECT_EQ(view.receiverId(), receiverId);
    EXPECT_EQ(view.senderType(), 128);
    EXPECT_EQ(view.senderId(), 0);
    return view;
}

// Acknowledgement payloads are one result code; 0 accepts, and every nonzero code tested below
// counts as a refusal.
const uint8_t kAckOk[] = {0};
const uint8_t kAckRefused[] = {1};

struct ImageCase
{
    int size;
    uint32_t chunks;
};

} // namespace

// An upgrade driven the way the workflow drives it, against a real file: request, chunks until
// the image is sent (one chunk refused once and sent again), end frame with the digest.
TEST(SerialCommunication, SendsImagesChunkByChunk)
{
    // Chunk counts follow from 256-byte chunks: 300 bytes need 2, 512 exactly 2, 513 spill into a
    // third. An empty image still takes one round, because the loop sends a chunk before asking
    // isImageSent.
    const ImageCase cases[] = {{0, 1}, {300, 2}, {512, 2}, {513, 3}};
    for (const ImageCase &c : cases) {
        SCOPED_TRACE(c.size);
        QTemporaryDir dir;
        const QByteArray image = imageOf(c.size);
        SerialCommunication comm;
        comm.receiverId = 3;
        comm.imageFile.setFileName(writeFile(dir, image));
        ASSERT_TRUE(comm.imageFile.open(QIODevice::ReadOnly));
        comm.computeImageMd5();
        const QByteArray md5 = QCryptographicHash::hash(image, QCryptographicHash::Md5);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(comm.imageMd5.data()), 16), md5);
        // Only the empty image counts as sent before any chunk has gone out.
        EXPECT_EQ(comm.isImageSent(), c.size == 0);

        const QByteArray request =
            captureWrites(comm, [](SerialCommunication &s, QIODevice *p) { s.sendUpgradeRequest(p); });
        const ReceivedFrame requestView = checkedFrame(request, UPGRADE_REQUEST, 8, 3);
        // The request payload is 8 bytes: the image size as a 32-bit word, then a zero word.
        EXPECT_EQ(ByteOrder::getU32(requestView.payload()), static_cast<uint32_t>(c.size));
        EXPECT_EQ(ByteOrder::getU32(requestView.payload() + 4), 0u);
        ASSERT_TRUE(comm.onUpgradeRequestAck(kAckOk));

        uint32_t sent = 0;
        bool refusedOnce = false;
        QByteArray previous;
        // guard caps the loop at ten rounds, so a sender that never reports completion fails on
        // the counts instead of hanging.
        for (int guard = 0; guard < 10; ++guard) {
            const QByteArray chunk = captureWrites(
                comm, [](SerialCommunication &s, QIODevice *p) { s.sendUpgradeData(p, UPGRADE_DATA); });
            // Each data payload is 272 bytes: a 4-byte chunk index, 256 image bytes zero-padded
            // past the end of the file, then 12 zero bytes.
            const ReceivedFrame view = checkedFrame(chunk, UPGRADE_DATA, 272, 3);
            const uint32_t index = ByteOrder::getU32(view.payload());
            EXPECT_EQ(index, sent);
            // The frame's sequence field carries the low 16 bits of the chunk index.
            EXPECT_EQ(view.sequence(), static_cast<uint16_t>(sent));
            QByteArray expected = image.mid(static_cast<int>(index) * 256, 256);
            expected.append(QByteArray(256 - expected.size(), '\0'));
            expected.append(QByteArray(12, '\0'));
            EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(view.payload() + 4), 268), expected);

            // The second chunk is refused once, which only happens for images longer than one
            // chunk. The refusal must clear dataAckOk and leave chunkIndex at 1, so the next send
            // repeats chunk 1.
            if (sent == 1 && !refusedOnce) {
                refusedOnce = true;
                previous = chunk;
                EXPECT_FALSE(comm.onUpgradeDataAck(kAckRefused));
                EXPECT_FALSE(comm.dataAckOk);
                EXPECT_EQ(comm.chunkIndex, 1u);
                continue;
            }
            if (!previous.isEmpty()) {
                EXPECT_EQ(chunk, previous) << "a refused chunk is sent again unchanged";
                previous.clear();
            }
            // An accepted acknowledgement advances chunkIndex by one, and that is what moves the
            // next send on to the following 256 bytes.
            EXPECT_TRUE(comm.onUpgradeDataAck(kAckOk));
            ++sent;
            EXPECT_EQ(comm.chunkIndex, sent);
            if (comm.isImageSent())
                break;
        }
        EXPECT_EQ(sent, c.chunks);
        EXPECT_TRUE(comm.isImageSent());

        const QByteArray end = captureWrites(
            comm, [](SerialCommunication &s, QIODevice *p) { s.sendUpgradeEnd(p, UPGRADE_END); });
        // The end payload is 29 bytes: a leading 0x01, the 16-byte digest and 12 zeros. After it
        // is sent the image file must be closed.
        const ReceivedFrame endView = checkedFrame(end, UPGRADE_END, 29, 3);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(endView.payload()), 29),
                  QByteArray(1, '\x01') + md5 + QByteArray(12, '\0'));
        EXPECT_FALSE(comm.imageFile.isOpen());
    }
}

// Chunks are read at chunkIndex*256, not from the file's current position, so out-of-order and
// repeated indexes yield the same bytes. Index 3 gives the last 232 bytes plus 24 zeros; index 7
// lies past the 1000-byte file and reads as 256 zeros.
TEST(SerialCommunication, ChunksAreReadAtTheirOwnOffset)
{
    QTemporaryDir dir;
    const QByteArray image = imageOf(1000);
    SerialCommunication comm;
    comm.imageFile.setFileName(writeFile(dir, image));
    ASSERT_TRUE(comm.imageFile.open(QIODevice::ReadOnly));
    for (uint32_t index : {3u, 0u, 2u, 2u, 1u, 7u}) {
        SCOPED_TRACE(index);
        comm.chunkIndex = index;
        const QByteArray frame = captureWrites(
            comm, [](SerialCommunication &s, QIODevice *p) { s.sendUpgradeData(p, UPGRADE_DATA); });
        QByteArray expected = image.mid(static_cast<int>(index) * 256, 256);
        expected.append(QByteArray(256 - expected.size(), '\0'));
        // The payload starts at offset 14 and its first 4 bytes are the index, so the image bytes
        // begin at 18.
        EXPECT_EQ(frame.mid(18, 256), expected);
    }
}

// Only code 0 succeeds. Each handler records its result in its own flag, and only an accepted data
// acknowledgement moves chunkIndex from 5 to 6.
TEST(SerialCommunication, AcknowledgementsRecordTheirResult)
{
    const struct
    {
        uint8_t recode;
        bool ok;
    } cases[] = {{0, true}, {1, false}, {2, false}, {0x80, false}, {0xFF, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.recode);
        SerialCommunication comm;
        comm.chunkIndex = 5;
        EXPECT_EQ(comm.onUpgradeRequestAck(&c.recode), c.ok);
        EXPECT_EQ(comm.requestAckOk, c.ok);
        EXPECT_EQ(comm.onUpgradeDataAck(&c.recode), c.ok);
        EXPECT_EQ(comm.dataAckOk, c.ok);
        EXPECT_EQ(comm.chunkIndex, c.ok ? 6u : 5u);
        EXPECT_EQ(comm.onUpgradeEndAck(&c.recode), c.ok);
        EXPECT_EQ(comm.endAckOk, c.ok);
    }
}

// RFC 1321's own test suite, read from the file's start wherever its position was left.
TEST(SerialCommunication, ImageDigestIsTheMd5OfTheWholeFile)
{
    const struct
    {
        const char *content;
        const char *md5;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        SerialCommunication comm;
        comm.imageFile.setFileName(writeFile(dir, QByteArray(c.content)));
        ASSERT_TRUE(comm.imageFile.open(QIODevice::ReadOnly));
        // Seeking to the middle first shows that computeImageMd5 hashes from the file's start, not
        // from where the position was left.
        comm.imageFile.seek(comm.imageFile.size() / 2);
        comm.computeImageMd5();
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(comm.imageMd5.data()), 16).toHex(),
                  QByteArray(c.md5));
    }
}

TEST(SerialCommunication, WritesEachFrameInOneWriteOnlyToAnOpenPort)
{
    // sentByteCount sums only the frames actually written: 26 for the parameter set (16 plus the
    // 10-byte record), then 16 more for the empty parameter check, giving 42.
    SerialCommunication comm;
    CountingBuffer port;
    comm.sendVersionCheck(&port, VERSION_CHECK);
    // The port is not open yet, so nothing is written and nothing is counted.
    EXPECT_EQ(port.writes, 0);
    EXPECT_EQ(comm.sentByteCount(), 0u);
    comm.sendVersionCheck(nullptr, VERSION_CHECK);

    ASSERT_TRUE(port.open(QIODevice::WriteOnly));
    const QByteArray record(10, '\x01');
    comm.sendParameterSet(&port, PARAMETER_SET, bytes(record));
    EXPECT_EQ(port.writes, 1);
    EXPECT_EQ(port.data().size(), 26);
    EXPECT_EQ(comm.sentByteCount(), 26u);
    comm.sendParameterCheck(&port, PARAMETER_CHECK);
    EXPECT_EQ(port.writes, 2);
    EXPECT_EQ(comm.sentByteCount(), 42u);

    // Once the port is closed the same call writes nothing, and the count stays at 42.
    port.close();
    comm.sendParameterCheck(&port, PARAMETER_CHECK);
    EXPECT_EQ(port.writes, 2);
    EXPECT_EQ(comm.sentByteCount(), 42u);
}

// A frame's length field always describes the bytes that follow, and what cannot be framed is
// refused with a reason instead of going out with a wrapped length.
TEST(SerialCommunication, LengthFieldMatchesTheBytesSent)
{
    // 2048 is the largest payload that fits in a frame; 2049 and 70000 must be refused, and 70000
    // would not even fit the 16-bit length field.
    const QByteArray big(2049, '\x33');
    const QByteArray largest(2048, '\x33');
    const struct
    {
        const char *name;
        const uint8_t *payload;
        int length;
        int frameSize; // 0: nothing written
    } cases[] = {
        {"no payload pointer, length 3", nullptr, 3, 16},
        {"negative length", bytes(big), -5, 16},
        {"zero length", bytes(big), 0, 16},
        {"largest payload", bytes(largest), 2048, 2064},
        {"payload above 2048", bytes(big), 2049, 0},
        {"payload above 65535", bytes(big), 70000, 0},
    };
    std::vector<std::string> lines;
    // Only level-3 lines are collected, the level these refusals are logged at; the sink is reset
    // at the end because the lambda refers to this test's local vector.
    ConsoleLog::setSink([&](int level, const std::string &line) {
        if (level == 3)
            lines.push_back(line);
    });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        SerialCommunication comm;
        const QByteArray frame = captureWrites(comm, [&](SerialCommunication &s, QIODevice *p) {
            // A null payload, or a length of zero or less, must still send a 16-byte frame with an
            // empty payload and log nothing.
            s.sendFrame(p, DATA_EXCHANGE, 0, c.payload, c.length, 9, 1);
        });
        ASSERT_EQ(frame.size(), c.frameSize);
        if (c.frameSize == 0) {
            ASSERT_EQ(lines.size(), 1u);
            // rfind from position 0 matches only when the line starts with "[Request ".
            EXPECT_EQ(lines[0].rfind("[Request ", 0), 0u) << lines[0];
            continue;
        }
        EXPECT_TRUE(lines.empty());
        // The length field at offset 1 must equal the bytes between the header and the CRC16, here
        // 0 or 2048.
        EXPECT_EQ(ByteOrder::getU16(bytes(frame) + 1), frame.size() - 16);
        EXPECT_TRUE(crc16Verify(bytes(frame), static_cast<std::size_t>(frame.size())));
    }

    // The senders that take a payload pointer refuse a missing one the same way.
    lines.clear();
    SerialCommunication comm;
    const QByteArray none = captureWrites(comm, [](SerialCommunication &s, QIODevice *p) {
        // The casts select the pointer overloads; each refusal must write nothing and log exactly
        // one line.
        s.sendDataExchange(p, DATA_EXCHANGE, static_cast<const uint8_t *>(nullptr));
        s.sendParameterSet(p, PARAMETER_SET, static_cast<const uint8_t *>(nullptr));
    });
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(lines.size(), 2u);
    ConsoleLog::setSink(nullptr);
}

TEST(SerialCommunication, WithoutAnOpenImageNothingIsAnnouncedOrRead)
{
    SerialCommunication comm;
    EXPECT_EQ(comm.imageSize(), 0u);
    // With no image open the size is 0, so the upgrade counts as already sent.
    EXPECT_TRUE(comm.isImageSent());
    const QByteArray request =
        captureWrites(comm, [](SerialCommunication &s, QIODevice *p) { s.sendUpgradeRequest(p); });
    EXPECT_EQ(request.mid(14, 8), QByteArray(8, '\0'));
    comm.chunkIndex = 4;
    const QByteArray chunk =
        captureWrites(comm, [](SerialCommunication &s, QIODevice *p) { s.sendUpgradeData(p, UPGRADE_DATA); });
    // The data frame still carries the index (4 here, low byte first), but no image bytes follow
    // it, only zeros.
    EXPECT_EQ(chunk.mid(14, 272), hex("04 00 00 00") + QByteArray(268, '\0'));
}
