#pragma once

#include <QByteArray>
#include <QString>

// An .enc file read whole for `enc info` and `enc verify`, with the format's own texts for a file
// that cannot be had.
namespace EncFile {

// False after printing "ENC File not exists!" or "Open ENC file error!".
bool read(const QString &path, QByteArray *contents);

} // namespace EncFile
