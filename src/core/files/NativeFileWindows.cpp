/*
 * Answers NativeFile's questions on Windows through CreateFileW handles. status opens a path
 * without asking for any access, sorts failures into missing, link loop or unreachable, and reads
 * the kind and identity of what it opened. The two open calls keep the handle only when it is what
 * they want, then hand it to a C run-time descriptor, which owns it from then on. kindOf is shared
 * by all three calls, and windowsErrorText turns error codes into messages.
 */
#include "files/NativeFile.h"

#include <QDir>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "files/WindowsError.h"

namespace {

// Native separators and UTF-16, as the wide CreateFileW calls take them.
std::wstring nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// Handles opened here do not stop other processes from reading, writing, deleting or renaming the
// file, and an open does not fail because they hold it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// These codes count as a path that leads nowhere, an unknown drive or network share included;
// status treats any other failure as Unreachable and keeps its text.
bool isMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME || error == ERROR_INVALID_DRIVE;
}

// info is filled only for a disk handle; for a device, a pipe or a failed query it keeps what the
// caller put there, which is zeroed in both callers.
NativeFile::Kind kindOf(HANDLE handle, BY_HANDLE_FILE_INFORMATION *info)
{
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
        if (!GetFileInformationByHandle(handle, info))
            return NativeFile::Kind::Other;
        return (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? NativeFile::Kind::Folder
                                                                        : NativeFile::Kind::File;
    case FILE_TYPE_CHAR:
        return NativeFile::Kind::Device;
    case FILE_TYPE_PIPE:
        return NativeFile::Kind::Fifo;
    default:
        return NativeFile::Kind::Other;
    }
}

// A C run-time descriptor owning handle (QFile opens descriptors); -1 when none could be made.
int descriptorOf(HANDLE handle, int flags, QString *reason)
{
    // On success the descriptor owns the handle, and closing it closes the handle; on failure the
    // handle is closed here, so callers never close it in either case.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        *reason = QStringLiteral("too many open files");
        CloseHandle(handle);
    }
    return fd;
}

} // namespace

NativeFile::Status NativeFile::status(const QString &path)
{
    Status status;
    if (path.isEmpty())
        return status;
    // No access asked for: what the file is, not what it holds. Folders open with backup semantics.
    const HANDLE handle = CreateFileW(nativePath(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (isMissing(error)) {
            status.kind = Kind::Missing;
        } else if (error == ERROR_CANT_RESOLVE_FILENAME) {
            status.kind = Kind::LinkLoop;
        } else {
            status.kind = Kind::Unreachable;
            status.error = windowsErrorText(error);
        }
        return status;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    status.kind = kindOf(handle, &info);
    status.device = info.dwVolumeSerialNumber;
    // The 64-bit index is built from its halves: high 0x1 and low 0x2 give 0x100000002. With the
    // volume serial, it names the file however it was reached.
    status.file = (static_cast<quint64>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    CloseHandle(handle);
    return status;
}

int NativeFile::openRegularForReading(const QString &path, QString *reason)
{
    const HANDLE handle = CreateFileW(nativePath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *reason = windowsErrorText(GetLastError());
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    // The kind is read from the open handle, so the check and the later reads concern the same
    // object.
    if (kindOf(handle, &info) != Kind::File) {
        *reason = QStringLiteral("not a regular file");
        CloseHandle(handle);
        return -1;
    }
    return descriptorOf(handle, _O_RDONLY, reason);
}

int NativeFile::openInPlaceForWriting(const QString &path, bool *noReader, QString *reason)
{
    *noReader = false;
    const HANDLE handle =
        CreateFileW(nativePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A named pipe whose every instance is taken, or none listens.
        *noReader = error == ERROR_PIPE_BUSY;
        *reason = windowsErrorText(error);
        return -1;
    }
    return descriptorOf(handle, _O_WRONLY, reason);
}
