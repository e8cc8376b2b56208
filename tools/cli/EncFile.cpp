#include "EncFile.h"

#include <QFile>
#include <QFileInfo>

#include "Console.h"

namespace EncFile {

bool read(const QString &path, QByteArray *contents)
{
    if (!QFileInfo::exists(path)) {
        Console::err(QStringLiteral("ENC File not exists!"));
        return false;
    }
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        Console::err(QStringLiteral("Open ENC file error!"));
        return false;
    }
    *contents = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        Console::err(QStringLiteral("Open ENC file error!"));
        return false;
    }
    return true;
}

} // namespace EncFile
