#pragma once

#include <cstdint>
#include <string>

// Whole numbers as people type them on a command line: decimal, or hexadecimal after "0x".
namespace NumberText {

// True when text is one number from minimum to maximum; *value is set then.
bool parse(const std::string &text, uint64_t minimum, uint64_t maximum, uint64_t *value);

} // namespace NumberText
