/*
 * Keeps samples in a fixed ring. m_first is the slot of the oldest sample and m_size the count
 * kept, so logical index i lives at (m_first + i) modulo capacity.
 */
#include "operations/RunSampleStore.h"

#include <algorithm>

RunSampleStore::RunSampleStore(std::size_t capacity) : m_ring(std::max<std::size_t>(capacity, 1)) {}

void RunSampleStore::append(const RunSample &sample)
{
    if (m_size < m_ring.size()) {
        m_ring[(m_first + m_size) % m_ring.size()] = sample;
        ++m_size;
    } else {
        // Full: the oldest slot is overwritten and the start moves on one, e.g. capacity 3, first
        // 0: slot 0 taken, first becomes 1.
        m_ring[m_first] = sample;
        m_first = (m_first + 1) % m_ring.size();
    }
    ++m_appended;
}

void RunSampleStore::clear()
{
    m_first = 0;
    m_size = 0;
    m_appended = 0;
}

const RunSample &RunSampleStore::at(std::size_t index) const
{
    return m_ring[(m_first + index) % m_ring.size()];
}

std::size_t RunSampleStore::firstAtOrAfter(qint64 elapsedMs) const
{
    std::size_t low = 0;
    std::size_t high = m_size;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (at(middle).elapsedMs < elapsedMs)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}
