#pragma once

#include <QString>

// The programs' version: the build's project version, the same as the package's and the Windows
// resources'. --version prints line(), "zoviz-cli 1.0.1".
namespace ProgramVersion {

QString number();
QString line(const QString &program);

} // namespace ProgramVersion
