/*
 * Carries out OutputFile's promise. open asks NativeFile::status what the path is and picks a
 * route: a file, a new name or a path that could not be examined goes to a QSaveFile temporary
 * that is renamed at commit; a device or FIFO goes to a descriptor wrapped in a QFile; anything
 * else is refused. write sends bytes to whichever of the two is open, and a failure sets m_failed,
 * which later writes and commit honour. The order is open, write, commit; cancel or the destructor
 * drops whatever is open.
 */
#include "files/OutputFile.h"

#include <QFile>
#include <QSaveFile>

#include <unistd.h>

#include "files/NativeFile.h"
#include "files/PathText.h"

OutputFile::OutputFile(const QString &path) : m_path(path) {}

OutputFile::~OutputFile()
{
    cancel();
}

// Returns false so callers can return fail(...) in one step.
bool OutputFile::fail(const QString &error)
{
    m_error = error;
    m_failed = true;
    return false;
}

bool OutputFile::open()
{
    // A second open drops what an earlier one left open, temporary included.
    cancel();
    m_failed = false;
    m_error.clear();
    if (m_path.isEmpty())
        return fail(QStringLiteral("no file named (the path is empty)"));
    const NativeFile::Status status = NativeFile::status(m_path);
    switch (status.kind) {
    case NativeFile::Kind::LinkLoop:
        return fail(QStringLiteral("too many levels of links"));
    case NativeFile::Kind::Folder:
        return fail(QStringLiteral("a folder; name a file to write"));
    case NativeFile::Kind::Device:
    case NativeFile::Kind::Fifo:
        return openInPlace();
    case NativeFile::Kind::Other:
        return fail(QStringLiteral("not a regular file, a character device or a FIFO; it is left alone"));
    case NativeFile::Kind::Missing:
    // These go on to QSaveFile, whose open reports why an unreachable path cannot be written.
    case NativeFile::Kind::Unreachable:
    case NativeFile::Kind::File:
        break;
    }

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
    bool noReader = false;
    QString problem;
    const int fd = NativeFile::openInPlaceForWriting(m_path, &noReader, &problem);
    if (fd < 0) {
        if (noReader)
            return fail(QStringLiteral("a FIFO that no program reads; start its reader first"));
        return fail(problem);
    }
    m_inPlace = std::make_unique<QFile>();
    // AutoCloseHandle makes the QFile close fd when it goes; when open fails, fd is closed here
    // instead.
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
    // The cast gives both branches one type, so either device is written the same way.
    QFileDevice &target = m_replacement ? static_cast<QFileDevice &>(*m_replacement) : *m_inPlace;
    if (target.write(data, length) == length)
        return true;
    // A short count with no error of the device's own is a full disk or a file size limit.
    return fail(target.error() != QFileDevice::NoError ? target.errorString()
                                                       : QStringLiteral("not every byte could be written"));
}

bool OutputFile::commit()
{
    // An output that already failed keeps its first message.
    if (!isOpen())
        return m_failed ? false : fail(QStringLiteral("not open"));
    if (m_failed) {
        cancel();
        m_failed = true;
        return false;
    }
    if (m_inPlace) {
        const bool closed = m_inPlace->flush();
        // The message is read before reset, which takes the device and its message with it.
        const QString error = m_inPlace->errorString();
        m_inPlace.reset();
        return closed || fail(error);
    }
    // QSaveFile::commit renames the temporary over the path; only at this point does an earlier
    // file change.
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
    // The first step that fails leaves its message in errorString, and the destructor cancels
    // whatever is still open.
    if (output.open() && output.write(bytes) && output.commit())
        return true;
    *error = output.errorString();
    return false;
}

QString OutputFile::clashingInput(const QString &path, const QStringList &inputs)
{
    const NativeFile::Status output = NativeFile::status(path);
    for (const QString &input : inputs) {
        // Empty entries are skipped, and each input is compared by identity rather than by its
        // text.
        if (!input.isEmpty() && NativeFile::status(input).isSameFileAs(output))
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
