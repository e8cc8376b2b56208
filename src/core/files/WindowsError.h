#pragma once

#include <QString>

// Windows' own text for one of its error codes (GetLastError()), without the trailing line end.
QString windowsErrorText(unsigned long code);
