// Benchmark 7: one look of the periodic port scan while nothing changes, the cost the port list
// pays about once a second to stay live without udev.
//
//   BM_ScanAllPorts     the scan of every port (where no udev daemon runs), idle: a stat() of the
//                       device folder (unchanged, so the system's list stands), two extra ports
//                       (a link to a pseudo-terminal and a plain path), the comparison with the
//                       last look
//   BM_ScanExtraPorts   the scan beside udev: the two extra ports only
//   BM_SystemPortList   QSerialPortInfo::availablePorts(), what a look adds when /dev changed
//
// Each reports the time of one look (wall and CPU), the ports it found, and the share of one
// core it takes at one look per second: thread CPU time per look / 1 s.

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QSerialPortInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "link/PeriodicPortScan.h"
#include "link/PortScanner.h"

namespace {

// Two extra ports as the simulator and a bridge make them: a link to a live pseudo-terminal's
// slave, and a plain path.
class ExtraPorts
{
public:
    ExtraPorts()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        const char *slave = m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0
                                ? ::ptsname(m_master)
                                : nullptr;
        m_ok = slave != nullptr && QFile::link(QString::fromLocal8Bit(slave), m_dir.filePath("line"));
        QFile bridge(m_dir.filePath("bridge"));
        m_ok = m_ok && bridge.open(QIODevice::WriteOnly);
        qputenv(PortScanner::kExtraPortsVariable,
                (m_dir.filePath("line") + ':' + m_dir.filePath("bridge")).toLocal8Bit());
    }
    ~ExtraPorts()
    {
        qunsetenv(PortScanner::kExtraPortsVariable);
        if (m_master >= 0)
            ::close(m_master);
    }
    bool ok() const { return m_ok; }

private:
    QTemporaryDir m_dir;
    int m_master = -1;
    bool m_ok = false;
};

double threadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs look once per iteration; reports the ports found and the CPU time of one look as a share
// of the one second between looks, in percent.
template <typename Look> void measure(benchmark::State &state, Look look)
{
    qsizetype ports = 0;
    const double start = threadCpuSeconds();
    for (auto _ : state) {
        ports = look();
        benchmark::DoNotOptimize(ports);
    }
    const double perLook = (threadCpuSeconds() - start) / static_cast<double>(state.iterations());
    state.counters["ports"] = static_cast<double>(ports);
    state.counters["cpu_us_per_look"] = perLook * 1e6;
    state.counters["core_percent_at_1Hz"] = perLook * 100.0;
}

void scanBench(benchmark::State &state, PeriodicPortScan::Scope scope)
{
    ExtraPorts extra;
    if (!extra.ok()) {
        state.SkipWithError("no pseudo-terminal for the extra port");
        return;
    }
    PeriodicPortScan scan(scope);
    const qsizetype ports = scan.takeBaseline().size();
    scan.scan(); // the scheduled look after a read reads again; the idle looks follow
    int changes = 0;
    QObject::connect(&scan, &PeriodicPortScan::deviceDiscovered, [&changes] { ++changes; });
    QObject::connect(&scan, &PeriodicPortScan::deviceRemoved, [&changes] { ++changes; });
    measure(state, [&scan, ports] {
        scan.scan();
        return ports;
    });
    if (changes != 0)
        state.SkipWithError("the ports changed during the benchmark");
}

void BM_ScanAllPorts(benchmark::State &state)
{
    scanBench(state, PeriodicPortScan::Scope::AllPorts);
}
BENCHMARK(BM_ScanAllPorts)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_ScanExtraPorts(benchmark::State &state)
{
    scanBench(state, PeriodicPortScan::Scope::ExtraPorts);
}
BENCHMARK(BM_ScanExtraPorts)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_SystemPortList(benchmark::State &state)
{
    measure(state, [] { return QSerialPortInfo::availablePorts().size(); });
}
BENCHMARK(BM_SystemPortList)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace
