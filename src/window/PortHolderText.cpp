/*
 * Builds a translated description of a port lock's holder from its role, program and PID. It then
 * appends the user and the host where PortClaim says they are not this program's own.
 */
#include "window/PortHolderText.h"

QString PortHolderText::describe(const PortClaim::Holder &holder)
{
    const QString pid = QString::number(holder.pid);
    QString text;
    switch (holder.role) {
    case PortClaim::Role::StationWindow:
        text = tr("批量升级窗口（%1，进程 %2）").arg(holder.program, pid);
        break;
    case PortClaim::Role::MainWindow:
        text = tr("主窗口（%1，进程 %2）").arg(holder.program, pid);
        break;
    case PortClaim::Role::CommandLine:
        text = tr("命令行 %1（进程 %2）").arg(holder.program, pid);
        break;
    case PortClaim::Role::Unknown:
        // A lock without its description tells its PID and program at most.
        if (holder.pid <= 0)
            text = tr("另一个程序");
        else if (holder.program.isEmpty())
            text = tr("另一个程序（进程 %1）").arg(pid);
        else
            text = tr("%1（进程 %2）").arg(holder.program, pid);
        break;
    }
    // The user comes first, then the host, each appended to the text so far: "主窗口（zoviz，进程
    // 1234），用户 U，主机 H".
    if (PortClaim::isOtherUser(holder))
        text = tr("%1，用户 %2").arg(text, holder.user);
    if (PortClaim::isOtherHost(holder))
        text = tr("%1，主机 %2").arg(text, holder.host);
    return text;
}
