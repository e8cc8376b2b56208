#include "sim/BenchReader.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QWaitCondition>

// What the reader and its thread share: the thread tells the reader through the event loop,
// and only while the reader is there.
struct BenchReader::Shared
{
    QMutex mutex;
    QWaitCondition wake;
    BenchReader *reader = nullptr; // null once the reader has gone
    bool nextWanted = false;
};

BenchReader::BenchReader(const QString &path, QObject *parent)
    : QObject(parent), m_path(path), m_shared(std::make_shared<Shared>())
{
    m_shared->reader = this;
}

BenchReader::~BenchReader()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->reader = nullptr;
    m_shared->wake.wakeAll();
}

bool BenchReader::check(const QString &path, QString *error)
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    };
    if (path == QLatin1String("-"))
        return true;
    const QFileInfo info(path);
    if (!info.exists())
        return fail(QStringLiteral("no such file"));
    if (info.isDir())
        return fail(QStringLiteral("is a folder, not a file of commands"));
    // A FIFO is opened by the thread: opening it waits for its writer.
    if (!info.isFile())
        return info.isReadable() ? true : fail(QStringLiteral("cannot be read"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot be opened: %1").arg(file.errorString()));
    return true;
}

void BenchReader::start()
{
    if (m_started)
        return;
    m_started = true;
    QThread *thread = QThread::create(&BenchReader::readLines, m_shared, m_path);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void BenchReader::next()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->nextWanted = true;
    m_shared->wake.wakeAll();
}

bool BenchReader::tell(Shared &shared, const std::function<void(BenchReader &)> &what)
{
    QMutexLocker lock(&shared.mutex);
    BenchReader *reader = shared.reader;
    if (reader == nullptr)
        return false;
    // Dropped, with the reader, if it is destroyed before the loop gets to it.
    QMetaObject::invokeMethod(
        reader, [reader, what] { what(*reader); }, Qt::QueuedConnection);
    return true;
}

void BenchReader::readLines(const std::shared_ptr<Shared> &shared, const QString &path)
{
    const auto end = [&shared](const QString &problem) {
        tell(*shared, [problem](BenchReader &reader) { emit reader.ended(problem); });
    };
    // Unbuffered, a byte at a time: a read waits for no more than the next byte, so a line is
    // handed over as soon as it has come, and nothing after it is read before it is done with.
    QFile file;
    const QIODevice::OpenMode mode = QIODevice::ReadOnly | QIODevice::Unbuffered;
    // Standard input is descriptor 0 on every system.
    const bool opened =
        path == QLatin1String("-") ? file.open(0, mode) : (file.setFileName(path), file.open(mode));
    if (!opened) {
        end(QStringLiteral("cannot be opened: %1").arg(file.errorString()));
        return;
    }
    for (int number = 1;; ++number) {
        QByteArray line;
        bool tooLong = false;
        bool any = false;
        char c = 0;
        while (file.getChar(&c)) {
            any = true;
            if (c == '\n')
                break;
            if (line.size() == kMaxLineBytes) {
                // Told at once, not at its end, which an endless input may never bring.
                tooLong = true;
                break;
            }
            line.append(c);
        }
        if (!any) {
            end(file.error() == QFileDevice::NoError
                    ? QString()
                    : QStringLiteral("cannot be read: %1").arg(file.errorString()));
            return;
        }
        if (line.endsWith('\r'))
            line.chop(1);
        const QString text = QString::fromUtf8(line);
        if (!tell(*shared, [number, text, tooLong](BenchReader &reader) {
                emit reader.lineRead(number, text, tooLong);
            }))
            return;
        QMutexLocker lock(&shared->mutex);
        while (!shared->nextWanted && shared->reader != nullptr)
            shared->wake.wait(&shared->mutex);
        if (shared->reader == nullptr)
            return;
        shared->nextWanted = false;
        lock.unlock();
        // The rest of a line too long is read and dropped.
        while (tooLong && file.getChar(&c) && c != '\n') {
        }
    }
}
