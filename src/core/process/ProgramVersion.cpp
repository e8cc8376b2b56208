/*
 * Gives the build's version number, alone or after a program's name with one space between.
 */
#include "process/ProgramVersion.h"

namespace ProgramVersion {

QString number()
{
    return QStringLiteral(ZOVIZ_VERSION);
}

QString line(const QString &program)
{
    return QStringLiteral("%1 %2").arg(program, number());
}

} // namespace ProgramVersion
