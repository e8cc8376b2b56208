/*
 * Collects incoming bytes in one QByteArray. In pass, it repeatedly asks extractFrame how much to
 * cut from the unread front at m_head, copying each valid frame into a stack buffer before handing
 * it to the sink. Consumed bytes are only skipped by advancing m_head until compact removes them.
 */
#include "protocol/ReceiveBuffer.h"

#include <array>

#include "protocol/FrameExtractor.h"
#include "protocol/FrameFormat.h"

namespace {

// Below this, moving the live bytes down costs more bookkeeping than it saves.
constexpr std::size_t kCompactMinimum = 4096;

} // namespace

void ReceiveBuffer::append(const QByteArray &bytes)
{
    m_bytes.append(bytes);
}

void ReceiveBuffer::append(const uint8_t *bytes, std::size_t count)
{
    if (bytes == nullptr || count == 0)
        return;
    m_bytes.append(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(count));
}

int ReceiveBuffer::pass(const FrameSink &sink)
{
    // A sink that calls pass again gets 0, and its bytes wait for the outer loop, which rereads
    // size() on each round.
    if (m_inPass)
        return 0;
    m_inPass = true;

    // Handlers get a view of this copy, so the receive buffer may grow or be cleared under them.
    std::array<uint8_t, FrameFormat::kMaxFrame> frameBuffer;
    int handedOver = 0;
    for (;;) {
        const std::size_t available = size();
        if (available == 0)
            break;
        const uint8_t *data = reinterpret_cast<const uint8_t *>(m_bytes.constData()) + m_head;
        FrameOutcome outcome = FrameOutcome::None;
        std::size_t frameLength = 0;
        const std::size_t drop = extractFrame(data, available, frameBuffer.data(), outcome, &frameLength);
        if (drop == 0)
            break;
        m_head += drop;
        // Compacts mid-pass only when at least 4096 bytes and half the array are consumed, e.g.
        // head 5000 of 9000 bytes; data is recomputed from m_head each round, so the move is
        // harmless.
        if (m_head >= kCompactMinimum && m_head * 2 >= static_cast<std::size_t>(m_bytes.size()))
            compact();
        if (outcome == FrameOutcome::Valid) {
            ++handedOver;
            if (sink)
                sink(ReceivedFrame(frameBuffer.data(), frameLength));
        }
    }
    compact();
    m_inPass = false;
    return handedOver;
}

std::size_t ReceiveBuffer::size() const
{
    return static_cast<std::size_t>(m_bytes.size()) - m_head;
}

QByteArray ReceiveBuffer::pending() const
{
    return m_bytes.mid(static_cast<qsizetype>(m_head));
}

void ReceiveBuffer::clear()
{
    m_bytes.clear();
    m_head = 0;
}

void ReceiveBuffer::compact()
{
    if (m_head == 0)
        return;
    m_bytes.remove(0, static_cast<qsizetype>(m_head));
    m_head = 0;
}
