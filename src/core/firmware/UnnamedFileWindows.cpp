#include "firmware/UnnamedFile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "files/WindowsError.h"

namespace {

HANDLE handleOf(qintptr handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// One read or write of at most a Windows call's worth at offset; the count done, -1 on failure.
template <typename Call> qint64 atOffset(Call call, qint64 length, qint64 offset)
{
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<qint64>(length, 1 << 30));
    if (!call(wanted, &done, &where))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return done;
}

} // namespace

bool UnnamedFile::create(const QString &folder, QString *error)
{
    close();
    if (folder.isEmpty()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // Shared with no one and deleted when the last handle closes: while it exists, its name can
    // be listed but not opened, and the system removes it even when the process is killed.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QDir(folder).filePath(
            QStringLiteral("zoviz-image-%1.tmp")
                .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
        SECURITY_ATTRIBUTES notInherited = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
        const HANDLE handle = CreateFileW(QDir::toNativeSeparators(name).toStdWString().c_str(),
                                          GENERIC_READ | GENERIC_WRITE, 0, &notInherited, CREATE_NEW,
                                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            m_handle = reinterpret_cast<qintptr>(handle);
            return true;
        }
        const DWORD failure = GetLastError();
        if (failure != ERROR_FILE_EXISTS && failure != ERROR_ALREADY_EXISTS) {
            *error = windowsErrorText(failure);
            return false;
        }
    }
    *error = QStringLiteral("no free name for a temporary file");
    return false;
}

void UnnamedFile::close()
{
    if (m_handle != -1)
        CloseHandle(handleOf(m_handle));
    m_handle = -1;
}

qint64 UnnamedFile::readAt(char *data, qint64 length, qint64 offset, QString *error) const
{
    const HANDLE handle = handleOf(m_handle);
    const qint64 count =
        atOffset([&](DWORD wanted, DWORD *done,
                     OVERLAPPED *where) { return ReadFile(handle, data, wanted, done, where); },
                 length, offset);
    if (count < 0)
        *error = windowsErrorText(GetLastError());
    return count;
}

qint64 UnnamedFile::writeSomeAt(const char *data, qint64 length, qint64 offset, QString *error)
{
    const HANDLE handle = handleOf(m_handle);
    const qint64 written =
        atOffset([&](DWORD wanted, DWORD *done,
                     OVERLAPPED *where) { return WriteFile(handle, data, wanted, done, where); },
                 length, offset);
    if (written < 0)
        *error = windowsErrorText(GetLastError());
    return written;
}

bool UnnamedFile::openInto(QFile &file) const
{
    if (m_handle == -1)
        return false;
    if (file.isOpen())
        file.close();
    // A second handle of the same open file (a new open would be refused: it is shared with no
    // one), which shares the offset with ours.
    HANDLE second = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handleOf(m_handle), GetCurrentProcess(), &second, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return false;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(second), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        CloseHandle(second);
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        _close(fd);
        return false;
    }
    return file.seek(0);
}
