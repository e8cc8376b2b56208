/*
 * Prints a refused CryptographicFileMgr call: its lastError text as it stands, then the path with
 * the detail, only when there is one.
 */
#include "EncFile.h"

#include "Console.h"
#include "files/PathText.h"
#include "firmware/CryptographicFileMgr.h"

namespace EncFile {

void printFailure(const CryptographicFileMgr &manager, const QString &path)
{
    Console::err(manager.lastError());
    if (!manager.lastErrorDetail().isEmpty())
        Console::error(PathText::withReason(path, manager.lastErrorDetail()));
}

} // namespace EncFile
