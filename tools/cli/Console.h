#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Output of the program: results on standard output, problems on standard error, each line
// written and flushed at once so that a script reading along sees it when it happens.
namespace Console {

void out(const QString &line);
// A line as it stands (the core's and the file format's own texts).
void err(const QString &line);
// "zoviz-cli: " and the problem.
void error(const QString &problem);

// Indented JSON, with a final newline.
void json(const QJsonObject &object);
void json(const QJsonArray &array);
// One compact JSON object on one line (a stream of answers).
void jsonLine(const QJsonObject &object);

} // namespace Console
