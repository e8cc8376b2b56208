/*
 * Builds a fixed set of reply frames and cycles through them to make a reply stream of at least
 * the asked length, optionally scattering pseudo-random noise bytes between frames from a
 * generator seeded per call. The dispatcher registers one handler per command; each decodes the
 * payload for its command and adds one to *handled when a field it checks is non-zero. The counter
 * must outlive the returned dispatcher, since every handler writes through that pointer.
 */
#include "ReplyStream.h"

#include <array>
#include <vector>

#include "protocol/CommandCode.h"
#include "protocol/DeviceType.h"
#include "protocol/FrameBuilder.h"
#include "protocol/payloads/Acknowledgement.h"
#include "protocol/payloads/MotorCodeReply.h"
#include "protocol/payloads/ParameterRecord.h"
#include "protocol/payloads/RunData.h"
#include "protocol/payloads/VersionInfo.h"

namespace {

QByteArray reply(uint16_t command, const QByteArray &payload, uint8_t deviceId)
{
    return buildReplyFrame(command, 0, payload, deviceId);
}

// Sixteen controllers times five layouts gives 80 frames, in the order make repeats them.
std::vector<QByteArray> replyFrames()
{
    std::vector<QByteArray> frames;
    for (uint8_t id = 1; id <= 16; ++id) {
        VersionInfo version;
        version.loaderVersion = 0x01000000u | id;
        version.appVersion = 0x02030000u | id;
        version.cpuId = {0xC0, 0xDE, 0x00, id};
        RunData run;
        run.id = id;
        run.valtage = 24000;
        run.rollspeed = 1000;
        ParameterRecord record;
        record.id = id;
        record.ecurrentLimit = 8000;
        MotorCodeReply motorCode;
        motorCode.dtCode = 2;
        frames.push_back(reply(VERSION_CHECK, version.toBytes(), id));
        frames.push_back(reply(UPGRADE_DATA, Acknowledgement().toBytes(), id));
        frames.push_back(reply(DATA_EXCHANGE, run.toBytes(), id));
        frames.push_back(reply(PARAMETER_CHECK, record.toBytes(), id));
        frames.push_back(reply(PARAMETER_SET, motorCode.toBytes(), id));
    }
    return frames;
}

} // namespace

namespace ReplyStream {

QByteArray make(std::size_t bytes, double noiseFraction, uint32_t seed)
{
    const std::vector<QByteArray> frames = replyFrames();
    QByteArray stream;
    // The loop stops only once the size reaches bytes, so the last frame and its noise run past
    // it.
    stream.reserve(static_cast<qsizetype>(bytes + 4096));
    uint32_t state = seed;
    // A linear congruential step that wraps modulo 2^32 through unsigned overflow. The shift drops
    // the low bits, whose period is short in such generators.
    const auto random = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    std::size_t next = 0;
    while (static_cast<std::size_t>(stream.size()) < bytes) {
        // next keeps counting up, so the modulo walks the 80 frames in order and starts again.
        const QByteArray &frame = frames[next++ % frames.size()];
        if (noiseFraction > 0.0) {
            // On average frame * f / (1 - f) noise bytes, so that f of the stream is noise.
            const double average = static_cast<double>(frame.size()) * noiseFraction / (1.0 - noiseFraction);
            // Example: a 20-byte frame at f = 0.3 gives an average of 20 × 0.3 / 0.7 ≈ 8.57. The
            // modulus is (int)18.14 = 18, so the count is 0 to 17, with a mean of 8.5.
            const auto count = static_cast<int>(random() % static_cast<uint32_t>(2.0 * average + 1.0));
            for (int i = 0; i < count; ++i)
                stream.append(static_cast<char>(random()));
        }
        stream.append(frame);
    }
    return stream;
}

FrameDispatcher decodingDispatcher(std::size_t *handled)
{
    FrameDispatcher dispatcher;
    dispatcher.setHandler(VERSION_CHECK, [handled](const ReceivedFrame &frame) {
        *handled += VersionInfo::decode(frame.payload()).appVersion != 0 ? 1 : 0;
    });
    // Each of the three upgrade commands decodes as an Acknowledgement, but make only emits
    // UPGRADE_DATA frames.
    for (const uint16_t command : {UPGRADE_REQUEST, UPGRADE_DATA, UPGRADE_END}) {
        dispatcher.setHandler(command, [handled](const ReceivedFrame &frame) {
            *handled += Acknowledgement::decode(frame.payload()).ok() ? 1 : 0;
        });
    }
    dispatcher.setHandler(DATA_EXCHANGE, [handled](const ReceivedFrame &frame) {
        *handled += RunData::decode(frame.payload()).id != 0 ? 1 : 0;
    });
    dispatcher.setHandler(PARAMETER_CHECK, [handled](const ReceivedFrame &frame) {
        *handled += ParameterRecord::decode(frame.payload()).id != 0 ? 1 : 0;
    });
    dispatcher.setHandler(PARAMETER_SET, [handled](const ReceivedFrame &frame) {
        *handled += MotorCodeReply::decode(frame.payload()).dtCode != 0 ? 1 : 0;
    });
    return dispatcher;
}

} // namespace ReplyStream
