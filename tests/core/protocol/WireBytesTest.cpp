/*
 * Pins the exact bytes the protocol fixes: whole frames, payload records, set-points and CRC check
 * values, each produced by the code that puts it on the line. Every WireCase holds a producer, the
 * expected hex and an optional total length. The loop compares upper-case hex text, so a failure
 * shows exactly which byte differs.
 */
#include <functional>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "ProtocolTestSupport.h"
#include "protocol/CommandCode.h"
#include "protocol/Crc.h"
#include "protocol/payloads/ParameterRecord.h"
#include "protocol/payloads/SetPoint.h"

using namespace ProtocolTest;

namespace {

QByteArray bigEndian16(uint16_t value)
{
    // Most significant byte first, so the two CRC16 bytes appear in the order the expected hex
    // lists them.
    QByteArray out;
    out.append(static_cast<char>(value >> 8));
    out.append(static_cast<char>(value & 0xFF));
    return out;
}

QByteArray crc8Of(const QByteArray &data, uint8_t start)
{
    // The CRC runs over the whole array from the given starting register; the result is wrapped as
    // one byte for hex comparison.
    return QByteArray(1,
                      static_cast<char>(crc8Calc(bytes(data), static_cast<std::size_t>(data.size()), start)));
}

QByteArray crc16Of(const QByteArray &data, uint16_t start)
{
    return bigEndian16(crc16Calc(bytes(data), static_cast<std::size_t>(data.size()), start));
}

// Sends one upgrade frame for a 1024-byte image on disk, with receiverId 1.
QByteArray upgradeFrameFor1024ByteImage(const std::function<void(SerialCommunication &, QIODevice *)> &send)
{
    // Locals are destroyed in reverse order, so comm and its image file go before the temporary
    // directory is removed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.bin"));
    QFile writer(path);
    if (!writer.open(QIODevice::WriteOnly) || writer.write(QByteArray(1024, '\x11')) != 1024)
        return QByteArray("cannot write the image");
    writer.close();
    // receiverId keeps its default, which the expected frames show as receiver id 1.
    SerialCommunication comm;
    comm.imageFile.setFileName(path);
    if (!comm.imageFile.open(QIODevice::ReadOnly))
        return QByteArray("cannot open the image");
    return captureWrites(comm, send);
}

struct WireCase
{
    const char *name;
    std::function<QByteArray()> produce;
    const char *expectedHex;
    int totalLength; // -1: the whole output is expectedHex; otherwise expectedHex is its start
};

} // namespace

// Every byte sequence the protocol fixes, built by the code that puts it on the line.
TEST(WireBytes, MatchTheProtocol)
{
    // Each producer builds its own SerialCommunication, so no state carries over from one case to
    // the next.
    const WireCase cases[] = {
        {"version check broadcast",
         [] {
             SerialCommunication comm;
             return captureWrites(
                 comm, [](SerialCommunication &c, QIODevice *p) { c.sendVersionCheck(p, VERSION_CHECK); });
         },
         "5A 00 00 00 00 FF 00 FF FF 80 00 80 00 F5 96 02", -1},
        {"parameter check to receiver 1",
         [] {
             SerialCommunication comm;
             return captureWrites(comm, [](SerialCommunication &c, QIODevice *p) {
                 c.sendParameterCheck(p, PARAMETER_CHECK);
             });
         },
         "5A 00 00 00 00 FF 00 09 01 80 00 01 20 F9 64 8B", -1},
        {"data exchange, speed 1000, to receiver 1",
         [] {
             SerialCommunication comm;
             const QByteArray setPoint = hex("80 E8 03");
             return captureWrites(comm, [&](SerialCommunication &c, QIODevice *p) {
                 c.sendDataExchange(p, DATA_EXCHANGE, bytes(setPoint));
             });
         },
         "5A 03 00 00 00 FF 00 09 01 80 00 00 20 85 80 E8 03 1D 44", -1},
        {"upgrade request for a 1024-byte image",
         [] {
             return upgradeFrameFor1024ByteImage(
                 [](SerialCommunication &c, QIODevice *p) { c.sendUpgradeRequest(p); });
         },
         "5A 08 00 00 00 FF 00 09 01 80 00 81 00 9E 00 04 00 00 00 00 00 00 51 2F", -1},
        {"chunk 0 header",
         [] {
             return upgradeFrameFor1024ByteImage([](SerialCommunication &c, QIODevice *p) {
                 c.chunkIndex = 0;
                 c.sendUpgradeData(p, UPGRADE_DATA);
             });
         },
         "5A 10 01 00 00 FF 00 09 01 80 00 82 00 A3", 288},
        {"chunk 1 header",
         [] {
             return upgradeFrameFor1024ByteImage([](SerialCommunication &c, QIODevice *p) {
                 // Chunks 0 and 1 differ only in the sequence byte and the header CRC8. Only the
                 // 14 header bytes are compared, plus the total of 288 = 272 payload + 16.
                 c.chunkIndex = 1;
                 c.sendUpgradeData(p, UPGRADE_DATA);
             });
         },
         "5A 10 01 01 00 FF 00 09 01 80 00 82 00 6D", 288},
        {"parameter set payload",
         [] {
             ParameterRecord record;
             record.dtCode = 1;
             record.id = 2;
             record.ecurrentLimit = 100;
             record.valtageLimit = 200;
             record.rollspeedLimit = 300;
             record.rollDirection = 1;
             record.rollProtection = 1;
             SerialCommunication comm;
             // mid(14, 10) cuts the record out after the 14-byte header; the expected bytes store
             // the 16-bit limits low byte first, 300 as 2C 01.
             return captureWrites(comm, [&](SerialCommunication &c,
                                            QIODevice *p) { c.sendParameterSet(p, PARAMETER_SET, record); })
                 .mid(14, 10);
         },
         "01 02 64 00 C8 00 2C 01 01 01", -1},
        {"set-point, current loop 500",
         [] {
             // A set-point is three bytes: a mode byte (00 for current loop, 80 for speed loop),
             // then the value low byte first, so 500 gives F4 01.
             SetPoint point;
             point.mode = SetPoint::kCurrentLoop;
             point.value = 500;
             return point.toBytes();
         },
         "00 F4 01", -1},
        {"set-point, speed loop 1000",
         [] {
             SetPoint point;
             point.mode = SetPoint::kSpeedLoop;
             point.value = 1000;
             return point.toBytes();
         },
         "80 E8 03", -1},
        {"set-point, speed loop 32767",
         [] {
             SetPoint point;
             point.mode = SetPoint::kSpeedLoop;
             // 32767 fills the value field as FF 7F, the top of its range.
             point.value = 32767;
             return point.toBytes();
         },
         "80 FF 7F", -1},
        {"CRC8 check value", [] { return crc8Of("123456789", 0x77); }, "FB", -1},
        {"CRC16 check value", [] { return crc16Of("123456789", 0x1862); }, "DD ED", -1},
        // From a zero register one byte b yields the table entry T[b] itself.
        {"CRC8 T[1]", [] { return crc8Of(hex("01"), 0); }, "5E", -1},
        {"CRC8 T[128]", [] { return crc8Of(hex("80"), 0); }, "8C", -1},
        {"CRC16 T[1]", [] { return crc16Of(hex("01"), 0); }, "11 89", -1},
        {"CRC16 T[128]", [] { return crc16Of(hex("80"), 0); }, "84 08", -1},
    };

    for (const WireCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray produced = c.produce();
        const QByteArray expected = hex(c.expectedHex);
        // With totalLength -1 the whole output must match. Otherwise only the leading bytes are
        // compared and the size is checked, which keeps 256 image bytes out of the table.
        if (c.totalLength < 0) {
            EXPECT_EQ(produced.toHex(' ').toUpper(), expected.toHex(' ').toUpper());
        } else {
            EXPECT_EQ(produced.left(expected.size()).toHex(' ').toUpper(), expected.toHex(' ').toUpper());
            EXPECT_EQ(produced.size(), c.totalLength);
        }
    }
}
