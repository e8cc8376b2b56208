#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include <QByteArray>

// The timing of a serial line at a baud rate, on a clock the caller supplies (nanoseconds).
//
// Every byte takes 10 bit times (start bit, 8 data bits, stop bit). The line is full duplex:
// what is sent and what is received are timed apart. Outgoing bytes queue in segments, each
// with a time before which it may not start; take() hands over the bytes whose time on the line
// has passed. At baud 0 the line is unpaced: a segment goes out whole once its time has come.
// Keeping this free of timers and file handles lets the timing be checked on a made-up clock.
class LinePacer
{
public:
    void setBaud(int baud);
    int baud() const { return m_baud; }
    // Nanoseconds one byte takes on the line; 0 when unpaced.
    int64_t byteTimeNs() const { return m_byteNs; }

    // count bytes were read at nowNs. Returns when they would have fully arrived at this baud,
    // taking them to start no earlier than nowNs and no earlier than the bytes before them ended.
    int64_t received(std::size_t count, int64_t nowNs);

    // Queues bytes behind everything queued before them. Returns when their last byte will
    // have left (unpaced: when they go), or -1 for no bytes. The queue is first in, first out,
    // so a segment held back by its time holds back every segment behind it. The tag names who
    // sends them (withdraw); -1: nobody in particular.
    int64_t enqueue(const QByteArray &bytes, int64_t notBeforeNs, int tag = -1);
    // Takes back what the sender with this tag still has in the queue, as when it loses its
    // power: a segment not begun goes whole, one under way ends where it stands (its first
    // bytes are on the line already). What follows moves up.
    void withdraw(int tag);

    // The bytes due by nowNs, in order; they leave the queue.
    QByteArray take(int64_t nowNs);

    // When the next byte becomes due, or -1 when nothing is queued.
    int64_t nextDueNs() const;

    bool isEmpty() const { return m_segments.empty(); }
    std::size_t queuedBytes() const;

    // Forgets the queue and both clocks, as when the line is unplugged.
    void clear();

private:
    struct Segment
    {
        QByteArray bytes;
        int64_t notBeforeNs = 0;
        int taken = 0;
        int tag = -1;
    };
    int64_t startOf(const Segment &segment) const;

    std::deque<Segment> m_segments;
    int m_baud = 0;
    int64_t m_byteNs = 0;
    int64_t m_txFreeNs = 0;   // when the send side is free for the front segment
    int64_t m_queueEndNs = 0; // when the last queued segment will have left
    int64_t m_rxFreeNs = 0;   // when the last received byte ended
};
