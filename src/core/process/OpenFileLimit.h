#pragma once

#include <QString>

// How many files the program may still open, and room for more: a station holds a few files per
// line (the port, its lock, the private copy of the image), and a bench of many lines can need
// more than the usual soft limit of the shell. The soft limit is raised towards the hard one
// when that is what it takes; beyond the hard limit nothing can be done but saying so.
namespace OpenFileLimit {

// Files one line of a station holds at once, with a spare for the moment a second image copy
// is made.
constexpr int kFilesPerLine = 4;

// Makes room for the open files of lines more lines, raising the soft limit if need be. False
// when the hard limit does not allow it, with *problem saying how many lines would fit.
bool makeRoomForLines(int lines, QString *problem);

} // namespace OpenFileLimit
