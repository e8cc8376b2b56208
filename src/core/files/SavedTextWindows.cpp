#include "files/SavedText.h"

#include <QStringDecoder>

// The system's code page is Windows' ANSI code page (936 on a Chinese Windows), the one a
// spreadsheet's plain CSV is saved in.
bool SavedText::decodeInCodePage(const QByteArray &bytes, QString *text)
{
    QStringDecoder decoder(QStringDecoder::System);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    *text = decoded;
    return true;
}
