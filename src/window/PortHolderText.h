#pragma once

#include <QCoreApplication>
#include <QString>

#include "link/PortClaim.h"

// Who holds a port, in the window's language: the main window and the station window say so when
// a port they would open is another's (PortClaim). The user and the host are named only where
// they are not this program's own.
class PortHolderText
{
    Q_DECLARE_TR_FUNCTIONS(PortHolderText)

public:
    // "批量升级窗口（zoviz，进程 1234）", "命令行 zoviz-cli upgrade（进程 1234）".
    static QString describe(const PortClaim::Holder &holder);
};
