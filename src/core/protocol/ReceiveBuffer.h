#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <QByteArray>

#include "protocol/ReceivedFrame.h"

// The receive buffer and its pass loop: bytes arrive in arbitrary pieces, every complete frame
// whose checksums hold is cut off the front and handed over, in stream order.
//
// Consumed bytes are skipped by an offset and compacted away in bulk, so a pass over a large
// buffer costs time in proportion to its size. Bytes left over stay for the next pass.
class ReceiveBuffer
{
public:
    using FrameSink = std::function<void(const ReceivedFrame &frame)>;

    void append(const QByteArray &bytes);
    void append(const uint8_t *bytes, std::size_t count);

    // Extracts and hands over frames until nothing more can be cut. Returns the number of
    // frames handed over. The frame passed to sink is valid only while sink runs; sink may
    // append to this buffer (it is not re-entered).
    int pass(const FrameSink &sink);

    std::size_t size() const;
    bool isEmpty() const { return size() == 0; }
    QByteArray pending() const;
    void clear();

private:
    // Drops the consumed bytes in front of m_head in one move.
    void compact();

    QByteArray m_bytes;
    std::size_t m_head = 0;
    bool m_inPass = false;
};
