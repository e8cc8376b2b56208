// The payload decoders and the reply texts. The input is read as a frame a device might send:
// the command code at offset 11, the sender at offsets 9 and 10 and everything from offset 14 on
// as the payload, of whatever length (the announced length and the checksums are not trusted,
// and the frame is rebuilt around the payload). The rebuilt frame must come back whole from the
// receive buffer, reach its handler only when its payload holds the reply's layout, and every
// fixed layout must decode and encode back to the same bytes.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <QByteArray>

#include "FuzzCheck.h"
#include "ReplyHandlers.h"
#include "protocol/ByteOrder.h"
#include "protocol/FrameBuilder.h"
#include "protocol/FrameFormat.h"
#include "protocol/ReceiveBuffer.h"
#include "protocol/payloads/SetPoint.h"
#include "protocol/payloads/UpgradeRequest.h"

using namespace FrameFormat;

namespace {

// decode then encode gives the same bytes, for the layouts without reserved or constant bytes.
template <typename Layout> void checkRoundTrip(const uint8_t *payload, std::size_t length)
{
    if (length < Layout::kSize)
        return;
    // Exactly kSize bytes, so that a decoder reading one byte too many is caught.
    const std::vector<uint8_t> in(payload, payload + Layout::kSize);
    std::array<uint8_t, Layout::kSize> out = {};
    Layout::decode(in.data()).encode(out.data());
    FUZZ_CHECK(std::equal(out.begin(), out.end(), in.begin()));
    FUZZ_CHECK(Layout::decode(in.data()) == Layout::decode(out.data()));
    FUZZ_CHECK(Layout::decode(in.data()).toBytes() ==
               QByteArray(reinterpret_cast<const char *>(in.data()), static_cast<qsizetype>(Layout::kSize)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size < kOffsetPayload)
        return 0;
    const uint16_t command = ByteOrder::getU16(data + kOffsetCommand);
    const uint8_t *payload = data + kOffsetPayload;
    const std::size_t length = std::min(size - kOffsetPayload, kMaxPayload);

    checkRoundTrip<VersionInfo>(payload, length);
    checkRoundTrip<RunData>(payload, length);
    checkRoundTrip<ParameterRecord>(payload, length);
    checkRoundTrip<MotorCodeReply>(payload, length);
    checkRoundTrip<Acknowledgement>(payload, length);
    checkRoundTrip<SetPoint>(payload, length);
    checkRoundTrip<UpgradeRequest>(payload, length);

    FrameAddress address;
    address.receiverType = data[kOffsetReceiverType];
    address.receiverId = data[kOffsetReceiverId];
    address.senderType = data[kOffsetSenderType];
    address.senderId = data[kOffsetSenderId];
    const QByteArray frame = buildFrame(command, ByteOrder::getU16(data + kOffsetSequence), payload,
                                        static_cast<int>(length), address);
    FUZZ_CHECK(frame.size() == static_cast<qsizetype>(length + kFrameOverhead));

    ReplyHandlers handlers;
    ReceiveBuffer buffer;
    buffer.append(frame);
    int handled = 0;
    const int frames = buffer.pass([&](const ReceivedFrame &received) {
        FUZZ_CHECK(received.length() == static_cast<std::size_t>(frame.size()));
        FUZZ_CHECK(std::memcmp(received.data(), frame.constData(), received.length()) == 0);
        FUZZ_CHECK(received.command() == command);
        if (handlers.dispatch(received))
            ++handled;
    });
    FUZZ_CHECK(frames == 1);
    FUZZ_CHECK(buffer.isEmpty());
    const std::size_t needed = FrameDispatcher::replyPayloadSize(command);
    FUZZ_CHECK(handled == (needed > 0 && length >= needed ? 1 : 0));
    return 0;
}
