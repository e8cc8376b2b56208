/*
 * Keeps message paths at most kMaxShownLength characters long.
 */
#include "files/PathText.h"

namespace PathText {

QString shown(const QString &path)
{
    if (path.size() <= kMaxShownLength)
        return path;
    // For a path of 1000 characters, the gap "[...760 characters...]" is 22 long, and head and
    // tail are 109 each: 240 in all.
    const QString gap = QStringLiteral("[...%1 characters...]").arg(path.size() - kMaxShownLength);
    const int head = (kMaxShownLength - static_cast<int>(gap.size())) / 2;
    const int tail = kMaxShownLength - static_cast<int>(gap.size()) - head;
    return path.left(head) + gap + path.right(tail);
}

QString withReason(const QString &path, const QString &reason)
{
    return QStringLiteral("%1: %2").arg(shown(path), reason);
}

} // namespace PathText
