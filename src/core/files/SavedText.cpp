/*
 * Turns saved bytes into text. decode drops a UTF-8 byte-order mark and accepts the rest as UTF-8
 * when firstNonUtf8 finds no fault. Otherwise it tries the platform code page, and failing that
 * reports where the first fault lies.
 */
#include "files/SavedText.h"

namespace SavedText {

qsizetype firstNonUtf8(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype index = 0;
    while (index < size) {
        const unsigned char lead = data[index];
        if (lead < 0x80) {
            ++index;
            continue;
        }
        int length = 0;
        char32_t point = 0;
        char32_t least = 0;
        // The lead byte gives the sequence length, its payload bits and the least code point that
        // length may carry; a stray continuation byte, or 0xF8 and above, falls to the else.
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            point = lead & 0x1F;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            point = lead & 0x0F;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            point = lead & 0x07;
            least = 0x10000;
        } else {
            return index;
        }
        if (size - index < length)
            return index;
        for (int next = 1; next < length; ++next) {
            const unsigned char byte = data[index + next];
            if ((byte & 0xC0) != 0x80)
                return index;
            point = (point << 6) | (byte & 0x3F);
        }
        // Rejects overlong forms (C0 80 decodes to 0, below 0x80), surrogates such as ED A0 80,
        // and values past 0x10FFFF.
        if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return index;
        index += length;
    }
    return -1;
}

bool decode(const QByteArray &bytes, QString *text, qsizetype *badOffset)
{
    // Editors on some systems start a UTF-8 file with a byte-order mark; it is not part of the text.
    const qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const QByteArray body = bytes.mid(start);
    const qsizetype bad = firstNonUtf8(body);
    if (bad < 0) {
        *text = QString::fromUtf8(body);
        return true;
    }
    if (decodeInCodePage(body, text))
        return true;
    *badOffset = start + bad;
    return false;
}

} // namespace SavedText
