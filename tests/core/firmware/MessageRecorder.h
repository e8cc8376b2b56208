#pragma once

#include <string>
#include <vector>

#include <QObject>

#include "firmware/CryptographicFileMgr.h"
#include "log/ConsoleLog.h"

// Records console log lines and showMessage texts of one manager in the order they happen, as
// "log LEVEL TAG: TEXT" and "signal: TEXT", so a test can compare the whole sequence at once.
class MessageRecorder
{
public:
    explicit MessageRecorder(CryptographicFileMgr &manager)
    {
        ConsoleLog::setSink(
            [this](int level, const std::string &line) { m_events.push_back(logEvent(level, line)); });
        m_connection =
            QObject::connect(&manager, &CryptographicFileMgr::showMessage, [this](const QString &text) {
                m_events.push_back("signal: " + text.toStdString());
            });
    }

    ~MessageRecorder()
    {
        ConsoleLog::setSink({});
        QObject::disconnect(m_connection);
    }

    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    const std::vector<std::string> &events() const { return m_events; }
    void clear() { m_events.clear(); }

private:
    // A console line reads "[TAG      @ NNNN] message": the tag is padded on the right.
    static std::string logEvent(int level, const std::string &line)
    {
        const std::size_t at = line.find(" @ ");
        const std::size_t close = line.find("] ");
        if (line.empty() || line[0] != '[' || at == std::string::npos || close == std::string::npos)
            return "unparsed line: " + line;
        std::string tag = line.substr(1, at - 1);
        tag.erase(tag.find_last_not_of(' ') + 1);
        return "log " + std::to_string(level) + " " + tag + ": " + line.substr(close + 2);
    }

    std::vector<std::string> m_events;
    QMetaObject::Connection m_connection;
};
