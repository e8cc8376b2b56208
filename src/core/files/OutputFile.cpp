#include "files/OutputFile.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/PathText.h"

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

OutputFile::OutputFile(const QString &path) : m_path(path) {}

OutputFile::~OutputFile()
{
    cancel();
}

bool OutputFile::fail(const QString &error)
{
    m_error = error;
    m_failed = true;
    return false;
}

bool OutputFile::open()
{
    cancel();
    m_failed = false;
    m_error.clear();
    if (m_path.isEmpty())
        return fail(QStringLiteral("no file named (the path is empty)"));
    struct stat info;
    const bool exists = ::stat(QFile::encodeName(m_path).constData(), &info) == 0;
    if (!exists && errno == ELOOP)
        return fail(QStringLiteral("too many levels of links"));
    if (exists && S_ISDIR(info.st_mode))
        return fail(QStringLiteral("a folder; name a file to write"));
    if (exists && (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)))
        return openInPlace();
    if (exists && !S_ISREG(info.st_mode))
        return fail(QStringLiteral("not a regular file, a character device or a FIFO; it is left alone"));

    m_replacement = std::make_unique<QSaveFile>(m_path);
    if (!m_replacement->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const QString error = m_replacement->errorString();
        m_replacement.reset();
        return fail(error);
    }
    return true;
}

bool OutputFile::openInPlace()
{
    // Without a reader, opening a FIFO for writing would wait for one for ever; non-blocking, it
    // fails at once instead. The writes themselves block as usual.
    const int fd =
        ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENXIO)
            return fail(QStringLiteral("a FIFO that no program reads; start its reader first"));
        return fail(systemError());
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_inPlace = std::make_unique<QFile>();
    if (!m_inPlace->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        const QString error = m_inPlace->errorString();
        ::close(fd);
        m_inPlace.reset();
        return fail(error);
    }
    return true;
}

bool OutputFile::isOpen() const
{
    return m_replacement != nullptr || m_inPlace != nullptr;
}

bool OutputFile::write(const QByteArray &bytes)
{
    return write(bytes.constData(), bytes.size());
}

bool OutputFile::write(const char *data, qint64 length)
{
    if (m_failed)
        return false;
    if (!isOpen())
        return fail(QStringLiteral("not open"));
    QFileDevice &target = m_replacement ? static_cast<QFileDevice &>(*m_replacement) : *m_inPlace;
    if (target.write(data, length) == length)
        return true;
    // A short count with no error of the device's own is a full disk or a file size limit.
    return fail(target.error() != QFileDevice::NoError ? target.errorString()
                                                       : QStringLiteral("not every byte could be written"));
}

bool OutputFile::commit()
{
    if (!isOpen())
        return m_failed ? false : fail(QStringLiteral("not open"));
    if (m_failed) {
        cancel();
        m_failed = true;
        return false;
    }
    if (m_inPlace) {
        const bool closed = m_inPlace->flush();
        const QString error = m_inPlace->errorString();
        m_inPlace.reset();
        return closed || fail(error);
    }
    const bool committed = m_replacement->commit();
    const QString error = m_replacement->errorString();
    m_replacement.reset();
    return committed || fail(error);
}

void OutputFile::cancel()
{
    if (m_replacement)
        m_replacement->cancelWriting();
    m_replacement.reset();
    m_inPlace.reset();
}

bool OutputFile::writeWhole(const QString &path, const QByteArray &bytes, QString *error)
{
    OutputFile output(path);
    if (output.open() && output.write(bytes) && output.commit())
        return true;
    *error = output.errorString();
    return false;
}

QString OutputFile::clashingInput(const QString &path, const QStringList &inputs)
{
    struct stat output;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &output) != 0)
        return QString();
    for (const QString &input : inputs) {
        struct stat info;
        if (!input.isEmpty() && ::stat(QFile::encodeName(input).constData(), &info) == 0 &&
            info.st_dev == output.st_dev && info.st_ino == output.st_ino)
            return input;
    }
    return QString();
}

QString OutputFile::clashError(const QString &path, const QStringList &inputs)
{
    const QString input = clashingInput(path, inputs);
    if (input.isEmpty())
        return QString();
    return QStringLiteral("the output %1 is the input %2; it would be overwritten, choose another output")
        .arg(PathText::shown(path), PathText::shown(input));
}
