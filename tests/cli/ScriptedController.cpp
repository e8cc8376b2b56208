/*
 * A fake controller on the master side of a pseudo-terminal whose answers a test can delay, drop,
 * recode or re-address. open() creates the terminal and a read notifier, onReadable drains the
 * descriptor into a ReceiveBuffer, and each frame it yields goes to onFrame. onFrame counts the
 * frame and runs verdict(), which advances the transfer state, before asking the test's policy
 * whether and when to answer. Answers wait in m_pending ordered by due time, and pump() writes
 * those that are due and re-arms the single-shot timer for the next one.
 */
#include "ScriptedController.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QSocketNotifier>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "protocol/CommandCode.h"
#include "protocol/FrameBuilder.h"
#include "protocol/payloads/ImageChunk.h"
#include "protocol/payloads/UpgradeEnd.h"
#include "protocol/payloads/UpgradeRequest.h"

ScriptedController::ScriptedController(uint8_t id) : m_id(id)
{
    m_timer.setSingleShot(true);
    // pump() arms the timer for the front answer's exact remaining delay, so a coarse timer could
    // blur the millisecond gaps the tests depend on.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ScriptedController::pump);
    m_clock.start();
}

ScriptedController::~ScriptedController()
{
    // The notifier goes before the descriptor it watches is closed.
    delete m_notifier;
    if (m_master >= 0)
        ::close(m_master);
}

bool ScriptedController::open()
{
    // Non-blocking, so onReadable's loop ends when read returns -1 on an empty terminal instead of
    // blocking the event loop.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return false;
    const char *name = ::ptsname(m_master);
    if (name == nullptr)
        return false;
    m_slavePath = QString::fromLocal8Bit(name);
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &ScriptedController::onReadable);
    return true;
}

int ScriptedController::framesReceived(uint16_t command) const
{
    const auto it = m_counts.find(command);
    return it == m_counts.end() ? 0 : it->second;
}

void ScriptedController::onReadable()
{
    char block[4096];
    for (;;) {
        const ssize_t count = ::read(m_master, block, sizeof block);
        if (count <= 0)
            break;
        m_receive.append(reinterpret_cast<const uint8_t *>(block), static_cast<std::size_t>(count));
    }
    m_receive.pass([this](const ReceivedFrame &frame) { onFrame(frame); });
}

void ScriptedController::onFrame(const ReceivedFrame &frame)
{
    const uint16_t command = frame.command();
    ++m_counts[command];
    Frame seen;
    seen.command = command;
    switch (command) {
    case UPGRADE_REQUEST:
        seen.copy = ++m_requestCopies;
        break;
    case UPGRADE_DATA:
        seen.chunk = ImageChunk::decode(frame.payload()).chunkIndex;
        seen.copy = ++m_chunkCopies[seen.chunk];
        // Any answer still queued for a different chunk means the PC sent this chunk before that
        // one was answered.
        for (const Pending &pending : m_pending) {
            if (pending.command == UPGRADE_DATA && pending.chunk != seen.chunk)
                ++m_overlaps;
        }
        break;
    case UPGRADE_END:
        seen.copy = ++m_endCopies;
        break;
    default:
        // Other commands are counted but never answered.
        return;
    }

    // The verdict runs before the policy, so withholding an answer still changes state; a dropped
    // answer to the end frame still leaves the image stored.
    const uint8_t ownVerdict = verdict(frame, seen.chunk);
    const Plan plan = m_policy ? m_policy(seen) : Plan();
    if (!plan.answer)
        return;
    const uint8_t recode = plan.recode.value_or(ownVerdict);
    FrameAddress address;
    address.receiverType = 128;
    address.receiverId = 0;
    address.senderType = 9;
    address.senderId = plan.senderId.value_or(m_id);
    Pending pending;
    // A device answers in the order the frames came, however long each answer takes.
    const qint64 now = m_clock.elapsed();
    // An answer is never due before the one queued ahead of it: with the first due at 300 ms and a
    // zero-delay one arriving at 200, the second also becomes due at 300 and leaves after it.
    pending.dueMs = std::max(now + plan.delayMs, m_pending.empty() ? now : m_pending.back().dueMs);
    pending.command = command;
    pending.chunk = seen.chunk;
    // The answer echoes the command and the frame's sequence number, with the one-byte result as
    // payload.
    pending.bytes = buildFrame(command, frame.sequence(), &recode, 1, address);
    m_pending.push_back(pending);
    // Called at once, so a zero-delay answer goes out without waiting for the timer.
    pump();
}

uint8_t ScriptedController::verdict(const ReceivedFrame &frame, uint32_t chunk)
{
    switch (frame.command()) {
    case UPGRADE_REQUEST:
        // A request starts the transfer over, but m_stored keeps the last image an end frame
        // accepted.
        m_size = UpgradeRequest::decode(frame.payload()).imageSize;
        m_receiving = true;
        m_next = 0;
        m_image.clear();
        return 0;
    case UPGRADE_DATA: {
        // Result 4 for a chunk when no transfer is open, before any request or after an end frame.
        if (!m_receiving)
            return 4;
        // A repeat of the chunk just taken is acknowledged again and appends nothing.
        if (m_next > 0 && chunk == m_next - 1)
            return 0;
        if (chunk != m_next) {
            ++m_outOfOrder;
            return 5;
        }
        const ImageChunk data = ImageChunk::decode(frame.payload());
        const uint64_t offset = static_cast<uint64_t>(chunk) * ImageChunk::kChunkBytes;
        const uint64_t left = m_size > offset ? m_size - offset : 0;
        // Only the bytes within the announced size are kept; for an announced size of 0, left is 0
        // and nothing is appended.
        m_image.append(reinterpret_cast<const char *>(data.bytes.data()),
                       static_cast<int>(std::min<uint64_t>(left, ImageChunk::kChunkBytes)));
        ++m_next;
        return 0;
    }
    case UPGRADE_END: {
        // The hash below uses m_image, which the end frame leaves unchanged, so a repeated end
        // frame gets the same verdict.
        m_receiving = false;
        const UpgradeEnd end = UpgradeEnd::decode(frame.payload());
        const QByteArray sent(reinterpret_cast<const char *>(end.md5.data()), 16);
        if (QCryptographicHash::hash(m_image, QCryptographicHash::Md5) != sent)
            return 7;
        m_stored = m_image;
        return 0;
    }
    default:
        return 0;
    }
}

void ScriptedController::pump()
{
    const qint64 now = m_clock.elapsed();
    while (!m_pending.empty() && m_pending.front().dueMs <= now) {
        const QByteArray &bytes = m_pending.front().bytes;
        // A pseudo-terminal takes a few bytes at once; nothing here comes near its buffer.
        (void)::write(m_master, bytes.constData(), static_cast<std::size_t>(bytes.size()));
        m_pending.pop_front();
    }
    // Entries behind the front are due no earlier than it, so timing the front alone is enough.
    if (!m_pending.empty())
        m_timer.start(static_cast<int>(m_pending.front().dueMs - now));
}
