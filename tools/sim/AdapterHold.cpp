#include "sim/AdapterHold.h"

#include <algorithm>

namespace {
constexpr int64_t kNsPerMs = 1000000;
} // namespace

void AdapterHold::setLatencyMs(int latencyMs)
{
    m_latencyMs = std::clamp(latencyMs, 0, kMaxLatencyMs);
}

void AdapterHold::put(const QByteArray &bytes, int64_t nowNs)
{
    if (bytes.isEmpty())
        return;
    m_held.append(bytes);
    if (!m_arrivals.empty() && m_arrivals.back().atNs == nowNs)
        m_arrivals.back().count += bytes.size();
    else
        m_arrivals.push_back({nowNs, static_cast<int>(bytes.size())});
}

int64_t AdapterHold::releaseNs() const
{
    return m_arrivals.empty() ? -1 : m_arrivals.front().atNs + m_latencyMs * kNsPerMs;
}

int AdapterHold::dueCount(int64_t nowNs) const
{
    const int64_t release = releaseNs();
    if (nowNs < release)
        return m_held.size() / kPacketBytes * kPacketBytes;
    // Bytes that came after the timer ran out were not there to go with it.
    int count = 0;
    for (const Arrival &arrival : m_arrivals) {
        if (arrival.atNs > release)
            break;
        count += arrival.count;
    }
    return count;
}

QByteArray AdapterHold::pass(int count)
{
    const QByteArray out = m_held.left(count);
    m_held.remove(0, count);
    while (count > 0) {
        Arrival &front = m_arrivals.front();
        const int part = std::min(count, front.count);
        front.count -= part;
        count -= part;
        if (front.count == 0)
            m_arrivals.pop_front();
    }
    return out;
}

QByteArray AdapterHold::take(int64_t nowNs)
{
    QByteArray out;
    // What is left after a release is timed from its own first byte, which may be due too.
    while (!m_held.isEmpty()) {
        const int count = dueCount(nowNs);
        if (count == 0)
            break;
        out.append(pass(count));
    }
    return out;
}

void AdapterHold::clear()
{
    m_held.clear();
    m_arrivals.clear();
}
