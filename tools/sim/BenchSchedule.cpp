/*
 * Feeds bench lines from a BenchReader to a DeviceSimulator one at a time. Each lineRead is parsed
 * and run, or counted and reported as refused. After that, either the wait timer is started or the
 * reader is asked for the next line right away. So the next line is read only when the current one
 * is finished.
 */
#include "sim/BenchSchedule.h"

#include "sim/BenchCommand.h"
#include "sim/DeviceSimulator.h"

BenchSchedule::BenchSchedule(DeviceSimulator &simulator, const QString &path, QObject *parent)
    : QObject(parent), m_simulator(simulator),
      m_name(path == QLatin1String("-") ? QStringLiteral("standard input") : path), m_reader(path)
{
    // The wait timer is single-shot and precise, and its timeout asks the reader for the next
    // line. This is how a wait delays everything after it.
    m_wait.setSingleShot(true);
    m_wait.setTimerType(Qt::PreciseTimer);
    connect(&m_wait, &QTimer::timeout, &m_reader, &BenchReader::next);
    connect(&m_reader, &BenchReader::lineRead, this, &BenchSchedule::onLine);
    connect(&m_reader, &BenchReader::ended, this, &BenchSchedule::onEnded);
}

void BenchSchedule::start()
{
    m_reader.start();
}

void BenchSchedule::onLine(int number, const QString &text, bool tooLong)
{
    BenchCommand command;
    QString why;
    if (tooLong)
        refuse(number, QStringLiteral("the line is longer than %1 bytes").arg(BenchReader::kMaxLineBytes));
    else if (!BenchCommand::parse(text, command, &why))
        refuse(number, why);
    else if (command.kind == BenchCommand::Kind::Plug && !m_simulator.plug(command.plug, &why))
        refuse(number, why);
    else if (command.kind == BenchCommand::Kind::Pull &&
             !m_simulator.pull(command.plug.id, command.plug.type, &why))
        refuse(number, why);
    else if (command.kind != BenchCommand::Kind::Nothing)
        ++m_linesRun;

    // A refused line never holds the reading back. A failed parse leaves kind as Nothing, and
    // plugs or pulls the simulator refuses are never Wait.
    if (command.kind == BenchCommand::Kind::Wait)
        m_wait.start(command.waitMs);
    else
        m_reader.next();
}

void BenchSchedule::onEnded(const QString &problem)
{
    if (!problem.isEmpty() && m_errors)
        m_errors(QStringLiteral("%1: %2").arg(m_name, problem));
    // Set before emitting, so a receiver of ended() already sees hasEnded() as true.
    m_ended = true;
    emit ended();
}

void BenchSchedule::refuse(int number, const QString &why)
{
    ++m_linesRefused;
    // The reported line reads "NAME:LINE: why; skipped", with the line number from 1.
    if (m_errors)
        m_errors(QStringLiteral("%1:%2: %3; skipped").arg(m_name, QString::number(number), why));
}
