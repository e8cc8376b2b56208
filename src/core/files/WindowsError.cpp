/*
 * Formats a Windows error code as the system's message.
 */
#include "files/WindowsError.h"

#include <windows.h>

QString windowsErrorText(unsigned long code)
{
    wchar_t *text = nullptr;
    // With ALLOCATE_BUFFER the system allocates text, which LocalFree releases below.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    // trimmed drops the trailing line end; when there is no message, the bare code is shown.
    QString message = length > 0 ? QString::fromWCharArray(text, static_cast<int>(length)).trimmed()
                                 : QStringLiteral("Windows error %1").arg(code);
    if (text != nullptr)
        LocalFree(text);
    return message;
}
