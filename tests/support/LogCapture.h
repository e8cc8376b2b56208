#pragma once

#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "log/ConsoleLog.h"

// Collects the console log's lines for as long as it lives.
class LogCapture
{
public:
    struct Line
    {
        int level;
        QString text;
    };

    LogCapture()
    {
        ConsoleLog::setSink([this](int level, const std::string &text) {
            m_lines.push_back({level, QString::fromLocal8Bit(text.c_str())});
        });
    }
    ~LogCapture() { ConsoleLog::setSink({}); }

    const std::vector<Line> &lines() const { return m_lines; }
    void clear() { m_lines.clear(); }

    // The lines without their "[TAG @ N] " prefix, for comparing messages.
    QStringList messages() const
    {
        QStringList result;
        for (const Line &line : m_lines)
            result << line.text.mid(line.text.indexOf(QLatin1String("] ")) + 2);
        return result;
    }
    // The tag of a line, trimmed.
    static QString tag(const Line &line)
    {
        return line.text.mid(1, line.text.indexOf(QLatin1String(" @")) - 1).trimmed();
    }

    bool contains(int level, const QString &tagText, const QString &message) const
    {
        for (const Line &line : m_lines) {
            if (line.level == level && tag(line) == tagText &&
                line.text.endsWith(QLatin1String("] ") + message))
                return true;
        }
        return false;
    }

private:
    std::vector<Line> m_lines;
};
