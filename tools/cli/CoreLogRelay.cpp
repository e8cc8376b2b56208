#include "CoreLogRelay.h"

#include <cstdio>
#include <string>

#include "log/ConsoleLog.h"

CoreLogRelay::CoreLogRelay(bool verbose) : m_verbose(verbose)
{
    ConsoleLog::setConsoleOpen(false);
    ConsoleLog::setSink([this](int level, const std::string &line) { receive(level, line); });
}

CoreLogRelay::~CoreLogRelay()
{
    ConsoleLog::setSink({});
}

void CoreLogRelay::beginCapture()
{
    m_captured.clear();
    m_capturing = true;
}

QList<CoreLogRelay::Message> CoreLogRelay::takeCaptured()
{
    m_capturing = false;
    QList<Message> captured;
    captured.swap(m_captured);
    return captured;
}

void CoreLogRelay::receive(int level, const std::string &line)
{
    if (m_verbose) {
        std::fputs(line.c_str(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    if (!m_capturing)
        return;
    // Every line starts with "[TAG @ NNNN] "; the message is what follows.
    const std::size_t end = line.find("] ");
    const std::string text = end == std::string::npos ? line : line.substr(end + 2);
    m_captured.append(Message{level, QString::fromLocal8Bit(text.c_str())});
}
