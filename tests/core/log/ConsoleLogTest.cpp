/*
 * Tests ConsoleLog's numbered lines through a sink that the fixture installs before each test and
 * removes after. Each expected prefix is built from the sequence number read just before logging,
 * because earlier tests in the same process have already advanced the counter. The last two tests
 * point standard output at a pipe or a pseudo-terminal with dup2, log with the console open,
 * restore the descriptor and read the bytes back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include "log/ConsoleLog.h"

namespace {

// One call of the sink: the level the log settled on, which can differ from the level passed in,
// and the whole prefixed text.
struct Line
{
    int level;
    std::string text;
};

// Captures every numbered line through the log's sink, and the sequence number the first
// captured line must carry.
class ConsoleLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        first = ConsoleLog::nextSequenceNumber();
        // The sink captures this, so TearDown swaps in an empty function before the fixture goes
        // away.
        ConsoleLog::setSink([this](int level, const std::string &text) { lines.push_back({level, text}); });
    }
    void TearDown() override
    {
        ConsoleLog::setSink({});
        // Leaves the console closed, so the next test sees only what reaches its own sink.
        ConsoleLog::setConsoleOpen(false);
    }

    // Builds the expected prefix: the tag is left-aligned in 8 characters and the number
    // right-aligned in 4, so ("BIN", 0) gives "[BIN      @    0] ". A longer tag or number widens
    // its field instead of being cut.
    std::string prefix(const char *tag, int number) const
    {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "[%-8s @ %4d] ", tag, number);
        return buffer;
    }

    int first = 0;
    std::vector<Line> lines;
};

TEST_F(ConsoleLogTest, PrefixAndNumberingAreExact)
{
    consoleLog(1, "BIN", "bin file not exist.");
    consoleLog(1, "INIT", "All widgets init ok!");
    ASSERT_EQ(lines.size(), 2u);
    // The first two lines of a start with the console, byte for byte, shifted by whatever
    // this process logged before the test.
    if (first == 0) {
        EXPECT_EQ(lines[0].text, "[BIN      @    0] bin file not exist.");
        EXPECT_EQ(lines[1].text, "[INIT     @    1] All widgets init ok!");
    }
    // These hold whatever first is, so they check numbering even when earlier tests took numbers.
    EXPECT_EQ(lines[0].text, prefix("BIN", first) + "bin file not exist.");
    EXPECT_EQ(lines[1].text, prefix("INIT", first + 1) + "All widgets init ok!");
}

TEST_F(ConsoleLogTest, TagsAndLevels)
{
    struct Case
    {
        int level;
        const char *tag;
        int expectedLevel;
        const char *expectedPrefix; // with the number replaced by NNNN
    };
    // A null or empty tag prints as "default". Levels 9 and -1 are recorded as 0, while 6 is kept.
    // A tag longer than 8 characters pushes the "@" right.
    const Case cases[] = {
        {3, nullptr, 3, "[default  @ NNNN] "},
        {2, "", 2, "[default  @ NNNN] "},
        {1, "ParameterCheck", 1, "[ParameterCheck @ NNNN] "}, // 14 characters, printed whole
        {9, "PORT", 0, "[PORT     @ NNNN] "},
        {-1, "PORT", 0, "[PORT     @ NNNN] "},
        {6, "12345678", 6, "[12345678 @ NNNN] "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expectedPrefix);
        lines.clear();
        // Read before this call's line is made, so it is the number the line carries.
        const int number = ConsoleLog::nextSequenceNumber();
        consoleLog(c.level, c.tag, "message %d", 42);
        ASSERT_EQ(lines.size(), 1u);
        char digits[16];
        std::snprintf(digits, sizeof digits, "%4d", number);
        std::string expected = c.expectedPrefix;
        // Splices the padded number into the placeholder; for example, 37 becomes "  37".
        expected.replace(expected.find("NNNN"), 4, digits);
        EXPECT_EQ(lines[0].text, expected + "message 42");
        EXPECT_EQ(lines[0].level, c.expectedLevel);
    }
}

TEST_F(ConsoleLogTest, LevelColoursFollowTheAttributeTable)
{
    // Both arrays are indexed by level. levelAttribute maps a level to an attribute, and
    // escapeForAttribute maps that attribute to its escape sequence.
    const int attributes[] = {0x07, 0x0A, 0x0E, 0x0C, 0x0D, 0x09, 0x0B};
    const char *escapes[] = {"\033[37m", "\033[92m", "\033[93m", "\033[91m",
                             "\033[95m", "\033[94m", "\033[96m"};
    for (int level = 0; level < ConsoleLog::kLevelCount; ++level) {
        EXPECT_EQ(ConsoleLog::levelAttribute(level), attributes[level]);
        EXPECT_STREQ(ConsoleLog::escapeForAttribute(attributes[level]), escapes[level]);
    }
    // Levels past the table, such as 7 and 100, get the same attribute as level 0.
    EXPECT_EQ(ConsoleLog::levelAttribute(7), 0x07);
    EXPECT_EQ(ConsoleLog::levelAttribute(100), 0x07);
}

TEST_F(ConsoleLogTest, WideNumbersWidenTheField)
{
    // Logs filler until the counter reaches 10000, so the next number has five digits and
    // overflows the 4-wide field.
    while (ConsoleLog::nextSequenceNumber() < 10000)
        consoleLog(0, "X", "filler");
    lines.clear();
    const int number = ConsoleLog::nextSequenceNumber();
    consoleLog(0, "X", "wide");
    ASSERT_EQ(lines.size(), 1u);
    // The wide number is printed whole, with no padding, right before "]".
    EXPECT_EQ(lines[0].text, "[X        @ " + std::to_string(number) + "] wide");
}

// What reaches standard output: nothing while the console is closed; with it open and
// output not a terminal (a pipe here), the plain line and a newline, no escapes.
TEST_F(ConsoleLogTest, StandardOutputOnlyWithTheConsoleOpen)
{
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // stdout is flushed before each dup2, so that buffered bytes reach the descriptor they were
    // written for.
    std::fflush(stdout);
    const int savedStdout = dup(STDOUT_FILENO);
    dup2(pipeFds[1], STDOUT_FILENO);

    ConsoleLog::setConsoleOpen(false);
    consoleLog(1, "HIDDEN", "not printed");
    ConsoleLog::setConsoleOpen(true);
    const int number = ConsoleLog::nextSequenceNumber();
    consoleLog(3, "PORT", "Serial port open failed.");
    ConsoleLog::setConsoleOpen(false);

    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
    // Both the pipe's write end and its copy on stdout are closed before reading, so read ends at
    // end-of-file instead of blocking.
    close(pipeFds[1]);
    std::string output;
    char buffer[256];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);

    // Only the line logged while the console was open arrives; "HIDDEN" leaves nothing.
    EXPECT_EQ(output, prefix("PORT", number) + "Serial port open failed.\n");
}

// On a terminal the line is coloured by its level and reset before the newline, unless
// NO_COLOR is set.
TEST_F(ConsoleLogTest, ColourOnlyOnATerminalWithoutNoColor)
{
    struct Case
    {
        bool noColour;
        bool coloured;
    };
    // Each case is {NO_COLOR set, colour expected}.
    const Case cases[] = {{false, true}, {true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.noColour ? "NO_COLOR set" : "NO_COLOR unset");
        int master = -1;
        int slave = -1;
        // A pseudo-terminal makes stdout a terminal. Raw mode keeps "\n" from becoming "\r\n",
        // which would break the exact comparison.
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        if (c.noColour)
            setenv("NO_COLOR", "1", 1);
        else
            unsetenv("NO_COLOR");

        std::fflush(stdout);
        const int savedStdout = dup(STDOUT_FILENO);
        dup2(slave, STDOUT_FILENO);
        ConsoleLog::setConsoleOpen(true);
        const int number = ConsoleLog::nextSequenceNumber();
        consoleLog(1, "Upgrade", "done");
        ConsoleLog::setConsoleOpen(false);
        std::fflush(stdout);
        dup2(savedStdout, STDOUT_FILENO);
        close(savedStdout);
        close(slave);

        std::string output;
        char buffer[256];
        ssize_t n;
        // Reading stops at the newline that ends the one logged line rather than waiting for
        // end-of-file on the master.
        while ((n = read(master, buffer, sizeof buffer)) > 0) {
            output.append(buffer, static_cast<size_t>(n));
            if (output.back() == '\n')
                break;
        }
        close(master);

        const std::string line = prefix("Upgrade", number) + "done";
        if (c.coloured)
            EXPECT_EQ(output, "\033[92m" + line + "\033[0m\n");
        else
            EXPECT_EQ(output, line + "\n");
    }
    // Leaves NO_COLOR set once both cases have run, so colour stays off for anything logged later
    // in this process.
    setenv("NO_COLOR", "1", 1);
}

} // namespace
