#pragma once

#include <cstdio>
#include <map>

#include <QString>
#include <QStringList>

// The figures of a soak: how each upgrade ended, counted as the command-line soak counts them,
// and the resident memory of the window's process and of the simulator over the run.
class SoakFigures
{
public:
    enum class Outcome
    {
        Completed,  // success, and the controller holds the exact image
        WrongImage, // success said, but the controller holds another image
        Failed,     // failure with a clear reason
        Unclear,    // ended without a line that tells a reason
        Hang,       // not ended within the deadline
    };

    // Memory that grew by more than this over the run is a leak.
    static constexpr qint64 kGrowthLimitKib = 2048;

    // Resident memory in KiB at the start, after the first upgrade, after the middle one and at
    // the end, and the most seen after any upgrade. warm: after the upgrade by which both kinds
    // of file had been sent (warmAt): the first .enc file brings the cipher library's start-up
    // into the window's process once, which is no growth of the run.
    struct Memory
    {
        qint64 start = 0;
        qint64 first = 0;
        qint64 warm = 0;
        qint64 middle = 0;
        qint64 end = 0;
        qint64 peak = 0;
    };

    explicit SoakFigures(int upgrades);

    // stored: whether the controller holds the image all the same (for a failure).
    void count(Outcome outcome, const QString &reason = QString(), bool stored = false);
    // The kind of file upgrade n sends, told before its memory is sampled.
    void countImage(bool encrypted);
    // After upgrade n (0: before the first).
    void sampleMemory(int n, qint64 windowKib, qint64 simulatorKib);

    int done() const { return m_done; }
    int count(Outcome outcome) const;
    const Memory &windowMemory() const { return m_window; }
    const Memory &simulatorMemory() const { return m_simulator; }
    // The window's growth from the upgrade both kinds had been sent by (or the first, in a run
    // of one kind) to the end; the simulator's from the first upgrade to the end.
    qint64 windowGrowth() const;
    qint64 simulatorGrowth() const { return m_simulator.end - m_simulator.first; }

    // What makes the run fail, one line each; none: it passed.
    QStringList problems() const;
    // headline: the first line, what ran; simulator: its command line.
    void print(std::FILE *out, const QString &headline, const QString &simulator) const;

private:
    void sample(Memory &memory, int n, qint64 kib) const;

    int m_upgrades;
    int m_done = 0;
    std::map<Outcome, int> m_counts;
    std::map<QString, int> m_reasons;
    int m_storedAnyway = 0;
    int m_encrypted = 0;
    int m_plain = 0;
    // The upgrade by which both kinds had been sent; 0: not yet.
    int m_warmAt = 0;
    Memory m_window;
    Memory m_simulator;
};
