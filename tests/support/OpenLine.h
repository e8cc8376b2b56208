#pragma once

#include <memory>

#include <QString>

#include "link/Line.h"
#include "link/SerialManager.h"
#include "support/WaitUntil.h"

// Opens a line by its name as the programs do, and waits for a network line (the simulator's
// line where there are no pseudo-terminals) to connect. A serial port is open when open() returns.

inline bool openAndWait(SerialManager &manager, const QString &name, int timeoutMs = 10000)
{
    if (manager.OpenPort(name))
        return true;
    return manager.isOpening() && waitUntil([&manager] { return !manager.isOpening(); }, timeoutMs) &&
           manager.isOpen();
}

inline bool openAndWait(Line &line, int timeoutMs = 10000)
{
    if (line.open())
        return true;
    return line.isOpening() && waitUntil([&line] { return !line.isOpening(); }, timeoutMs) && line.isOpen();
}

// The open line, or null when it could not be opened.
inline std::unique_ptr<Line> openLine(const QString &name, int timeoutMs = 10000)
{
    std::unique_ptr<Line> line = Line::forName(name);
    if (!openAndWait(*line, timeoutMs))
        return nullptr;
    return line;
}
