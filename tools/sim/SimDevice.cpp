/*
 * Simulates one controller's side of the line protocol. handle() counts each frame and drops it
 * while the device boots, while it is silent, or when a device that is not a motor driver gets
 * anything but the version query; otherwise it hands the frame to a handler per command, which
 * returns an answer, an acknowledgement carrying a recode, or an ignore with a note. The upgrade
 * handlers share the transfer state: a request resets it and opens a transfer, chunks append in
 * strict order, and the end frame closes the transfer and stores the image when its MD5 matches.
 * Refusal switches are tested as counted refusals first, then refuse-every, then a seeded random
 * draw. After that, an optional reply timing may withhold, delay or re-recode the answers to
 * upgrade frames.
 */
#include "sim/SimDevice.h"

#include "protocol/ByteOrder.h"
#include "protocol/CommandCode.h"
#include "protocol/DeviceType.h"
#include "protocol/payloads/Acknowledgement.h"
#include "protocol/payloads/ImageChunk.h"
#include "protocol/payloads/MotorCodeReply.h"
#include "protocol/payloads/UpgradeEnd.h"
#include "protocol/payloads/UpgradeRequest.h"
#include "sim/SimRecode.h"

#include <QCryptographicHash>

#include <algorithm>

namespace {

// Together with type ALL, this ID addresses every device at once.
constexpr uint8_t kBroadcastId = 255;

// Leaves the recode untouched; only acknowledge sets it, and handle counts a recode only when it
// is non-negative.
SimResponse answer(uint16_t command, const QByteArray &payload)
{
    SimResponse response;
    response.answered = true;
    response.command = command;
    response.payload = payload;
    return response;
}

// The recode goes both into the Acknowledgement payload and into response.recode, so handle can
// count it and followReplyTiming can replace it; fault marks verdicts that come from a fault
// switch.
SimResponse acknowledge(uint16_t command, uint8_t recode, const QString &note = QString(), bool fault = false)
{
    Acknowledgement ack;
    ack.recode = recode;
    SimResponse response = answer(command, ack.toBytes());
    response.recode = recode;
    response.note = note;
    response.fault = fault;
    return response;
}

// The response is never marked answered, so nothing is sent; the note only explains why.
SimResponse ignore(const QString &note, bool fault = false)
{
    SimResponse response;
    response.note = note;
    response.fault = fault;
    return response;
}

// Appends after "; " so the note already there, such as the device's own verdict, survives.
void addFaultNote(SimResponse &response, const QString &note)
{
    response.note = response.note.isEmpty() ? note : response.note + QStringLiteral("; ") + note;
    response.fault = true;
}

} // namespace

// m_id is set in the initialiser list before setSeed reads it. Seed 1 makes the draws reproducible
// without any setSeed call. The ID in the low byte tells devices apart: ID 7 reports loader
// 0x01000007, application 0x02030007 and CPU C0-DE-00-07.
SimDevice::SimDevice(uint8_t id, uint8_t type) : m_id(id), m_type(type)
{
    setSeed(1);
    version.loaderVersion = 0x01000000u | id; // 1.0.0.<id>
    version.appVersion = 0x02030000u | id;    // 2.3.0.<id>
    version.cpuId = defaultCpuId(id);

    parameters.dtCode = 0;
    parameters.id = id;
    parameters.ecurrentLimit = 8000;
    parameters.valtageLimit = 24000;
    parameters.rollspeedLimit = 3000;
    parameters.rollDirection = 0;
    parameters.rollProtection = 1;
}

std::array<uint8_t, 4> SimDevice::defaultCpuId(uint8_t id)
{
    return {0xC0, 0xDE, 0x00, id};
}

// Only the parameter record follows the new ID; the version, the CPU identifier and the refusal
// stream keep what the old ID gave them.
void SimDevice::setId(uint8_t id)
{
    m_id = id;
    parameters.id = id;
}

// Negative times count as 0; restarting the timer means a second call replaces the first rather
// than adding to it.
void SimDevice::boot(int ms)
{
    m_bootMs = std::max(0, ms);
    m_bootClock.start();
}

// Example: boot(500) called 120 ms ago gives 380, and 0 once 500 ms have passed; a device never
// booted, or booted for 0 ms, gives 0.
int SimDevice::bootLeftMs() const
{
    if (m_bootMs == 0 || !m_bootClock.isValid())
        return 0;
    return static_cast<int>(std::max<qint64>(0, m_bootMs - m_bootClock.elapsed()));
}

// Clears the same transfer state that a new request clears; the stored image, the stored count,
// the counters and any boot in progress stay.
void SimDevice::powerCut()
{
    m_receiving = false;
    m_nextChunk = 0;
    m_announcedSize = 0;
    m_image.clear();
    m_acceptedEndMd5.reset();
}

// Example: ID 3 with seed 42 seeds (4 << 32) | 42; the +1 keeps ID 0 clear of the bare seed. A
// later setId does not reseed.
void SimDevice::setSeed(uint32_t seed)
{
    // The ID in the high word keeps each device's stream apart from the others' and from the
    // line's faults, which start from the bare seed.
    m_refusalDraws.reset((static_cast<uint64_t>(m_id) + 1) << 32 | seed);
}

// Each call uses up one draw. Callers draw only once a frame has passed every other check, so
// frames turned down earlier leave the stream where it was.
bool SimDevice::drawRefusal(double rate)
{
    // Drawn whatever the rate, so one frame kind's rate does not move the draws of the others.
    return m_refusalDraws.nextUnit() < rate;
}

// Both halves of the broadcast must match: type ALL with another ID, or the device's own type with
// ID 255, reaches a device only when its own ID is 255.
bool SimDevice::isAddressedBy(const ReceivedFrame &frame) const
{
    const uint8_t type = frame.receiverType();
    const uint8_t id = frame.receiverId();
    return (type == m_type && id == m_id) || (type == ALL && id == kBroadcastId);
}

// find rather than operator[] keeps these const and leaves no zero entries behind; unseen keys
// give 0.
int SimDevice::frameCount(uint16_t command) const
{
    const auto it = m_frameCounts.find(command);
    return it == m_frameCounts.end() ? 0 : it->second;
}

int SimDevice::answerCount(uint16_t command) const
{
    const auto it = m_answerCounts.find(command);
    return it == m_answerCounts.end() ? 0 : it->second;
}

int SimDevice::recodeCount(uint8_t recode) const
{
    const auto it = m_recodeCounts.find(recode);
    return it == m_recodeCounts.end() ? 0 : it->second;
}

// Called in handle before the boot and silence checks, so frames those ignore still count as
// copies. Counters are per device and never reset, and chunk copies are kept per index, so chunk 5
// resent in a second transfer has copy 2. Only the three upgrade commands give a FrameSeen, so the
// reply timing sees nothing else.
std::optional<SimDevice::FrameSeen> SimDevice::countCopy(const ReceivedFrame &frame)
{
    FrameSeen seen;
    seen.command = frame.command();
    switch (seen.command) {
    case UPGRADE_REQUEST:
        seen.copy = ++m_requestCopies;
        return seen;
    case UPGRADE_DATA:
        // The index is the payload's first field; a frame too short to carry it is no chunk
        // of any index (and refused as malformed).
        if (frame.payloadLength() < sizeof(uint32_t))
            return std::nullopt;
        seen.chunk = ByteOrder::getU32(frame.payload());
        seen.copy = ++m_chunkCopies[seen.chunk];
        return seen;
    case UPGRADE_END:
        seen.copy = ++m_endCopies;
        return seen;
    default:
        return std::nullopt;
    }
}

// By the time this runs the handler has already changed the device's state, so the plan alters
// only what leaves. A negative delay becomes 0. The recode is swapped only for acknowledgements
// (recode >= 0) whose verdict differs, and the payload is rebuilt to match.
void SimDevice::followReplyTiming(const FrameSeen &seen, SimResponse &response) const
{
    const ReplyPlan plan = replyTiming(seen);
    if (!plan.answer) {
        response.answered = false;
        addFaultNote(response, QStringLiteral("answer withheld by the reply timing"));
        return;
    }
    response.delayMs = std::max(0, plan.delayMs);
    if (plan.recode && response.recode >= 0 && *plan.recode != response.recode) {
        addFaultNote(response, QStringLiteral("recode %1 answered instead of %2 by the reply timing")
                                   .arg(*plan.recode)
                                   .arg(response.recode));
        Acknowledgement ack;
        ack.recode = *plan.recode;
        response.payload = ack.toBytes();
        response.recode = ack.recode;
    }
}

// The frame is counted before anything can turn it away. Booting is tested before silence, so a
// booting device's ignore is not marked as a fault.
SimResponse SimDevice::handle(const ReceivedFrame &frame)
{
    const uint16_t command = frame.command();
    ++m_frameCounts[command];
    const std::optional<FrameSeen> seen = countCopy(frame);
    if (isBooting())
        return ignore(QStringLiteral("is booting and hears nothing for %1 ms more").arg(bootLeftMs()));
    if (silent)
        return ignore(QStringLiteral("silent device ignores the frame"), true);
    if (m_type != MOTOR_DRIVER && command != VERSION_CHECK)
        return ignore(
            QStringLiteral("is a device of type %1: it answers the version query only").arg(m_type));

    SimResponse response;
    switch (command) {
    case VERSION_CHECK:
        response = answer(command, version.toBytes());
        break;
    case UPGRADE_REQUEST:
        response = onUpgradeRequest(frame);
        break;
    case UPGRADE_DATA:
        response = onUpgradeData(frame);
        break;
    case UPGRADE_END:
        response = onUpgradeEnd(frame);
        break;
    case PARAMETER_CHECK:
        response = answer(command, parameters.toBytes());
        break;
    case PARAMETER_SET:
        response = onParameterSet(frame);
        break;
    case DATA_EXCHANGE:
        response = onDataExchange(frame);
        break;
    default:
        response = ignore(QStringLiteral("unknown command ignored"));
        break;
    }
    // seen is empty for non-upgrade commands and for chunk frames too short to carry an index, so
    // those get no chunk number and no reply timing.
    if (seen) {
        if (command == UPGRADE_DATA)
            response.chunk = seen->chunk;
        if (replyTiming)
            followReplyTiming(*seen, response);
    }
    // Counted after the reply timing, so a withheld answer is not counted and a replaced recode is
    // counted in place of the device's own.
    if (response.answered) {
        ++m_answerCounts[command];
        if (response.recode >= 0)
            ++m_recodeCounts[static_cast<uint8_t>(response.recode)];
    }
    return response;
}

// 0 while no request has been accepted, so every chunk index is then out of range.
uint32_t SimDevice::chunkCount() const
{
    return ImageChunk::chunkCount(m_announcedSize);
}

// Order of checks: length, counted refusals, refuse-every, capacity, encryption, random draw.
// Counted refusals are therefore used up even by requests that would fail later checks;
// refuseRequests = 2 refuses the next two with notes "1 more" and "0 more".
SimResponse SimDevice::onUpgradeRequest(const ReceivedFrame &frame)
{
    // Any request, accepted or not, abandons the transfer in progress: the PC starts over.
    m_receiving = false;
    m_nextChunk = 0;
    m_announcedSize = 0;
    m_image.clear();
    m_acceptedEndMd5.reset();

    if (frame.payloadLength() < UpgradeRequest::kSize)
        return acknowledge(
            UPGRADE_REQUEST, SimRecode::kMalformed,
            QStringLiteral("upgrade request payload of %1 bytes is too short").arg(frame.payloadLength()));
    const UpgradeRequest request = UpgradeRequest::decode(frame.payload());
    if (refuseRequests > 0) {
        --refuseRequests;
        return acknowledge(UPGRADE_REQUEST, SimRecode::kRefused,
                           QStringLiteral("refused upgrade request (%1 more to refuse)").arg(refuseRequests),
                           true);
    }
    if (refuseEveryRequest)
        return acknowledge(UPGRADE_REQUEST, SimRecode::kRefused,
                           QStringLiteral("refused upgrade request (it refuses every one)"), true);
    // A capacity set above kMaxCapacity still limits at kMaxCapacity.
    const uint32_t limit = std::min(capacity, kMaxCapacity);
    if (request.imageSize > limit)
        return acknowledge(
            UPGRADE_REQUEST, SimRecode::kTooLarge,
            QStringLiteral("image of %1 bytes exceeds capacity of %2").arg(request.imageSize).arg(limit));
    if (request.encryptType != 0)
        return acknowledge(UPGRADE_REQUEST, SimRecode::kEncryptUnsupported,
                           QStringLiteral("encrypt type %1 not supported").arg(request.encryptType));

    if (drawRefusal(refuseRequestRate))
        return acknowledge(UPGRADE_REQUEST, SimRecode::kRefused,
                           QStringLiteral("refused upgrade request at random"), true);

    // The size is recorded only on acceptance, so after a refused request chunkCount stays 0 and
    // any chunk is out of order.
    m_receiving = true;
    m_announcedSize = request.imageSize;
    return acknowledge(UPGRADE_REQUEST, SimRecode::kAccepted);
}

SimResponse SimDevice::onUpgradeData(const ReceivedFrame &frame)
{
    if (!m_receiving)
        return acknowledge(UPGRADE_DATA, SimRecode::kNoTransfer,
                           QStringLiteral("chunk without upgrade request"));
    if (frame.payloadLength() < ImageChunk::kSize)
        return acknowledge(
            UPGRADE_DATA, SimRecode::kMalformed,
            QStringLiteral("chunk payload of %1 bytes is too short").arg(frame.payloadLength()));
    const ImageChunk chunk = ImageChunk::decode(frame.payload());
    const uint32_t index = chunk.chunkIndex;

    // The acknowledgement of the chunk just taken may have been lost: the PC then sends it
    // again, and it must be acknowledged again without being stored twice.
    if (m_nextChunk > 0 && index == m_nextChunk - 1)
        return acknowledge(UPGRADE_DATA, SimRecode::kAccepted,
                           QStringLiteral("chunk %1 repeated, acknowledged again").arg(index));
    // The upper bound stops chunks past the end: with 4 chunks announced, chunk 4 is refused even
    // when m_nextChunk has reached 4.
    if (index != m_nextChunk || index >= chunkCount())
        return acknowledge(UPGRADE_DATA, SimRecode::kOutOfOrder,
                           QStringLiteral("chunk %1 out of order, expected %2 of %3")
                               .arg(index)
                               .arg(m_nextChunk)
                               .arg(chunkCount()));
    // Refusals are kept per index; an entry brought down to 0 stays in the map but refuses no
    // more.
    auto refusal = refuseChunks.find(index);
    if (refusal != refuseChunks.end() && refusal->second > 0) {
        --refusal->second;
        return acknowledge(
            UPGRADE_DATA, SimRecode::kRefused,
            QStringLiteral("refused chunk %1 (%2 more to refuse)").arg(index).arg(refusal->second), true);
    }
    if (refuseEveryChunk)
        return acknowledge(UPGRADE_DATA, SimRecode::kRefused,
                           QStringLiteral("refused chunk %1 (it refuses every one)").arg(index), true);
    // Refused before anything is stored: the PC sends the same chunk again.
    if (drawRefusal(refuseChunkRate))
        return acknowledge(UPGRADE_DATA, SimRecode::kRefused,
                           QStringLiteral("refused chunk %1 at random").arg(index), true);

    // Bytes of the last chunk beyond the announced size are dropped, so m_image never grows past
    // m_announcedSize and its MD5 covers exactly the image.
    const uint64_t offset = ImageChunk::offsetOf(index);
    const uint64_t remaining = m_announcedSize > offset ? m_announcedSize - offset : 0;
    const int count = static_cast<int>(std::min<uint64_t>(remaining, ImageChunk::kChunkBytes));
    m_image.append(reinterpret_cast<const char *>(chunk.bytes.data()), count);
    ++m_nextChunk;

    SimResponse response = acknowledge(UPGRADE_DATA, SimRecode::kAccepted);
    response.acceptedChunk = index;
    return response;
}

// Length is checked before the transfer state, so a short end frame is malformed even when no
// transfer is open.
SimResponse SimDevice::onUpgradeEnd(const ReceivedFrame &frame)
{
    if (frame.payloadLength() < UpgradeEnd::kSize)
        return acknowledge(UPGRADE_END, SimRecode::kMalformed,
                           QStringLiteral("end payload of %1 bytes is too short").arg(frame.payloadLength()));
    if (!m_receiving) {
        // The end frame of the transfer just accepted, again: its acknowledgement was lost.
        // Acknowledged again, not stored twice.
        if (m_acceptedEndMd5 && *m_acceptedEndMd5 == UpgradeEnd::decode(frame.payload()).md5)
            return acknowledge(UPGRADE_END, SimRecode::kAccepted,
                               QStringLiteral("repeated end frame acknowledged again"));
        return acknowledge(UPGRADE_END, SimRecode::kNoTransfer,
                           QStringLiteral("end without upgrade request"));
    }
    // The end frame closes the transfer whatever its outcome; the received bytes stay for
    // inspection until the next request.
    m_receiving = false;
    const UpgradeEnd end = UpgradeEnd::decode(frame.payload());

    if (refuseEnds > 0) {
        --refuseEnds;
        return acknowledge(UPGRADE_END, SimRecode::kRefused,
                           QStringLiteral("refused end frame (%1 more to refuse)").arg(refuseEnds), true);
    }
    if (refuseEveryEnd)
        return acknowledge(UPGRADE_END, SimRecode::kRefused,
                           QStringLiteral("refused end frame (it refuses every one)"), true);
    // Completeness is checked before the digest, so a short transfer reports incomplete rather
    // than a digest mismatch.
    if (m_nextChunk < chunkCount())
        return acknowledge(UPGRADE_END, SimRecode::kIncomplete,
                           QStringLiteral("end after %1 of %2 chunks").arg(m_nextChunk).arg(chunkCount()));
    const QByteArray digest = QCryptographicHash::hash(m_image, QCryptographicHash::Md5);
    const QByteArray sent(reinterpret_cast<const char *>(end.md5.data()), static_cast<int>(end.md5.size()));
    if (digest != sent)
        return acknowledge(UPGRADE_END, SimRecode::kDigestMismatch,
                           QStringLiteral("MD5 %1 of the received image differs from %2")
                               .arg(QString::fromLatin1(digest.toHex()), QString::fromLatin1(sent.toHex())));
    // The random refusal comes only after a matching digest, so only ends that would be accepted
    // use up a draw.
    if (drawRefusal(refuseEndRate))
        return acknowledge(UPGRADE_END, SimRecode::kRefused, QStringLiteral("refused end frame at random"),
                           true);

    m_storedImage = m_image;
    ++m_storedCount;
    if (flashedAppVersion)
        version.appVersion = *flashedAppVersion;
    // Kept so that the same end frame sent again after a lost acknowledgement is acknowledged
    // without being stored twice.
    m_acceptedEndMd5 = end.md5;
    QString note = QStringLiteral("image of %1 bytes stored").arg(m_storedImage.size());
    if (restartMs > 0) {
        // The acknowledgement is on its way already; what comes after it meets a controller
        // starting its new firmware.
        boot(restartMs);
        note += QStringLiteral("; restarts and hears nothing for %1 ms").arg(restartMs);
    }
    SimResponse response = acknowledge(UPGRADE_END, SimRecode::kAccepted, note);
    response.imageStored = true;
    return response;
}

SimResponse SimDevice::onParameterSet(const ReceivedFrame &frame)
{
    // A record that is too short gets no answer at all, not a malformed recode, and the stored
    // parameters stay as they were.
    if (frame.payloadLength() < ParameterRecord::kSize)
        return ignore(
            QStringLiteral("parameter record of %1 bytes is too short, ignored").arg(frame.payloadLength()));
    // The record is kept as sent; the device keeps answering under its own ID, whatever ID the
    // record carries.
    parameters = ParameterRecord::decode(frame.payload());
    MotorCodeReply reply;
    reply.dtCode = parameters.dtCode;
    return answer(PARAMETER_SET, reply.toBytes());
}

// The motor clock starts at the first set-point and is never restarted, so run data time counts
// from that frame; a short set-point is ignored and leaves the last set-point as it was.
SimResponse SimDevice::onDataExchange(const ReceivedFrame &frame)
{
    if (frame.payloadLength() < SetPoint::kSize)
        return ignore(
            QStringLiteral("set-point of %1 bytes is too short, ignored").arg(frame.payloadLength()));
    const SetPoint setPoint = SetPoint::decode(frame.payload());
    m_lastSetPoint = setPoint;
    if (!m_clock.isValid())
        m_clock.start();
    return answer(DATA_EXCHANGE, motor.runDataAt(m_id, setPoint, m_clock.elapsed()).toBytes());
}
