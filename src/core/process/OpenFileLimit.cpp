#include "process/OpenFileLimit.h"

#include <QDir>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/resource.h>

namespace {

// What the program has open besides the lines (its terminal, Qt's event loop, the images of the
// station) and may still open on the way (a report, log files of libraries).
constexpr rlim_t kOtherFiles = 4;

rlim_t openNow()
{
    // Each entry of the folder is one open descriptor; listing it opens one more.
    const QStringList entries =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System);
    return static_cast<rlim_t>(entries.size());
}

} // namespace
#endif

namespace OpenFileLimit {

bool makeRoomForLines(int lines, QString *problem)
{
#ifdef Q_OS_UNIX
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return true;
    const rlim_t used = openNow() + kOtherFiles;
    const rlim_t needed = used + static_cast<rlim_t>(lines) * kFilesPerLine;
    if (needed <= limit.rlim_cur)
        return true;
    rlimit raised = limit;
    raised.rlim_cur = std::min(needed, limit.rlim_max);
    if (raised.rlim_cur > limit.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &raised) == 0)
        limit = raised;
    if (needed <= limit.rlim_cur)
        return true;
    const rlim_t room = limit.rlim_cur > used ? (limit.rlim_cur - used) / kFilesPerLine : 0;
    *problem =
        QStringLiteral("out of file descriptors: %1 lines need about %2 open files, the limit allows %3 "
                       "(ulimit -n), enough for %4 lines; raise the limit or flash fewer lines at once")
            .arg(lines)
            .arg(needed)
            .arg(limit.rlim_cur)
            .arg(room);
    return false;
#else
    Q_UNUSED(lines);
    Q_UNUSED(problem);
    return true;
#endif
}

} // namespace OpenFileLimit
