#pragma once

// What the standard error stream is, for the station's live rows. A platform seam, one source
// file per system (TerminalPosix.cpp, TerminalWindows.cpp).
namespace Terminal {

// Whether standard error is a terminal that takes escape sequences (cursor moves, erasing a
// line). A Windows console is asked to take them; one that cannot counts as no terminal.
bool errorTakesEscapes();

// Columns of the terminal on standard error; 0 when unknown.
int errorColumns();

} // namespace Terminal
