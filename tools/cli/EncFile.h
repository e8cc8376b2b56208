#pragma once

#include <QString>

class CryptographicFileMgr;

// What the `enc` commands print when the core's file manager refused.
namespace EncFile {

// The manager's own text as it stands, for scripts that look for it, then, when that text says
// less than the user needs, "zoviz-cli: PATH: " and the detail (a link loop, not a file, an image
// too large and the limit).
void printFailure(const CryptographicFileMgr &manager, const QString &path);

} // namespace EncFile
