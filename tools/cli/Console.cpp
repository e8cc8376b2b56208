/*
 * Writes results to standard output and problems to standard error, in the local 8-bit encoding,
 * flushing after every write.
 */
#include "Console.h"

#include <cstdio>

#include <QJsonDocument>

namespace {

void write(std::FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

namespace Console {

void out(const QString &line)
{
    write(stdout, line.toLocal8Bit() + '\n');
}

void err(const QString &line)
{
    write(stderr, line.toLocal8Bit() + '\n');
}

void error(const QString &problem)
{
    err(QStringLiteral("zoviz-cli: ") + problem);
}

void json(const QJsonObject &object)
{
    write(stdout, QJsonDocument(object).toJson(QJsonDocument::Indented));
}

void json(const QJsonArray &array)
{
    write(stdout, QJsonDocument(array).toJson(QJsonDocument::Indented));
}

void jsonLine(const QJsonObject &object)
{
    // Compact JSON holds no newline of its own, so the one appended makes each object exactly one
    // line.
    write(stdout, QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

} // namespace Console
