#pragma once

#include <QList>
#include <QString>

// The one receiver of the core's console log in this program.
//
// The numbered log goes to standard error with --verbose, so that standard output carries only
// results (and JSON stays clean); it is not coloured there. Independently, a command can capture
// the messages of one core operation, to print the file format's own texts as they stand.
class CoreLogRelay
{
public:
    struct Message
    {
        int level = 0;
        QString text; // without the "[TAG @ N] " prefix
    };

    explicit CoreLogRelay(bool verbose);
    ~CoreLogRelay();
    CoreLogRelay(const CoreLogRelay &) = delete;
    CoreLogRelay &operator=(const CoreLogRelay &) = delete;

    // Starts collecting anew; takeCaptured() ends it and hands the messages over.
    void beginCapture();
    QList<Message> takeCaptured();

private:
    void receive(int level, const std::string &line);

    bool m_verbose;
    bool m_capturing = false;
    QList<Message> m_captured;
};
