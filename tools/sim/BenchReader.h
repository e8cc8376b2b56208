#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>

// Reads the commands of a bench (zoviz-sim --bench) a line at a time, on a thread of its own: a
// file, a FIFO, or standard input typed into or written by a program. Blocking reads on a
// thread work on every system, where descriptor notifiers do not (Windows has none for files,
// pipes and consoles), and the event loop never waits on them.
//
// A line is read only once the one before it is done with (next()): a wait in the bench holds
// the reading back, so an endless input never piles up in memory. A line is kept to
// kMaxLineBytes; a longer one is told as too long as soon as it is, and the rest of it is
// dropped.
//
//   reader thread: read a line --queued--> lineRead(number, text) --> ... --> next() --> read on
//
// When the reader goes while its thread waits for input that does not come (standard input at
// a terminal), the thread is left to end with the program: it holds nothing the program needs.
class BenchReader : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxLineBytes = 4096;

    // path names the file; "-" is standard input.
    explicit BenchReader(const QString &path, QObject *parent = nullptr);
    ~BenchReader() override;

    // Whether path can be read as a bench: standard input, or something that exists, is no
    // folder, and can be opened for reading. False with a one-line reason that names the path.
    static bool check(const QString &path, QString *error);

    // Reads the first line; lineRead() or ended() follows.
    void start();
    // Reads the line after the one told last.
    void next();

signals:
    // Line number (from 1) and its text, without its line end; a line longer than
    // kMaxLineBytes is told when its first kMaxLineBytes have come, with tooLong set.
    void lineRead(int number, const QString &text, bool tooLong);
    // No line follows: the input ended, or could not be opened or read (then with why).
    void ended(const QString &problem);

private:
    struct Shared;
    // Queues what for the reader, from the thread, while the reader is there; false once it
    // has gone.
    static bool tell(Shared &shared, const std::function<void(BenchReader &)> &what);
    static void readLines(const std::shared_ptr<Shared> &shared, const QString &path);

    QString m_path;
    std::shared_ptr<Shared> m_shared;
    bool m_started = false;
};
