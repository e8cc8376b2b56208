#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include "protocol/ReceiveBuffer.h"

class QSocketNotifier;

// A controller on the master side of a pseudo-terminal whose answers a test schedules: each
// upgrade frame is answered after a delay the test chooses, or never. The simulator answers at
// once or not at all, so it cannot show an answer that arrives after the PC has given up on it
// and sent the frame again; this can.
//
// Apart from the timing it keeps an upgrade as a device does: a request starts over, chunks are
// taken in order (the previous chunk again is acknowledged again), the end frame is checked
// against the MD5 of what was taken. Answers leave in the order the frames came, as on a line.
class ScriptedController : public QObject
{
public:
    struct Frame
    {
        uint16_t command = 0;
        uint32_t chunk = 0; // UPGRADE_DATA only
        int copy = 1;       // how often this request or chunk has come so far, this one included
    };
    struct Plan
    {
        bool answer = true;
        int delayMs = 0;
        std::optional<uint8_t> recode;   // instead of the device's own verdict
        std::optional<uint8_t> senderId; // instead of the controller's ID
    };
    using Policy = std::function<Plan(const Frame &frame)>;

    explicit ScriptedController(uint8_t id);
    ~ScriptedController() override;

    bool open();
    QString slavePath() const { return m_slavePath; }
    void setPolicy(Policy policy) { m_policy = std::move(policy); }

    const QByteArray &storedImage() const { return m_stored; }
    int framesReceived(uint16_t command) const;
    int outOfOrderRefusals() const { return m_outOfOrder; }
    // Times a new chunk came while an answer to another chunk was still to be sent: the PC then
    // had two chunks outstanding, and could take the older one's answer for the newer one's.
    int overlaps() const { return m_overlaps; }

private:
    struct Pending
    {
        qint64 dueMs;
        uint16_t command;
        uint32_t chunk;
        QByteArray bytes;
    };

    void onReadable();
    void onFrame(const ReceivedFrame &frame);
    uint8_t verdict(const ReceivedFrame &frame, uint32_t chunk);
    void pump();

    uint8_t m_id;
    int m_master = -1;
    QString m_slavePath;
    QSocketNotifier *m_notifier = nullptr;
    ReceiveBuffer m_receive;
    Policy m_policy;
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::deque<Pending> m_pending;
    std::map<uint16_t, int> m_counts;
    std::map<uint32_t, int> m_chunkCopies;
    int m_requestCopies = 0;
    int m_endCopies = 0;

    bool m_receiving = false;
    uint32_t m_size = 0;
    uint32_t m_next = 0;
    QByteArray m_image;
    QByteArray m_stored;
    int m_outOfOrder = 0;
    int m_overlaps = 0;
};
