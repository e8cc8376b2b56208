/*
 * Tests BenchCommand::parse, which turns one line of a bench schedule into a Plug, Pull or Wait
 * command, or into the default command for a blank or comment line. The helpers plug, pull and
 * wait build the command a line should yield, starting from a default BenchCommand so that every
 * field a line leaves out keeps its default. expectSame then compares the two field by field, so a
 * failure names the field that differs. The tests check lines that must parse, lines that must be
 * refused with a fixed one-line message, and the bundled demonstration schedule run through a
 * DeviceSimulator.
 */
#include "sim/BenchCommand.h"
#include "sim/DeviceSimulator.h"

#include <QFile>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>

namespace {

// What a line should parse into: a plug with these settings over the defaults, a pull, a wait.
BenchCommand plug(uint8_t id, const std::function<void(SimPlug &)> &settings = {})
{
    // Starts from defaults, so only what settings changes differs from a plug line that names no
    // settings.
    BenchCommand command;
    command.kind = BenchCommand::Kind::Plug;
    command.plug.id = id;
    // An empty std::function leaves the defaults untouched; calling one would throw
    // std::bad_function_call.
    if (settings)
        settings(command.plug);
    return command;
}

BenchCommand pull(uint8_t id, uint8_t type = MOTOR_DRIVER)
{
    BenchCommand command;
    command.kind = BenchCommand::Kind::Pull;
    command.plug.id = id;
    // type defaults to MOTOR_DRIVER, the type a pull line without type= is expected to produce.
    command.plug.type = type;
    return command;
}

BenchCommand wait(int ms)
{
    BenchCommand command;
    command.kind = BenchCommand::Kind::Wait;
    command.waitMs = ms;
    return command;
}

void expectSame(const BenchCommand &parsed, const BenchCommand &expected)
{
    // kind and waitMs are compared in every case, so a plug or pull must keep waitMs at its
    // default, and a wait must keep every plug field at its default.
    EXPECT_EQ(parsed.kind, expected.kind);
    EXPECT_EQ(parsed.waitMs, expected.waitMs);
    const SimPlug &got = parsed.plug;
    const SimPlug &want = expected.plug;
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.cpuId, want.cpuId);
    EXPECT_EQ(got.loaderVersion, want.loaderVersion);
    EXPECT_EQ(got.appVersion, want.appVersion);
    EXPECT_EQ(got.flashedAppVersion, want.flashedAppVersion);
    EXPECT_EQ(got.bootMs, want.bootMs);
    EXPECT_EQ(got.refuseRequests, want.refuseRequests);
    EXPECT_EQ(got.refuseChunks, want.refuseChunks);
    EXPECT_EQ(got.refuseEnds, want.refuseEnds);
    EXPECT_EQ(got.pullAfterChunk, want.pullAfterChunk);
    EXPECT_EQ(got.replugAfterMs, want.replugAfterMs);
}

TEST(BenchCommand, ReadsEveryCommandAndSetting)
{
    const struct
    {
        const char *line;
        BenchCommand expected;
    } cases[] = {
        {"", BenchCommand()},
        {"   # controllers of the morning run", BenchCommand()},
        {"plug 7", plug(7)},
        {"plug 1 cpu=C0-DE-00-07 app=2.3.0.1 loader=1.0.0.7 flashed-app=2.4.0.0 boot=0 # the first",
         plug(1,
              [](SimPlug &p) {
                  // cpu= with dashes gives the four bytes in the order they are written.
                  p.cpuId = std::array<uint8_t, 4>{0xC0, 0xDE, 0x00, 0x07};
                  p.appVersion = 0x02030001;
                  p.loaderVersion = 0x01000007;
                  p.flashedAppVersion = 0x02040000;
                  p.bootMs = 0;
              })},
        {"plug 2 cpu=aabbccdd boot=3600000",
         plug(2,
              [](SimPlug &p) {
                  // Eight hex digits without dashes give the same four bytes, and lower case is
                  // accepted.
                  p.cpuId = std::array<uint8_t, 4>{0xAA, 0xBB, 0xCC, 0xDD};
                  p.bootMs = 3600000;
              })},
        {" \tplug\t3   type=1  ", plug(3, [](SimPlug &p) { p.type = 1; })},
        {"plug 4 refuse=chunk", plug(4, [](SimPlug &p) { p.refuseChunks = true; })},
        {"plug 4 refuse=end,request", plug(4,
                                           [](SimPlug &p) {
                                               // Each name in the refuse= list sets its own flag.
                                               p.refuseEnds = true;
                                               p.refuseRequests = true;
                                           })},
        {"plug 5 pull-after-chunk=20 replug-after=1500", plug(5,
                                                              [](SimPlug &p) {
                                                                  // pull-after-chunk is unsigned 32-bit: a later case
                                                                  // accepts 4294967295, and the refusals reject
                                                                  // 4294967296.
                                                                  p.pullAfterChunk = 20u;
                                                                  p.replugAfterMs = 1500;
                                                              })},
        {"plug 0 pull-after-chunk=4294967295", plug(0, [](SimPlug &p) { p.pullAfterChunk = 0xFFFFFFFFu; })},
        {"plug 254 type=0", plug(254, [](SimPlug &p) { p.type = 0; })},
        {"pull 3", pull(3)},
        {"pull 1 type=1", pull(1, 1)},
        {"wait 500", wait(500)},
        {"wait 0", wait(0)},
        {"wait 3600000 # an hour", wait(3600000)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        BenchCommand command;
        QString error;
        // ASSERT stops at the first line that fails to parse and prints the parser's error.
        ASSERT_TRUE(BenchCommand::parse(QString::fromUtf8(c.line), command, &error)) << error.toStdString();
        expectSame(command, c.expected);
    }
}

TEST(BenchCommand, RefusesEveryOtherLineWithOneLineThatSaysWhy)
{
    // A word of 100 characters: the error quotes only its first 40, followed by "...", so the
    // message stays short.
    const QString longWord(100, QLatin1Char('x'));
    const struct
    {
        QString line;
        const char *error;
    } cases[] = {
        {QStringLiteral("plgu 1"), "unknown command \"plgu\": expected plug, pull or wait"},
        {QStringLiteral("Plug 1"), "unknown command \"Plug\": expected plug, pull or wait"},
        {longWord,
         "unknown command \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\": expected plug, pull or wait"},
        {QStringLiteral("\x1b[2Jplug 1"), "unknown command \"?[2Jplug\": expected plug, pull or wait"},
        {QStringLiteral("plug"), "plug: expected an ID from 0 to 254 first, not nothing"},
        {QStringLiteral("plug 255"), "plug: expected an ID from 0 to 254 first, not \"255\""},
        {QStringLiteral("plug one"), "plug: expected an ID from 0 to 254 first, not \"one\""},
        {QStringLiteral("plug cpu=C0DE0001"),
         "plug: expected an ID from 0 to 254 first, not \"cpu=C0DE0001\""},
        {QStringLiteral("plug 1 2"), "plug: expected NAME=VALUE, not \"2\""},
        {QStringLiteral("plug 1 =5"), "plug: expected NAME=VALUE, not \"=5\""},
        {QStringLiteral("plug 1 colour=red"), "plug: unknown setting \"colour\""},
        {QStringLiteral("plug 1 cpu=C0-DE-00"),
         "plug: cpu=: expected a CPU ID of 4 bytes in hexadecimal like C0-DE-00-07, not \"C0-DE-00\""},
        {QStringLiteral("plug 1 cpu=C0-DE-00-0G"),
         "plug: cpu=: expected a CPU ID of 4 bytes in hexadecimal like C0-DE-00-07, not \"C0-DE-00-0G\""},
        {QStringLiteral("plug 1 cpu="),
         "plug: cpu=: expected a CPU ID of 4 bytes in hexadecimal like C0-DE-00-07, not \"\""},
        {QStringLiteral("plug 1 app=2.3.0"), "plug: app=: expected a version like 2.3.0.1, not \"2.3.0\""},
        {QStringLiteral("plug 1 loader=1.0.0.256"),
         "plug: loader=: expected a version like 2.3.0.1, not \"1.0.0.256\""},
        {QStringLiteral("plug 1 flashed-app=latest"),
         "plug: flashed-app=: expected a version like 2.3.0.1, not \"latest\""},
        {QStringLiteral("plug 1 boot=-1"),
         "plug: boot=: expected milliseconds from 0 to 3600000, not \"-1\""},
        {QStringLiteral("plug 1 boot=3600001"),
         "plug: boot=: expected milliseconds from 0 to 3600000, not \"3600001\""},
        {QStringLiteral("plug 1 type=128"),
         "plug: type=: expected a device type from 0 to 254 other than 128 (the PC), not \"128\""},
        {QStringLiteral("plug 1 type=255"),
         "plug: type=: expected a device type from 0 to 254 other than 128 (the PC), not \"255\""},
        {QStringLiteral("plug 1 refuse=all"), "plug: refuse=: expected request, chunk or end, or several of "
                                              "them separated by commas, not \"all\""},
        {QStringLiteral("plug 1 refuse=chunk,"), "plug: refuse=: expected request, chunk or end, or several "
                                                 "of them separated by commas, not \"chunk,\""},
        {QStringLiteral("plug 1 pull-after-chunk=4294967296"),
         "plug: pull-after-chunk=: expected a chunk index from 0 up, not \"4294967296\""},
        {QStringLiteral("plug 1 app=2.3.0.1 app=2.4.0.0"), "plug: app= given twice"},
        {QStringLiteral("plug 1 replug-after=100"), "plug: replug-after= goes with pull-after-chunk="},
        {QStringLiteral("pull"), "pull: expected an ID from 0 to 254 first, not nothing"},
        {QStringLiteral("pull 1 cpu=C0DE0001"), "pull: unknown setting \"cpu\""},
        {QStringLiteral("pull 1 type=128"),
         "pull: type=: expected a device type from 0 to 254 other than 128 (the PC), not \"128\""},
        {QStringLiteral("wait"), "wait: expected milliseconds from 0 to 3600000, as in \"wait 500\""},
        {QStringLiteral("wait soon"), "wait: expected milliseconds from 0 to 3600000, as in \"wait 500\""},
        {QStringLiteral("wait -5"), "wait: expected milliseconds from 0 to 3600000, as in \"wait 500\""},
        {QStringLiteral("wait 1 2"), "wait: expected milliseconds from 0 to 3600000, as in \"wait 500\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        BenchCommand command;
        QString error;
        // Besides giving the exact message, a refused line must leave command.kind as Nothing.
        EXPECT_FALSE(BenchCommand::parse(c.line, command, &error));
        EXPECT_EQ(error.toStdString(), c.error);
        EXPECT_EQ(command.kind, BenchCommand::Kind::Nothing);
    }
}

// The schedule of the demonstration runs whole on a line: every line is a command, a comment or
// blank, and every plug and pull goes through; its three controllers are boards of their own,
// and come one after another.
TEST(BenchCommand, TheDemonstrationScheduleRunsWhole)
{
    // The ":/" prefix reads the schedule from the Qt resource system, so it is compiled into the
    // test binary.
    QFile demo(QStringLiteral(":/bench-demo.txt"));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly | QIODevice::Text));
    DeviceSimulator simulator;
    simulator.setLogSink({});
    // CPU IDs seen so far; the set keeps one entry per board, however often that board is plugged
    // again.
    std::set<std::array<uint8_t, 4>> boards;
    // Starts true so the first plug needs no wait before it; after each plug, only a nonzero wait
    // sets it again.
    bool waited = true; // nothing before the first plug
    int number = 0;
    while (!demo.atEnd()) {
        const QString line = QString::fromUtf8(demo.readLine()).trimmed();
        SCOPED_TRACE(testing::Message() << "line " << ++number << ": " << line.toStdString());
        BenchCommand command;
        QString error;
        ASSERT_TRUE(BenchCommand::parse(line, command, &error)) << error.toStdString();
        if (command.kind == BenchCommand::Kind::Plug) {
            // Each plug must follow a wait of more than 0 ms since the previous plug, so the
            // controllers arrive one after another.
            EXPECT_TRUE(waited);
            waited = false;
            // cpuIdOrDefault is used because a plug line may leave cpu= out.
            boards.insert(command.plug.cpuIdOrDefault());
            EXPECT_NE(simulator.plug(command.plug, &error), nullptr) << error.toStdString();
        } else if (command.kind == BenchCommand::Kind::Pull) {
            EXPECT_TRUE(simulator.pull(command.plug.id, command.plug.type, &error)) << error.toStdString();
        }
        // A pull, a comment or "wait 0" leaves waited as it was; only a Wait with waitMs above 0
        // sets it.
        waited = waited || (command.kind == BenchCommand::Kind::Wait && command.waitMs > 0);
    }
    // Three distinct CPU IDs means the schedule's three controllers are separate boards.
    EXPECT_EQ(boards.size(), 3u);
}

} // namespace
