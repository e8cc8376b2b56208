#include "EncFile.h"

#include "Console.h"
#include "firmware/CryptographicFileMgr.h"

namespace EncFile {

void printFailure(const CryptographicFileMgr &manager, const QString &path)
{
    Console::err(manager.lastError());
    if (!manager.lastErrorDetail().isEmpty())
        Console::error(QStringLiteral("%1: %2").arg(path, manager.lastErrorDetail()));
}

} // namespace EncFile
