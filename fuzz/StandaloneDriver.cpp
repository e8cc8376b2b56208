// Runs a fuzz target without libFuzzer, for compilers that have none (the normal gcc build)
// and for the test suite's smoke runs: every file of the given corpus folders first, then
// inputs made from a seeded generator (mutated corpus files, and now and then plain random
// bytes) until a number of runs or a time budget is used up, whichever comes first.
//
//   fuzz_<target>_standalone [-runs=N] [-seed=S] [-max_len=L] [-max_total_time=SECONDS] PATH...
//
// PATH is a corpus folder or a single input file. The flags read like libFuzzer's, so a
// finding replays the same way with either build. When an input aborts or crashes the run, it
// is written to standalone-crash-<target> in the working directory before the process dies.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// Under AddressSanitizer the sanitizer ends the process itself; it can be asked to save the
// input first.
#if defined(__SANITIZE_ADDRESS__)
#define ZOVIZ_HAVE_DEATH_CALLBACK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOVIZ_HAVE_DEATH_CALLBACK 1
#endif
#endif
#ifdef ZOVIZ_HAVE_DEATH_CALLBACK
#include <sanitizer/common_interface_defs.h>
#endif

#include "FuzzRandom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size);

namespace {

struct Options
{
    long long runs = 10000;
    uint64_t seed = 1;
    std::size_t maxLength = 4096;
    double maxSeconds = 0.0; // 0: no time budget
    std::vector<std::string> paths;
};

// The input being run, kept where a signal handler can reach it without allocating.
const uint8_t *g_current = nullptr;
std::size_t g_currentSize = 0;
char g_crashPath[256] = "standalone-crash";

void saveCurrentInput()
{
    if (g_current == nullptr)
        return;
    const int fd = ::open(g_crashPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    std::size_t written = 0;
    while (written < g_currentSize) {
        const ssize_t n = ::write(fd, g_current + written, g_currentSize - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    static const char note[] = "standalone: the failing input was saved\n";
    (void)!::write(STDERR_FILENO, note, sizeof note - 1);
}

extern "C" void onFatalSignal(int signalNumber)
{
    saveCurrentInput();
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

bool parseFlag(const char *argument, const char *name, std::string *value)
{
    const std::size_t length = std::strlen(name);
    if (std::strncmp(argument, name, length) != 0 || argument[length] != '=')
        return false;
    *value = argument + length + 1;
    return true;
}

bool parseOptions(int argc, char **argv, Options *options)
{
    for (int i = 1; i < argc; ++i) {
        std::string value;
        char *end = nullptr;
        if (parseFlag(argv[i], "-runs", &value)) {
            options->runs = std::strtoll(value.c_str(), &end, 10);
        } else if (parseFlag(argv[i], "-seed", &value)) {
            options->seed = std::strtoull(value.c_str(), &end, 10);
        } else if (parseFlag(argv[i], "-max_len", &value)) {
            options->maxLength = std::strtoull(value.c_str(), &end, 10);
        } else if (parseFlag(argv[i], "-max_total_time", &value)) {
            options->maxSeconds = std::strtod(value.c_str(), &end);
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "standalone: unknown flag %s\n", argv[i]);
            return false;
        } else {
            options->paths.emplace_back(argv[i]);
            continue;
        }
        if (end == nullptr || *end != '\0' || value.empty()) {
            std::fprintf(stderr, "standalone: bad value in %s\n", argv[i]);
            return false;
        }
    }
    return options->maxLength > 0;
}

// Corpus folders in name order, so that every run sees the same sequence.
bool loadInputs(const std::vector<std::string> &paths, std::vector<QByteArray> *inputs)
{
    for (const std::string &path : paths) {
        const QFileInfo info(QString::fromStdString(path));
        QStringList files;
        if (info.isDir()) {
            const QDir dir(info.filePath());
            for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
                files << dir.filePath(name);
        } else if (info.isFile()) {
            files << info.filePath();
        } else {
            std::fprintf(stderr, "standalone: no such corpus: %s\n", path.c_str());
            return false;
        }
        for (const QString &name : files) {
            QFile file(name);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "standalone: cannot read %s\n", qPrintable(name));
                return false;
            }
            inputs->push_back(file.readAll());
        }
    }
    return true;
}

void runOne(const QByteArray &input)
{
    g_current = reinterpret_cast<const uint8_t *>(input.constData());
    g_currentSize = static_cast<std::size_t>(input.size());
    LLVMFuzzerTestOneInput(g_current, g_currentSize);
    g_current = nullptr;
    g_currentSize = 0;
}

// Values that tend to matter here: the start byte, length fields at their limits, 0 and 255.
constexpr uint8_t kInteresting[] = {0x00, 0x01, 0x5A, 0x7F, 0x80, 0xFF, 0x08, 0x10, 0x11, 0x20};

QByteArray mutate(QByteArray input, const std::vector<QByteArray> &corpus, FuzzRandom &rng,
                  std::size_t maxLength)
{
    const std::size_t steps = 1 + rng.below(4);
    for (std::size_t step = 0; step < steps; ++step) {
        const std::size_t size = static_cast<std::size_t>(input.size());
        const auto at = static_cast<qsizetype>(rng.below(size + 1));
        switch (rng.below(7)) {
        case 0: // flip one bit
            if (size > 0)
                input[at % input.size()] = static_cast<char>(input[at % input.size()] ^ (1 << rng.below(8)));
            break;
        case 1: // set one byte
            if (size > 0)
                input[at % input.size()] = static_cast<char>(rng.byte());
            break;
        case 2: // an interesting value
            if (size > 0)
                input[at % input.size()] = static_cast<char>(kInteresting[rng.below(sizeof kInteresting)]);
            break;
        case 3: // insert random bytes
            input.insert(
                at, QByteArray(static_cast<qsizetype>(1 + rng.below(32)), static_cast<char>(rng.byte())));
            break;
        case 4: // erase a run
            input.remove(at, static_cast<qsizetype>(1 + rng.below(32)));
            break;
        case 5: // repeat a piece of itself
            if (size > 0)
                input.insert(at, input.mid(static_cast<qsizetype>(rng.below(size)),
                                           static_cast<qsizetype>(1 + rng.below(64))));
            break;
        default: // splice in another corpus file
            if (!corpus.empty()) {
                const QByteArray &other = corpus[rng.below(corpus.size())];
                input.insert(at, other.mid(static_cast<qsizetype>(
                                     rng.below(static_cast<std::size_t>(other.size()) + 1))));
            }
            break;
        }
    }
    if (static_cast<std::size_t>(input.size()) > maxLength)
        input.truncate(static_cast<qsizetype>(maxLength));
    return input;
}

QByteArray randomInput(FuzzRandom &rng, std::size_t maxLength)
{
    QByteArray input(static_cast<qsizetype>(rng.below(std::min<std::size_t>(maxLength, 512) + 1)), '\0');
    for (char &c : input)
        c = static_cast<char>(rng.byte());
    return input;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: %s [-runs=N] [-seed=S] [-max_len=L] [-max_total_time=SECONDS] PATH...\n",
                     argv[0]);
        return 2;
    }
    std::snprintf(g_crashPath, sizeof g_crashPath, "standalone-crash-%s",
                  QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toLocal8Bit().constData());
    for (const int signalNumber : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(signalNumber, onFatalSignal);
#ifdef ZOVIZ_HAVE_DEATH_CALLBACK
    __sanitizer_set_death_callback(saveCurrentInput);
#endif

    std::vector<QByteArray> corpus;
    if (!loadInputs(options.paths, &corpus))
        return 2;

    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (const QByteArray &input : corpus)
        runOne(input);

    FuzzRandom rng(options.seed);
    long long generated = 0;
    while (generated < options.runs && (options.maxSeconds <= 0.0 || elapsed() < options.maxSeconds)) {
        const bool fromCorpus = !corpus.empty() && rng.below(8) != 0;
        runOne(fromCorpus ? mutate(corpus[rng.below(corpus.size())], corpus, rng, options.maxLength)
                          : randomInput(rng, options.maxLength));
        ++generated;
    }

    const double seconds = elapsed();
    std::printf("standalone: %zu corpus inputs and %lld generated (seed %llu) in %.2f s, %.0f exec/s\n",
                corpus.size(), generated, static_cast<unsigned long long>(options.seed), seconds,
                seconds > 0
                    ? static_cast<double>(corpus.size() + static_cast<std::size_t>(generated)) / seconds
                    : 0.0);
    return 0;
}
