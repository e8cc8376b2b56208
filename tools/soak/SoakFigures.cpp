/*
 * Tallies how each upgrade ended, the failure reasons and the kinds of image, and samples the
 * resident memory of the window and of the simulator after each upgrade. countImage() must come
 * before sampleMemory() for the same upgrade, because the sample fixes m_warmAt once both kinds
 * have been counted. problems() and print() read the same totals, and the window's growth is
 * measured from the warm sample when there is one.
 */
#include "SoakFigures.h"

#include <algorithm>

namespace {

QString megabytes(qint64 kib)
{
    return QStringLiteral("%1 MB").arg(static_cast<double>(kib) / 1024.0, 0, 'f', 1);
}

QString memoryLine(const SoakFigures::Memory &memory)
{
    return QStringLiteral("%1 -> %2 -> %3 -> %4 (peak %5)")
        .arg(megabytes(memory.start), megabytes(memory.first), megabytes(memory.middle),
             megabytes(memory.end), megabytes(memory.peak));
}

void printRow(std::FILE *out, const QString &what, const QString &value)
{
    std::fprintf(out, "  %-58s %s\n", qPrintable(what), qPrintable(value));
}

} // namespace

SoakFigures::SoakFigures(int upgrades) : m_upgrades(upgrades) {}

void SoakFigures::count(Outcome outcome, const QString &reason, bool stored)
{
    // Every outcome raises m_done, but reasons and the stored-anyway count are kept only for
    // Failed.
    ++m_done;
    ++m_counts[outcome];
    if (outcome != Outcome::Failed)
        return;
    ++m_reasons[reason];
    if (stored)
        ++m_storedAnyway;
}

int SoakFigures::count(Outcome outcome) const
{
    const auto found = m_counts.find(outcome);
    return found == m_counts.end() ? 0 : found->second;
}

void SoakFigures::countImage(bool encrypted)
{
    ++(encrypted ? m_encrypted : m_plain);
}

// n = 0 sets only start, and every later n updates end and peak, so end is the last sample. With
// 300 upgrades, middle is taken at n = (300 + 1) / 2 = 150; with 301 upgrades, at 151.
void SoakFigures::sample(Memory &memory, int n, qint64 kib) const
{
    if (n == 0) {
        memory.start = kib;
        return;
    }
    if (n == 1)
        memory.first = kib;
    if (n == m_warmAt)
        memory.warm = kib;
    if (n == (m_upgrades + 1) / 2)
        memory.middle = kib;
    memory.end = kib;
    memory.peak = std::max(memory.peak, kib);
}

void SoakFigures::sampleMemory(int n, qint64 windowKib, qint64 simulatorKib)
{
    // Set at the first sample after both an encrypted and a plain image were counted, and never
    // changed after that.
    if (m_warmAt == 0 && m_encrypted > 0 && m_plain > 0)
        m_warmAt = n;
    sample(m_window, n, windowKib);
    sample(m_simulator, n, simulatorKib);
}

qint64 SoakFigures::windowGrowth() const
{
    // Without a warm sample (a run of one kind of file), growth counts from the first upgrade. For
    // example, a first sample of 50000 KiB and an end of 51500 KiB give 1500, under the 2048
    // limit.
    return m_window.end - (m_warmAt > 0 ? m_window.warm : m_window.first);
}

QStringList SoakFigures::problems() const
{
    QStringList problems;
    if (count(Outcome::Hang) > 0)
        problems << QStringLiteral("hangs: %1").arg(count(Outcome::Hang));
    if (count(Outcome::WrongImage) > 0)
        problems << QStringLiteral("reported success with another image: %1").arg(count(Outcome::WrongImage));
    if (count(Outcome::Unclear) > 0)
        problems << QStringLiteral("failed without a reason: %1").arg(count(Outcome::Unclear));
    // The m_done > 0 test keeps a run that counted nothing from also reporting no completion; the
    // short-run line below reports it.
    if (m_done > 0 && count(Outcome::Completed) == 0)
        problems << QStringLiteral("not one upgrade completed");
    if (m_done < m_upgrades)
        problems << QStringLiteral("the run ended after %1 of %2 upgrades").arg(m_done).arg(m_upgrades);
    // Growth above 2048 KiB, or 2 MB as megabytes() prints it, counts as a problem.
    if (windowGrowth() > kGrowthLimitKib)
        problems << QStringLiteral("the window's resident memory grew by %1").arg(megabytes(windowGrowth()));
    if (simulatorGrowth() > kGrowthLimitKib)
        problems
            << QStringLiteral("zoviz-sim's resident memory grew by %1").arg(megabytes(simulatorGrowth()));
    return problems;
}

void SoakFigures::print(std::FILE *out, const QString &headline, const QString &simulator) const
{
    std::fprintf(out, "%s\n  simulator: %s\n", qPrintable(headline), qPrintable(simulator));
    printRow(out, QStringLiteral("completed with the exact image"),
             QString::number(count(Outcome::Completed)));
    printRow(out, QStringLiteral("failed with a clear reason"), QString::number(count(Outcome::Failed)));
    for (const auto &[reason, times] : m_reasons)
        printRow(out, QStringLiteral("    ") + reason, QString::number(times));
    printRow(out, QStringLiteral("  of these, the controller stored the image"),
             QString::number(m_storedAnyway));
    printRow(out, QStringLiteral("failed without a clear reason"), QString::number(count(Outcome::Unclear)));
    printRow(out, QStringLiteral("reported success with another image"),
             QString::number(count(Outcome::WrongImage)));
    printRow(out, QStringLiteral("hangs"), QString::number(count(Outcome::Hang)));
    printRow(out, QStringLiteral("sent as .enc files"), QString::number(m_encrypted));
    printRow(out, QStringLiteral("window resident memory, start -> 1st -> middle -> end"),
             memoryLine(m_window));
    // This row appears only when a warm sample exists, so a run of one kind of file prints no warm
    // figure.
    if (m_warmAt > 0)
        printRow(out, QStringLiteral("  after upgrade %1 (both kinds of file sent by then)").arg(m_warmAt),
                 QStringLiteral("%1, growth from there to the end %2")
                     .arg(megabytes(m_window.warm), megabytes(windowGrowth())));
    printRow(out, QStringLiteral("zoviz-sim resident memory, start -> 1st -> middle -> end"),
             memoryLine(m_simulator));
    std::fflush(out);
}
