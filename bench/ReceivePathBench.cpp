// Benchmark 3: the receive path, extraction and dispatch, in bytes per second.
//
//   BM_ReceiveClean          back-to-back replies, read 4 KiB at a time (the driver's read block)
//   BM_ReceiveNoisy          the same with about 30 % noise between the replies
//   BM_ReceiveSingleRead     one read holding 1 MB or 10 MB of back-to-back replies, one pass
//   BM_SingleReadGrowth      both single reads timed in the same iteration (thread CPU time,
//                            best of three each): the 10 MB pass over the 1 MB pass. A cost
//                            linear in the buffer gives about 10.

#include <algorithm>
#include <cstddef>
#include <ctime>

#include <QByteArray>

#include <benchmark/benchmark.h>

#include "ReplyStream.h"
#include "protocol/ReceiveBuffer.h"

namespace {

constexpr std::size_t kStreamBytes = 1000 * 1000;
constexpr std::size_t kReadBytes = 4096;

// Feeds the stream in reads of readBytes and passes after each, as the port's readyRead does.
std::size_t receive(const QByteArray &stream, std::size_t readBytes, const FrameDispatcher &dispatcher)
{
    ReceiveBuffer buffer;
    std::size_t frames = 0;
    const auto *data = reinterpret_cast<const uint8_t *>(stream.constData());
    const auto size = static_cast<std::size_t>(stream.size());
    for (std::size_t offset = 0; offset < size; offset += readBytes) {
        buffer.append(data + offset, std::min(readBytes, size - offset));
        frames += static_cast<std::size_t>(
            buffer.pass([&dispatcher](const ReceivedFrame &frame) { dispatcher.dispatch(frame); }));
    }
    return frames;
}

void receiveStream(benchmark::State &state, double noiseFraction)
{
    const QByteArray stream = ReplyStream::make(kStreamBytes, noiseFraction);
    std::size_t handled = 0;
    const FrameDispatcher dispatcher = ReplyStream::decodingDispatcher(&handled);
    std::size_t frames = 0;
    for (auto _ : state) {
        frames = receive(stream, kReadBytes, dispatcher);
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(static_cast<int64_t>(stream.size()) * state.iterations());
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReceiveClean(benchmark::State &state)
{
    receiveStream(state, 0.0);
}
BENCHMARK(BM_ReceiveClean)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_ReceiveNoisy(benchmark::State &state)
{
    receiveStream(state, 0.3);
}
BENCHMARK(BM_ReceiveNoisy)->Unit(benchmark::kMillisecond)->Repetitions(5);

// One read, one pass: the whole stream appended at once.
std::size_t singleRead(const QByteArray &stream, const FrameDispatcher &dispatcher)
{
    ReceiveBuffer buffer;
    buffer.append(stream);
    return static_cast<std::size_t>(
        buffer.pass([&dispatcher](const ReceivedFrame &frame) { dispatcher.dispatch(frame); }));
}

void BM_ReceiveSingleRead(benchmark::State &state)
{
    const QByteArray stream = ReplyStream::make(static_cast<std::size_t>(state.range(0)), 0.0);
    std::size_t handled = 0;
    const FrameDispatcher dispatcher = ReplyStream::decodingDispatcher(&handled);
    for (auto _ : state)
        benchmark::DoNotOptimize(singleRead(stream, dispatcher));
    state.SetBytesProcessed(static_cast<int64_t>(stream.size()) * state.iterations());
}
BENCHMARK(BM_ReceiveSingleRead)
    ->Arg(1000 * 1000)
    ->Arg(10 * 1000 * 1000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);

// CPU time of this thread: on a shared machine the wall clock also counts the neighbours.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double secondsOf(const QByteArray &stream, const FrameDispatcher &dispatcher)
{
    const double start = threadSeconds();
    benchmark::DoNotOptimize(singleRead(stream, dispatcher));
    return threadSeconds() - start;
}

void BM_SingleReadGrowth(benchmark::State &state)
{
    const QByteArray small = ReplyStream::make(1000 * 1000, 0.0);
    const QByteArray large = ReplyStream::make(10 * 1000 * 1000, 0.0);
    std::size_t handled = 0;
    const FrameDispatcher dispatcher = ReplyStream::decodingDispatcher(&handled);
    double smallSeconds = 0.0;
    double largeSeconds = 0.0;
    for (auto _ : state) {
        // Interleaved, so that a noisy neighbour hits both sizes alike.
        double smallBest = 1e9;
        double largeBest = 1e9;
        for (int round = 0; round < 3; ++round) {
            smallBest = std::min(smallBest, secondsOf(small, dispatcher));
            largeBest = std::min(largeBest, secondsOf(large, dispatcher));
        }
        smallSeconds = smallBest;
        largeSeconds = largeBest;
        state.SetIterationTime(largeSeconds);
    }
    state.counters["ms_1MB"] = smallSeconds * 1e3;
    state.counters["ms_10MB"] = largeSeconds * 1e3;
    state.counters["ratio_10MB_to_1MB"] = largeSeconds / smallSeconds;
}
BENCHMARK(BM_SingleReadGrowth)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

} // namespace
