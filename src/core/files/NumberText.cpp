/*
 * Reads one unsigned number: blanks are trimmed, a 0x or 0X prefix switches to base 16, and every
 * remaining character must be a digit of that base. So " 0x1F " gives 31, while "-5", "0x" and
 * "1F" fail.
 */
#include "files/NumberText.h"

#include <QString>

namespace NumberText {

bool parse(const std::string &text, uint64_t minimum, uint64_t maximum, uint64_t *value)
{
    QString digits = QString::fromStdString(text).trimmed();
    int base = 10;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        digits = digits.mid(2);
        base = 16;
    }
    // toULongLong would take a sign or blanks; a number here is digits only.
    if (digits.isEmpty())
        return false;
    for (const QChar c : digits) {
        const char ascii = c.toLatin1();
        const bool decimal = ascii >= '0' && ascii <= '9';
        const bool hex = (ascii >= 'a' && ascii <= 'f') || (ascii >= 'A' && ascii <= 'F');
        if (!(decimal || (base == 16 && hex)))
            return false;
    }
    bool ok = false;
    // ok is false past 64 bits, so an overflow fails before the range check.
    const qulonglong number = digits.toULongLong(&ok, base);
    if (!ok || number < minimum || number > maximum)
        return false;
    *value = number;
    return true;
}

} // namespace NumberText
