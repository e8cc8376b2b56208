#pragma once

#include <QByteArray>
#include <QString>

// The text of a file a person saved (a plan from a spreadsheet): UTF-8, a byte-order mark before
// it skipped. Where the system has a code page of its own for plain text (Windows: a Chinese
// Windows' spreadsheet saves plain CSV in its ANSI code page), text that is not UTF-8 is read in
// that code page; elsewhere it is refused. A platform seam (SavedTextPosix.cpp,
// SavedTextWindows.cpp).
namespace SavedText {

// False where the bytes are not text: *badOffset is the offset of the first byte at fault.
bool decode(const QByteArray &bytes, QString *text, qsizetype *badOffset);

// The offset of the first byte that does not belong to well-formed UTF-8 (overlong forms,
// surrogates and code points past U+10FFFF are not), or -1.
qsizetype firstNonUtf8(const QByteArray &bytes);

// Text in the system's own code page, where it has one: false elsewhere.
bool decodeInCodePage(const QByteArray &bytes, QString *text);

} // namespace SavedText
