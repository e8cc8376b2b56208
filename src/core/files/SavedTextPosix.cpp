#include "files/SavedText.h"

// Plain text here is UTF-8: there is no other code page to try.
bool SavedText::decodeInCodePage(const QByteArray & /*bytes*/, QString * /*text*/)
{
    return false;
}
