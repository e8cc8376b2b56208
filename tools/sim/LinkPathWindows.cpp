#include "sim/LinkPath.h"

// A link that follows the line leads to a pseudo-terminal, which Windows does not have: there the
// line is served over TCP, under an address that stays the same from one plug-in to the next.

bool LinkPath::pointTo(const QString & /*target*/)
{
    return fail(
        QStringLiteral("cannot make %1: a link to the line needs a pseudo-terminal, which this system lacks; "
                       "serve the line with --tcp PORT")
            .arg(m_path));
}

void LinkPath::remove() {}

bool LinkPath::fail(const QString &error)
{
    m_error = error;
    return false;
}
