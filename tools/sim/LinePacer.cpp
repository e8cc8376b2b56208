#include "sim/LinePacer.h"

#include <algorithm>

namespace {
constexpr int64_t kBitsPerByte = 10;
constexpr int64_t kNsPerSecond = 1000000000;
} // namespace

void LinePacer::setBaud(int baud)
{
    m_baud = baud > 0 ? baud : 0;
    m_byteNs = m_baud > 0 ? kBitsPerByte * kNsPerSecond / m_baud : 0;
}

int64_t LinePacer::received(std::size_t count, int64_t nowNs)
{
    m_rxFreeNs = std::max(m_rxFreeNs, nowNs) + static_cast<int64_t>(count) * m_byteNs;
    return m_rxFreeNs;
}

int64_t LinePacer::enqueue(const QByteArray &bytes, int64_t notBeforeNs, int tag)
{
    if (bytes.isEmpty())
        return -1;
    Segment segment;
    segment.bytes = bytes;
    segment.notBeforeNs = notBeforeNs;
    segment.tag = tag;
    m_segments.push_back(segment);
    // The same reckoning take() does once the segment is at the front: it starts when its time
    // has come and the segment before it has left.
    m_queueEndNs = std::max(notBeforeNs, m_queueEndNs) + static_cast<int64_t>(bytes.size()) * m_byteNs;
    return m_queueEndNs;
}

void LinePacer::withdraw(int tag)
{
    for (auto it = m_segments.begin(); it != m_segments.end();) {
        if (it->tag != tag) {
            ++it;
        } else if (it->taken > 0) {
            it->bytes.truncate(it->taken);
            ++it;
        } else {
            it = m_segments.erase(it);
        }
    }
    // The queue's end as enqueue() reckons it, from what is left: the front segment starts once
    // the one before it has left, each other one once its time has come and its forerunner left.
    m_queueEndNs = m_txFreeNs;
    for (const Segment &segment : m_segments)
        m_queueEndNs = std::max(segment.notBeforeNs, m_queueEndNs) +
                       static_cast<int64_t>(segment.bytes.size()) * m_byteNs;
}

int64_t LinePacer::startOf(const Segment &segment) const
{
    // Only the front segment is ever asked: m_txFreeNs is the end of the one before it.
    return std::max(segment.notBeforeNs, m_txFreeNs);
}

QByteArray LinePacer::take(int64_t nowNs)
{
    QByteArray out;
    while (!m_segments.empty()) {
        Segment &front = m_segments.front();
        const int64_t start = startOf(front);
        if (nowNs < start)
            break;
        const int size = front.bytes.size();
        int due = size;
        if (m_byteNs > 0)
            due = static_cast<int>(std::min<int64_t>(size, (nowNs - start) / m_byteNs));
        if (due > front.taken) {
            out.append(front.bytes.constData() + front.taken, due - front.taken);
            front.taken = due;
        }
        if (front.taken < size)
            break;
        m_txFreeNs = start + static_cast<int64_t>(size) * m_byteNs;
        m_segments.pop_front();
    }
    return out;
}

int64_t LinePacer::nextDueNs() const
{
    if (m_segments.empty())
        return -1;
    const Segment &front = m_segments.front();
    return startOf(front) + static_cast<int64_t>(front.taken + 1) * m_byteNs;
}

std::size_t LinePacer::queuedBytes() const
{
    std::size_t total = 0;
    for (const Segment &segment : m_segments)
        total += static_cast<std::size_t>(segment.bytes.size() - segment.taken);
    return total;
}

void LinePacer::clear()
{
    m_segments.clear();
    m_txFreeNs = 0;
    m_queueEndNs = 0;
    m_rxFreeNs = 0;
}
