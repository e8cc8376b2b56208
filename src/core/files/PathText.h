#pragma once

#include <QString>

// A path as messages show it: whole when it is of a sane length; a path of a megabyte is cut in
// the middle, keeping its start and its end (the file name), so that one line stays one line.
namespace PathText {

constexpr int kMaxShownLength = 240;

QString shown(const QString &path);

// "PATH: reason", the path shown as above: how a message says what went wrong with a file.
QString withReason(const QString &path, const QString &reason);

} // namespace PathText
