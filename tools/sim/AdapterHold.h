#pragma once

#include <cstdint>
#include <deque>

#include <QByteArray>

// What a USB-serial adapter does with the bytes that reach it from the line before the PC gets
// them, on a clock the caller supplies (nanoseconds), like LinePacer.
//
// The adapter holds what it receives until its latency timer runs out, latencyMs after the first
// byte it holds, or until it holds a full USB packet's worth (62 bytes of data), whichever comes
// first. Full packets go at once; what is left over waits for the timer, which runs from the
// first byte still held. When the timer runs out, the bytes that had come by then go. Latency 0
// holds nothing: every byte goes as it comes.
class AdapterHold
{
public:
    static constexpr int kPacketBytes = 62;
    // The timer is a byte in the adapter.
    static constexpr int kMaxLatencyMs = 255;

    // Clamped to 0..kMaxLatencyMs.
    void setLatencyMs(int latencyMs);
    int latencyMs() const { return m_latencyMs; }

    // Bytes that reached the adapter at nowNs, after everything put before them (no earlier).
    void put(const QByteArray &bytes, int64_t nowNs);
    // The bytes the adapter has passed on by nowNs, in order; they leave the hold.
    QByteArray take(int64_t nowNs);
    // When the timer passes on what is held, or -1 when nothing is held.
    int64_t releaseNs() const;

    bool isEmpty() const { return m_held.isEmpty(); }
    // Forgets what is held, as when the line is unplugged.
    void clear();

private:
    struct Arrival
    {
        int64_t atNs;
        int count; // of the bytes held, how many came at atNs
    };
    // How many bytes go at nowNs: what had come when the timer ran out, else whole packets.
    int dueCount(int64_t nowNs) const;
    QByteArray pass(int count);

    QByteArray m_held;
    std::deque<Arrival> m_arrivals;
    int m_latencyMs = 0;
};
