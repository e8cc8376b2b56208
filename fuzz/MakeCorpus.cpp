// Writes the seed corpora of the fuzz targets from real traffic and real files: the PC's request
// frames as SerialCommunication writes them, the replies of simulated controllers to them, and
// encrypted firmware files made by the file writer. The output is committed under fuzz/corpus;
// run this again only when the formats change:
//
//   fuzz_make_corpus <repo>/fuzz/corpus
//
// Everything is deterministic (fixed images, fixed image time, fixed noise), so a rerun gives
// the same files.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FuzzRandom.h"
#include "firmware/AesCipher.h"
#include "firmware/EncFileFormat.h"
#include "protocol/ByteOrder.h"
#include "protocol/CommandCode.h"
#include "protocol/Crc.h"
#include "protocol/DeviceType.h"
#include "protocol/FrameBuilder.h"
#include "protocol/FrameFormat.h"
#include "protocol/ReceiveBuffer.h"
#include "protocol/SerialCommunication.h"
#include "protocol/payloads/Acknowledgement.h"
#include "protocol/payloads/MotorCodeReply.h"
#include "protocol/payloads/ParameterRecord.h"
#include "protocol/payloads/RunData.h"
#include "protocol/payloads/SetPoint.h"
#include "protocol/payloads/VersionInfo.h"
#include "sim/ReplyFaults.h"
#include "sim/SimDevice.h"

namespace {

// The PC and the controllers on one line, without the line: what the PC writes is captured,
// and what the controllers answer is framed the way the simulator frames it.
class Line
{
public:
    // One simulated controller is made per id, in list order; answer() asks them in that same
    // order, so when several controllers answer one frame, their replies follow the order of the
    // id list.
    explicit Line(const std::vector<uint8_t> &ids)
    {
        for (const uint8_t id : ids)
            m_devices.push_back(std::make_unique<SimDevice>(id));
    }

    // The PC side is shared by every call; what is set on it (receiverId, the image file,
    // chunkIndex) carries over, so a later request follows from earlier ones.
    SerialCommunication comm;
    SimDevice &device(std::size_t index) { return *m_devices.at(index); }

    // What the action makes the PC write.
    QByteArray sent(const std::function<void(SerialCommunication &, QIODevice *)> &action)
    {
        // A fresh write-only buffer stands in for the serial port on each call, so the returned
        // bytes hold only what this one action wrote.
        QBuffer port;
        port.open(QIODevice::WriteOnly);
        action(comm, &port);
        return port.data();
    }

    // The replies of every addressed controller to these request bytes, back to back.
    QByteArray answer(const QByteArray &requests)
    {
        QByteArray replies;
        // The request bytes go through the same receive buffer the PC uses for replies, and each
        // frame it passes on is offered to every controller.
        ReceiveBuffer buffer;
        buffer.append(requests);
        buffer.pass([&](const ReceivedFrame &frame) {
            for (const auto &device : m_devices) {
                // Each controller decides for itself whether the frame is meant for it; only those
                // that are addressed go on to handle it.
                if (!device->isAddressedBy(frame))
                    continue;
                const SimResponse response = device->handle(frame);
                // A controller can handle a frame and still stay silent; nothing is appended for
                // it then.
                if (!response.answered)
                    continue;
                // The reply reuses the request's sequence number and carries the answering
                // controller's id, so a reply can be matched to its request.
                replies +=
                    buildReplyFrame(response.command, frame.sequence(), response.payload, device->id());
            }
        });
        return replies;
    }

    // The request bytes are dropped here; only the replies come back.
    QByteArray exchange(const std::function<void(SerialCommunication &, QIODevice *)> &action)
    {
        return answer(sent(action));
    }

private:
    std::vector<std::unique_ptr<SimDevice>> m_devices;
};

// The filler is deterministic: byte i is (i * step + 7) & 0xFF. With step 3 this gives 7, 10, 13,
// and so on. With step 0 every byte is 7, so pattern(256, 0) twice gives two identical halves.
QByteArray pattern(int length, int step)
{
    QByteArray bytes(length, '\0');
    for (int i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * step + 7) & 0xFF);
    return bytes;
}

// Every call draws from the shared generator, so the noise depends on the order of the calls;
// reordering the writes in writeReceivePath changes the files even with the same seed.
QByteArray noise(FuzzRandom &rng, int length)
{
    QByteArray bytes(length, '\0');
    for (char &c : bytes)
        c = static_cast<char>(rng.byte());
    return bytes;
}

// Header CRC16 and trailing MD5 recomputed after a header field was changed on purpose.
QByteArray resealed(QByteArray file)
{
    // The copy is taken by value and sealed in place, so the caller's unsealed copy stays as it
    // was.
    EncFileFormat::seal(&file);
    return file;
}

QByteArray encFile(const QByteArray &image, uint8_t type, uint32_t imageTime = 0x5F5E1000u)
{
    // A single static cipher is built on first use and reused for every file.
    static AesCipher cipher;
    QByteArray file;
    // If a file cannot be built, the whole program stops with status 1 rather than writing a
    // corpus with a gap.
    if (!EncFileFormat::build(cipher, image, imageTime, 0, 0, 0, type, &file)) {
        std::fprintf(stderr, "cannot build a type %d file\n", type);
        std::exit(1);
    }
    return file;
}

class CorpusWriter
{
public:
    explicit CorpusWriter(const QString &root) : m_root(root) {}

    void write(const char *target, const char *name, const QByteArray &bytes)
    {
        const QDir dir(m_root);
        // Each target gets its own subfolder, made on demand; a file with the same name is
        // truncated and overwritten.
        dir.mkpath(QString::fromLatin1(target));
        QFile file(dir.filePath(QStringLiteral("%1/%2").arg(QLatin1String(target), QLatin1String(name))));
        // A failed open or a short write marks the run as failed but does not stop it, so the
        // remaining files are still written and main can report the failure through its exit
        // status.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            m_ok = false;
            return;
        }
        ++m_count;
    }

    bool ok() const { return m_ok; }
    int count() const { return m_count; }

private:
    QString m_root;
    bool m_ok = true;
    int m_count = 0;
};

struct Upgrade
{
    QByteArray requests; // what the PC wrote
    QByteArray replies;  // what the controller answered
};

// A whole upgrade of a 600-byte image to controller 1, chunk 1 refused once.
Upgrade upgradeTraffic(const QString &imagePath)
{
    Line line({1});
    line.device(0).refuseChunks[1] = 1;
    Upgrade traffic;
    // The image is opened and its MD5 computed before the first request, and the chunk index
    // starts at 0, because the upgrade request and the data frames are built from this state.
    line.comm.imageFile.setFileName(imagePath);
    line.comm.imageFile.open(QIODevice::ReadOnly);
    line.comm.computeImageMd5();
    line.comm.chunkIndex = 0;

    // Each step appends its request and its reply to the two streams together, so both stay in the
    // order the exchange took.
    const auto step = [&](const std::function<void(SerialCommunication &, QIODevice *)> &action) {
        const QByteArray request = line.sent(action);
        const QByteArray reply = line.answer(request);
        traffic.requests += request;
        traffic.replies += reply;
        return reply;
    };
    step([](SerialCommunication &comm, QIODevice *port) { comm.sendUpgradeRequest(port); });
    // Progress towards isImageSent comes only from feeding each reply payload back through
    // onUpgradeDataAck. A reply no longer than the payload offset has nothing to feed back, so the
    // loop stops instead of sending the same request again.
    while (!line.comm.isImageSent()) {
        const QByteArray reply = step(
            [](SerialCommunication &comm, QIODevice *port) { comm.sendUpgradeData(port, UPGRADE_DATA); });
        if (reply.size() <= static_cast<qsizetype>(FrameFormat::kOffsetPayload))
            break; // no answer: nothing to chain on
        line.comm.onUpgradeDataAck(reinterpret_cast<const uint8_t *>(reply.constData()) +
                                   FrameFormat::kOffsetPayload);
    }
    step([](SerialCommunication &comm, QIODevice *port) { comm.sendUpgradeEnd(port, UPGRADE_END); });
    return traffic;
}

// Only the header is returned, with its length field rewritten and its CRC8 recomputed, so the
// header passes its own check while announcing the given payload length. The callers use the
// neighbouring values 2048 and 2049.
QByteArray withPayloadLength(const QByteArray &frame, uint16_t announced)
{
    QByteArray header = frame.left(FrameFormat::kHeaderLength);
    auto *p = reinterpret_cast<uint8_t *>(header.data());
    ByteOrder::putU16(p + FrameFormat::kOffsetLength, announced);
    crc8Append(p, FrameFormat::kHeaderLength);
    return header;
}

QByteArray deviceFrame(uint16_t command, const QByteArray &payload, uint8_t senderId = 1,
                       uint8_t receiverType = PC)
{
    // The frame looks as if motor driver senderId sent it to receiver id 0 of receiverType, with
    // sequence 0.
    FrameAddress address;
    address.receiverType = receiverType;
    address.receiverId = 0;
    address.senderType = MOTOR_DRIVER;
    address.senderId = senderId;
    return buildFrame(command, 0, reinterpret_cast<const uint8_t *>(payload.constData()),
                      static_cast<int>(payload.size()), address);
}

void writeReceivePath(CorpusWriter &out, const Upgrade &upgrade)
{
    // A fixed seed makes the noise below the same on every run.
    FuzzRandom rng(20240607);
    Line line({1, 2, 5});
    const QByteArray versions = line.exchange(
        [](SerialCommunication &comm, QIODevice *port) { comm.sendVersionCheck(port, VERSION_CHECK); });
    // The parameter requests from here on go to controller 2 alone, so only its replies appear.
    line.comm.receiverId = 2;
    const QByteArray parameters = line.exchange(
        [](SerialCommunication &comm, QIODevice *port) { comm.sendParameterCheck(port, PARAMETER_CHECK); });
    ParameterRecord record;
    record.dtCode = 1;
    record.id = 2;
    record.ecurrentLimit = 100;
    record.valtageLimit = 200;
    record.rollspeedLimit = 300;
    record.rollDirection = 1;
    record.rollProtection = 1;
    const QByteArray parameterSet = line.exchange([&](SerialCommunication &comm, QIODevice *port) {
        comm.sendParameterSet(port, PARAMETER_SET, record);
    });
    SetPoint setPoint;
    setPoint.mode = SetPoint::kSpeedLoop;
    setPoint.value = 1000;
    const QByteArray runData = line.exchange([&](SerialCommunication &comm, QIODevice *port) {
        comm.sendDataExchange(port, DATA_EXCHANGE, setPoint);
    });

    out.write("receive_path", "version-replies", versions);
    out.write("receive_path", "upgrade-replies", upgrade.replies);
    out.write("receive_path", "upgrade-requests", upgrade.requests);
    out.write("receive_path", "parameter-replies", parameters + parameterSet);
    out.write("receive_path", "data-exchange-reply", runData);
    out.write("receive_path", "noise-around-reply", noise(rng, 7) + runData + noise(rng, 20));

    // About 30 % noise between the replies of a whole session.
    QByteArray mixed;
    // The joined replies are cut back into frames so that noise falls between frames rather than
    // inside them. Each frame of n bytes is preceded by n*3/7 noise bytes. For example, a 70-byte
    // frame gets 30 bytes of noise, which is 30 of every 100 bytes.
    const QByteArray session = versions + parameters + parameterSet + runData + upgrade.replies;
    ReceiveBuffer frames;
    frames.append(session);
    frames.pass([&](const ReceivedFrame &frame) {
        const QByteArray bytes(reinterpret_cast<const char *>(frame.data()),
                               static_cast<qsizetype>(frame.length()));
        mixed += noise(rng, static_cast<int>(bytes.size() * 3 / 7)) + bytes;
    });
    out.write("receive_path", "thirty-percent-noise", mixed);

    QByteArray spoilt = runData;
    ReplyFaults::corrupt(spoilt);
    // The damaged reply is followed by only the first third of the version replies, so a partial
    // frame also follows.
    out.write("receive_path", "bad-crc16-then-valid", spoilt + versions.left(versions.size() / 3));
    out.write("receive_path", "oversized-header", withPayloadLength(runData, 2049) + runData);
    out.write("receive_path", "largest-payload-header", withPayloadLength(runData, 2048) + parameters);
    QByteArray lost = versions;
    // Five bytes are removed at offset 20 of the version replies, so the frame that spans them is
    // short and the frames after it are intact.
    lost.remove(20, 5);
    out.write("receive_path", "frame-lost-bytes-then-valid", lost);
    out.write("receive_path", "incomplete-frame", parameters.left(20));
    // This takes 150 bytes starting at offset 24 of the upgrade requests.
    out.write("receive_path", "split-chunk-frame", upgrade.requests.mid(24, 150));
}

void writeReplyDecoders(CorpusWriter &out)
{
    VersionInfo version;
    version.loaderVersion = 0x01000001;
    version.appVersion = 0x01020304;
    version.cpuId = {0xAA, 0xBB, 0xCC, 0xDD};
    RunData run;
    run.id = 1;
    run.station = 2;
    run.valtage = 24000;
    run.ecurrent = 1500;
    run.temperature = 41;
    run.rollspeed = 1000;
    run.signal = 3;
    run.ovaltage = 23950;
    run.recode = 0x70;
    ParameterRecord record;
    record.dtCode = 2;
    record.id = 3;
    record.ecurrentLimit = 8000;
    record.valtageLimit = 24000;
    record.rollspeedLimit = 3000;
    record.rollDirection = 1;
    record.rollProtection = 0;
    Acknowledgement ok;
    Acknowledgement refused;
    refused.recode = 1;
    MotorCodeReply motorCode;
    motorCode.dtCode = 2;

    out.write("reply_decoders", "version", deviceFrame(VERSION_CHECK, version.toBytes(), 5));
    // The sender is 7 and the receiver type is 3 rather than PC.
    out.write("reply_decoders", "version-to-other-type", deviceFrame(VERSION_CHECK, version.toBytes(), 7, 3));
    // Only the first four bytes of the version payload are kept.
    out.write("reply_decoders", "version-short", deviceFrame(VERSION_CHECK, version.toBytes().left(4)));
    out.write("reply_decoders", "request-ack", deviceFrame(UPGRADE_REQUEST, ok.toBytes()));
    out.write("reply_decoders", "data-ack-refused", deviceFrame(UPGRADE_DATA, refused.toBytes()));
    out.write("reply_decoders", "end-ack", deviceFrame(UPGRADE_END, ok.toBytes()));
    out.write("reply_decoders", "run-data", deviceFrame(DATA_EXCHANGE, run.toBytes()));
    out.write("reply_decoders", "run-data-empty", deviceFrame(DATA_EXCHANGE, QByteArray()));
    out.write("reply_decoders", "parameter-record", deviceFrame(PARAMETER_CHECK, record.toBytes()));
    // Forty extra bytes follow a complete record, giving a payload longer than its layout.
    out.write("reply_decoders", "parameter-record-long",
              deviceFrame(PARAMETER_CHECK, record.toBytes() + pattern(40, 3)));
    out.write("reply_decoders", "motor-code", deviceFrame(PARAMETER_SET, motorCode.toBytes()));
    out.write("reply_decoders", "unknown-command", deviceFrame(0x0001, pattern(12, 5)));
}

void writeEncFiles(CorpusWriter &out)
{
    // The three image bytes "abc", every other field 0.
    out.write("enc_file", "abc-type0.enc", encFile(QByteArrayLiteral("abc"), 0, 0));
    out.write("enc_file", "type1-256.enc", encFile(pattern(256, 13), 1));
    // The 256- and 257-byte images differ by one byte of length.
    out.write("enc_file", "type1-257.enc", encFile(pattern(257, 13), 1));
    out.write("enc_file", "type1-300.enc", encFile(pattern(300, 29), 1));
    out.write("enc_file", "type1-empty.enc", encFile(QByteArray(), 1));
    out.write("enc_file", "type1-two-equal-chunks.enc", encFile(pattern(256, 0) + pattern(256, 0), 1));
    out.write("enc_file", "type0-600.enc", encFile(pattern(600, 17), 0));

    QByteArray type2 = encFile(pattern(100, 7), 0);
    // The type byte is changed after the file is built; resealing afterwards keeps the header CRC
    // and the MD5 consistent, so the type is the only odd field.
    type2[EncFileFormat::kTypeOffset] = 2;
    out.write("enc_file", "type2-taken-as-plain.enc", resealed(type2));

    QByteArray negative = encFile(pattern(64, 3), 0);
    // As a uint32, -5 is stored as 4294967291.
    ByteOrder::putU32(reinterpret_cast<uint8_t *>(negative.data()) + EncFileFormat::kImageSizeOffset,
                      static_cast<uint32_t>(-5));
    out.write("enc_file", "negative-size.enc", resealed(negative));

    QByteArray beyond = encFile(pattern(256, 11), 1);
    // This declares 1000 bytes for a 256-byte image.
    ByteOrder::putU32(reinterpret_cast<uint8_t *>(beyond.data()) + EncFileFormat::kImageSizeOffset, 1000);
    out.write("enc_file", "size-beyond-payload.enc", resealed(beyond));

    QByteArray ragged = encFile(pattern(300, 5), 0);
    ragged[EncFileFormat::kTypeOffset] = 1; // a payload that is not whole chunks, declared encrypted
    out.write("enc_file", "ragged-type1.enc", resealed(ragged));

    // These are the first 49 bytes of a file with an empty image.
    out.write("enc_file", "too-short-49.enc", encFile(QByteArray(), 0).left(49));
    QByteArray header = encFile(pattern(40, 9), 1);
    // The lowest bit of byte 20 is flipped without resealing, so the header CRC no longer matches.
    header[20] = static_cast<char>(header[20] ^ 0x01);
    out.write("enc_file", "header-crc-broken.enc", header);
    QByteArray payload = encFile(pattern(40, 9), 1);
    // The top bit of the fourth payload byte is flipped without resealing, so the header is intact
    // but the trailing MD5 no longer matches.
    payload[EncFileFormat::kHeaderLength + 3] =
        static_cast<char>(payload[EncFileFormat::kHeaderLength + 3] ^ 0x80);
    out.write("enc_file", "payload-changed.enc", payload);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A wrong argument count exits with 2, kept apart from 1, which means a write failed.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    // The scratch image holds 600 bytes made with step 23 and is removed with the temporary folder
    // when main returns.
    QTemporaryDir scratch;
    const QString imagePath = scratch.filePath(QStringLiteral("image.bin"));
    QFile image(imagePath);
    if (!scratch.isValid() || !image.open(QIODevice::WriteOnly) || image.write(pattern(600, 23)) != 600) {
        std::fprintf(stderr, "cannot write a scratch image\n");
        return 1;
    }
    // The file is closed here, so all 600 bytes are on disk before upgradeTraffic opens it again
    // read-only.
    image.close();

    CorpusWriter out(QString::fromLocal8Bit(argv[1]));
    // The upgrade is run once, and its requests and replies are reused both alone and inside the
    // mixed session.
    writeReceivePath(out, upgradeTraffic(imagePath));
    writeReplyDecoders(out);
    writeEncFiles(out);
    std::printf("%d corpus files written under %s\n", out.count(), argv[1]);
    // The count is printed even after a failure, and the exit status is 1 if any write failed.
    return out.ok() ? 0 : 1;
}
