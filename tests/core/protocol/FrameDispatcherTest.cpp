/*
 * Tests FrameDispatcher, which hands each frame to the handler set for its command and returns
 * whether a handler ran. A reply whose payload is shorter than replyPayloadSize for its command is
 * dropped. The drop is logged once at level 3, in a line starting "[Request " that names the
 * command in hex. Unknown commands and removed handlers are skipped without any log line. Frames
 * are either built directly with deviceFrame or cut from a stream by ReceiveBuffer, and a handler
 * may remove its own registration while it runs.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProtocolTestSupport.h"
#include "log/ConsoleLog.h"
#include "protocol/CommandCode.h"
#include "protocol/FrameDispatcher.h"
#include "protocol/ReceiveBuffer.h"

using namespace ProtocolTest;

namespace {

// Routes ConsoleLog lines into lines for as long as the object lives, then resets the sink to
// null. One is made per case, so each case starts with no lines.
struct LogCapture
{
    std::vector<std::pair<int, std::string>> lines;
    LogCapture()
    {
        ConsoleLog::setSink([this](int level, const std::string &line) { lines.emplace_back(level, line); });
    }
    ~LogCapture() { ConsoleLog::setSink(nullptr); }
};

// Reply layouts and their lengths, as the command set defines them.
const struct
{
    uint16_t command;
    // The payload length the reply's handler reads, which replyPayloadSize must report.
    int layout;
} kReplies[] = {
    {VERSION_CHECK, 12}, {UPGRADE_REQUEST, 1},  {UPGRADE_DATA, 1},  {UPGRADE_END, 1},
    {DATA_EXCHANGE, 16}, {PARAMETER_CHECK, 10}, {PARAMETER_SET, 1},
};

} // namespace

// A reply shorter than its layout never reaches its handler, which would read past it; the
// drop is logged at level 3. Exactly the layout, or more, is handed over.
TEST(FrameDispatcher, ShortRepliesAreLoggedAndNotHandedOver)
{
    for (const auto &reply : kReplies) {
        SCOPED_TRACE(reply.command);
        EXPECT_EQ(FrameDispatcher::replyPayloadSize(reply.command), static_cast<std::size_t>(reply.layout));
        // A new dispatcher for each command, so only the one handler set below can run.
        FrameDispatcher dispatcher;
        std::vector<std::size_t> handed;
        dispatcher.setHandler(reply.command,
                              [&](const ReceivedFrame &f) { handed.push_back(f.payloadLength()); });

        // Tries no payload, one byte short, exactly the layout, and five bytes over. For a layout
        // of 1 the one-short case is 0 again.
        for (int length : {0, reply.layout - 1, reply.layout, reply.layout + 5}) {
            if (length < 0)
                continue;
            SCOPED_TRACE(length);
            LogCapture log;
            const QByteArray frame = deviceFrame(reply.command, QByteArray(length, '\x05'));
            const bool ran =
                dispatcher.dispatch(ReceivedFrame(bytes(frame), static_cast<std::size_t>(frame.size())));
            const bool wanted = length >= reply.layout;
            EXPECT_EQ(ran, wanted);
            if (wanted) {
                EXPECT_TRUE(log.lines.empty());
                continue;
            }
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_EQ(log.lines[0].first, 3);
            EXPECT_EQ(log.lines[0].second.rfind("[Request ", 0), 0u) << log.lines[0].second;
            // Formats the command as 0x plus four hex digits, upper-cased; a command of 0x12 gives
            // "0X0012". Only the digits after the prefix are searched for, in the upper-cased log
            // line.
            const QString commandText =
                QStringLiteral("0x%1").arg(reply.command, 4, 16, QLatin1Char('0')).toUpper();
            EXPECT_NE(QString::fromStdString(log.lines[0].second).toUpper().indexOf(commandText.mid(2)), -1)
                << log.lines[0].second;
        }
        // Only the exact and the longer lengths reach the handler, each with its full payload
        // length.
        EXPECT_EQ(handed, (std::vector<std::size_t>{static_cast<std::size_t>(reply.layout),
                                                    static_cast<std::size_t>(reply.layout + 5)}));
    }
}

// From the line in: a run-data reply of 3 bytes is cut as a frame but not handed over, and
// the reply after it is.
TEST(FrameDispatcher, ShortReplyFromTheLineIsDropped)
{
    FrameDispatcher dispatcher;
    std::vector<uint8_t> ids;
    // Records the first payload byte, so the 16-byte payload of 0x09 shows up as 9.
    dispatcher.setHandler(DATA_EXCHANGE, [&](const ReceivedFrame &f) { ids.push_back(f.payload()[0]); });
    ReceiveBuffer buffer;
    buffer.append(deviceFrame(DATA_EXCHANGE, hex("01 02 03")) +
                  deviceFrame(DATA_EXCHANGE, QByteArray(16, '\x09')));
    LogCapture log;
    // pass counts both frames it cut, the short one included; the dispatcher then drops that one
    // and logs it.
    EXPECT_EQ(buffer.pass([&](const ReceivedFrame &f) { dispatcher.dispatch(f); }), 2);
    EXPECT_EQ(ids, std::vector<uint8_t>{9});
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, 3);
}

TEST(FrameDispatcher, UnknownCommandsAndRemovedHandlersAreIgnoredSilently)
{
    FrameDispatcher dispatcher;
    int calls = 0;
    dispatcher.setHandler(PARAMETER_SET, 1, [&](const ReceivedFrame &) { ++calls; });
    LogCapture log;
    // No handler is set for command 0x0001, so dispatch returns false without any log line.
    const QByteArray unknown = deviceFrame(0x0001, QByteArray(4, '\0'));
    EXPECT_FALSE(
        dispatcher.dispatch(ReceivedFrame(bytes(unknown), static_cast<std::size_t>(unknown.size()))));

    const QByteArray set = deviceFrame(PARAMETER_SET, hex("02"));
    const ReceivedFrame frame(bytes(set), static_cast<std::size_t>(set.size()));
    EXPECT_TRUE(dispatcher.dispatch(frame));
    dispatcher.removeHandler(PARAMETER_SET);
    // The same frame, once its handler is removed, runs nothing.
    EXPECT_FALSE(dispatcher.dispatch(frame));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(log.lines.empty());
}

TEST(FrameDispatcher, HandlerMayRemoveItselfWhileItRuns)
{
    FrameDispatcher dispatcher;
    int calls = 0;
    dispatcher.setHandler(UPGRADE_END, [&](const ReceivedFrame &f) {
        // Removing the handler during its own call must not disturb that call. The second dispatch
        // then finds no handler.
        dispatcher.removeHandler(UPGRADE_END);
        // The payload byte is 0, so each run adds 1 and calls counts the runs.
        calls += f.payload()[0] + 1;
    });
    const QByteArray end = deviceFrame(UPGRADE_END, hex("00"));
    const ReceivedFrame frame(bytes(end), static_cast<std::size_t>(end.size()));
    EXPECT_TRUE(dispatcher.dispatch(frame));
    EXPECT_FALSE(dispatcher.dispatch(frame));
    EXPECT_EQ(calls, 1);
}
