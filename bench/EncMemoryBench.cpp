// Benchmark 4, memory: the peak resident memory of zoviz-cli reading an encrypted firmware file,
// against the file's size. The file is read in blocks, never whole, so the peak must not grow
// with it:
//
//   BM_EncReadPeakMemory/C/M   command C (0: enc verify, 1: enc info, 2: enc decrypt into
//                              /dev/null) on a file of M MiB, and in the same iteration on one of
//                              16 MiB. peak_MB and peak_16MiB_MB are wait4()'s peak resident
//                              memory of the two processes, growth = peak_MB / peak_16MiB_MB.
//
// The files are valid in every check and sparse (their image is zero bytes), so they cost no
// disk; only enc decrypt writes its private copy of the image, so it stops at 256 MiB.

#include <array>
#include <map>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "ToolRun.h"
#include "support/SparseEncFile.h"

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kReferenceMiB = 16;

class SparseFiles
{
public:
    // The file of mebibytes MiB of image, made the first time it is asked for; empty when it
    // cannot be made.
    QString file(qint64 mebibytes)
    {
        auto known = m_paths.find(mebibytes);
        if (known != m_paths.end())
            return known->second;
        const QString path = m_dir.filePath(QStringLiteral("image-%1MiB.enc").arg(mebibytes));
        const bool made = m_dir.isValid() && SparseEncFile::writeZeroImage(path, mebibytes * kMiB);
        return m_paths[mebibytes] = made ? path : QString();
    }
    QString outputPath() const { return m_dir.filePath(QStringLiteral("cli.out")); }

private:
    QTemporaryDir m_dir;
    std::map<qint64, QString> m_paths;
};

SparseFiles &files()
{
    static SparseFiles instance;
    return instance;
}

QStringList arguments(int command, const QString &file)
{
    const std::array<QStringList, 3> commands = {
        QStringList{QStringLiteral("enc"), QStringLiteral("verify"), file},
        QStringList{QStringLiteral("enc"), QStringLiteral("info"), file},
        QStringList{QStringLiteral("enc"), QStringLiteral("decrypt"), file, QStringLiteral("/dev/null")},
    };
    return commands.at(static_cast<std::size_t>(command));
}

void BM_EncReadPeakMemory(benchmark::State &state)
{
    const int command = static_cast<int>(state.range(0));
    const QString large = files().file(state.range(1));
    const QString reference = files().file(kReferenceMiB);
    if (large.isEmpty() || reference.isEmpty()) {
        state.SkipWithError("cannot make the sparse files");
        return;
    }
    const QString program = QStringLiteral(ZOVIZ_CLI_PATH);
    ToolRun run;
    ToolRun small;
    for (auto _ : state) {
        run = ToolRun::run(program, arguments(command, large), files().outputPath());
        small = ToolRun::run(program, arguments(command, reference), files().outputPath());
        if (!run.ok || !small.ok) {
            state.SkipWithError((run.ok ? small : run).problem.toStdString().c_str());
            return;
        }
        state.SetIterationTime(run.wallSeconds);
    }
    state.counters["file_MiB"] = static_cast<double>(state.range(1));
    state.counters["peak_MB"] = run.peakMegabytes;
    state.counters["peak_16MiB_MB"] = small.peakMegabytes;
    state.counters["growth"] = run.peakMegabytes / small.peakMegabytes;
    state.SetBytesProcessed(state.range(1) * kMiB * state.iterations());
}
BENCHMARK(BM_EncReadPeakMemory)
    ->ArgsProduct({{0, 1}, {256, 1024}})
    ->Args({2, 256})
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
