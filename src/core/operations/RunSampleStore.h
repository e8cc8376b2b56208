#pragma once

#include <cstddef>
#include <vector>

#include <QtGlobal>

#include "operations/RunSample.h"

// The last samples of a run, in arrival order, up to a fixed number: a ring that overwrites its
// oldest sample once full. Its memory is taken whole when it is made, so a run of an afternoon
// costs what a run of a minute does.
//
// The default bound, 65 536 samples of 40 bytes (2.5 MiB), is about 29 minutes at the highest
// rate a 19 200 baud line carries (37.6 exchanges a second) and 55 minutes at 50 ms: enough to
// save a tuning session, far more than a 30 s view needs.
class RunSampleStore
{
public:
    static constexpr std::size_t kDefaultCapacity = 65536;

    explicit RunSampleStore(std::size_t capacity = kDefaultCapacity);

    void append(const RunSample &sample);
    void clear();

    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_ring.size(); }
    bool isEmpty() const { return m_size == 0; }
    // index 0 is the oldest sample kept; index size() - 1 the latest.
    const RunSample &at(std::size_t index) const;
    const RunSample &latest() const { return at(m_size - 1); }
    // Samples appended since the store was made or cleared, and how many of them the bound let go.
    quint64 appended() const { return m_appended; }
    quint64 overwritten() const { return m_appended - m_size; }

    // The index of the first kept sample at or after elapsedMs (size() when there is none).
    // Samples arrive in time order, so this is a binary search.
    std::size_t firstAtOrAfter(qint64 elapsedMs) const;

private:
    std::vector<RunSample> m_ring;
    std::size_t m_first = 0;
    std::size_t m_size = 0;
    quint64 m_appended = 0;
};
