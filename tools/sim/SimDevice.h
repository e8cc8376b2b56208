#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include <QByteArray>
#include <QElapsedTimer>

#include "protocol/DeviceType.h"
#include "protocol/ReceivedFrame.h"
#include "protocol/payloads/ParameterRecord.h"
#include "protocol/payloads/SetPoint.h"
#include "protocol/payloads/VersionInfo.h"
#include "sim/MotorResponse.h"
#include "sim/SeededDraws.h"
#include "sim/SimResponse.h"

// One simulated motor speed controller (device type 9) with its ID.
//
// It answers the seven commands the way the PC relies on: the version record, the stop-and-wait
// upgrade with an image it keeps, the parameter record it stores and the run data of
// RunDataModel, through its motor (MotorResponse). It knows nothing of the line: the simulator hands it
// checked frames and sends its responses. The fault switches (refusals, silence) sit here because they act on
// the device's own state; faults of the line sit in the simulator.
//
// A device of another type (a main controller sharing the line, and maybe an ID, with the motor
// controllers) answers the version query and nothing else.
class SimDevice
{
public:
    // One upgrade frame as this device received it.
    struct FrameSeen
    {
        uint16_t command = 0; // UPGRADE_REQUEST, UPGRADE_DATA or UPGRADE_END
        uint32_t chunk = 0;   // the chunk index (UPGRADE_DATA only)
        // How often this request, this chunk index or the end frame has reached this device so
        // far, this one included; never reset, so a resend in a later transfer counts on.
        int copy = 1;
    };
    // How the device answers that frame.
    struct ReplyPlan
    {
        bool answer = true; // false: the answer is lost before it leaves
        // The answer leaves no earlier than this after the frame came. Answers still leave in
        // the order their frames came, as on a line: a delayed one holds back those behind it.
        int delayMs = 0;
        std::optional<uint8_t> recode; // answered instead of the device's own verdict
    };
    // Asked once for every upgrade frame a device that is not silent handles (a chunk frame
    // too short to carry its index excepted), after it has handled it: the device's state
    // (transfer, received and stored image) is what it would be without a reply timing; only
    // the answer follows the plan. With it a test chooses when, or whether, each answer comes,
    // which the line's faults (seeded, by reply number) cannot.
    using ReplyTiming = std::function<ReplyPlan(const FrameSeen &frame)>;

    static constexpr uint32_t kDefaultCapacity = 1024 * 1024;
    // The received image lives in memory; no capacity setting goes beyond this.
    static constexpr uint32_t kMaxCapacity = 256 * 1024 * 1024;

    explicit SimDevice(uint8_t id, uint8_t type = MOTOR_DRIVER);

    uint8_t id() const { return m_id; }
    uint8_t type() const { return m_type; }
    // The board answers under another ID from now on; its parameter record says so too.
    void setId(uint8_t id);
    // C0-DE-00-<id>: the CPU identifier a device with this ID has unless it is given one.
    static std::array<uint8_t, 4> defaultCpuId(uint8_t id);

    // A frame is for this device when it is addressed to its type and ID, or is the broadcast
    // to type ALL (255), ID 255.
    bool isAddressedBy(const ReceivedFrame &frame) const;

    // Handles one checked frame addressed to this device and says what to answer.
    SimResponse handle(const ReceivedFrame &frame);

    // Settings; defaults differ per device so that replies can be told apart.
    VersionInfo version;
    // The application version reported once an image is stored, as a controller restarted into
    // its new firmware would; empty: the version stays.
    std::optional<uint32_t> flashedAppVersion;
    ParameterRecord parameters;
    uint32_t capacity = kDefaultCapacity;
    // The motor behind the run data (lag 0: RunDataModel at once).
    MotorResponse motor;

    // Faults.
    bool silent = false; // counts what it receives but answers nothing
    // Answers name this sender ID instead of the device's own: a controller whose answers would
    // pass for another's.
    std::optional<uint8_t> answerAs;
    int refuseRequests = 0;               // the next N upgrade requests are refused
    int refuseEnds = 0;                   // the next N end frames are refused
    std::map<uint32_t, int> refuseChunks; // chunk index -> refusals still to come
    // Chances that a request, chunk or end frame the device would accept is refused instead
    // (recode 1). One draw per such frame, from this device's own seeded generator, so the
    // same seed and the same requests give the same refusals whatever the other devices do.
    double refuseRequestRate = 0.0;
    double refuseChunkRate = 0.0;
    double refuseEndRate = 0.0;
    void setSeed(uint32_t seed);
    ReplyTiming replyTiming; // empty: every answer at once, with the device's own verdict
    // A controller that refuses every upgrade request, every chunk it would take, or every end
    // frame it would accept (recode 1), however often they come.
    bool refuseEveryRequest = false;
    bool refuseEveryChunk = false;
    bool refuseEveryEnd = false;

    // Booting: for ms from now the device hears nothing (every frame is counted and ignored), as a
    // controller just powered on. 0: it answers at once.
    void boot(int ms);
    bool isBooting() const { return bootLeftMs() > 0; }
    int bootLeftMs() const;
    // Once it accepted an end frame (its acknowledgement still leaves), the device restarts into
    // its new firmware and boots for this long; 0: it answers on at once.
    int restartMs = 0;
    // Power lost: the transfer in progress is gone (what it stored stays, as in its flash), and
    // the next upgrade starts with a request.
    void powerCut();

    // State of the upgrade in progress (or of the last one).
    bool isReceiving() const { return m_receiving; }
    uint32_t announcedSize() const { return m_announcedSize; }
    uint32_t nextChunk() const { return m_nextChunk; }
    // The bytes received in the current (or last) transfer, at most the announced size.
    const QByteArray &receivedImage() const { return m_image; }
    // The image of the last upgrade whose end frame was accepted.
    const QByteArray &storedImage() const { return m_storedImage; }
    int storedCount() const { return m_storedCount; }

    // Frames handled per command code (silent devices count too).
    int frameCount(uint16_t command) const;
    int answerCount(uint16_t command) const;
    // Acknowledgements answered with this recode (SimRecode), of all three upgrade commands.
    int recodeCount(uint8_t recode) const;
    std::optional<SetPoint> lastSetPoint() const { return m_lastSetPoint; }

private:
    std::optional<FrameSeen> countCopy(const ReceivedFrame &frame);
    void followReplyTiming(const FrameSeen &seen, SimResponse &response) const;
    SimResponse onUpgradeRequest(const ReceivedFrame &frame);
    SimResponse onUpgradeData(const ReceivedFrame &frame);
    SimResponse onUpgradeEnd(const ReceivedFrame &frame);
    SimResponse onParameterSet(const ReceivedFrame &frame);
    SimResponse onDataExchange(const ReceivedFrame &frame);
    uint32_t chunkCount() const;
    bool drawRefusal(double rate);

    uint8_t m_id;
    uint8_t m_type;
    bool m_receiving = false;
    uint32_t m_announcedSize = 0;
    uint32_t m_nextChunk = 0;
    QByteArray m_image;
    QByteArray m_storedImage;
    int m_storedCount = 0;
    std::optional<std::array<uint8_t, 16>> m_acceptedEndMd5; // of the transfer just accepted
    std::map<uint16_t, int> m_frameCounts;
    std::map<uint16_t, int> m_answerCounts;
    std::map<uint8_t, int> m_recodeCounts;
    int m_requestCopies = 0;
    std::map<uint32_t, int> m_chunkCopies;
    int m_endCopies = 0;
    std::optional<SetPoint> m_lastSetPoint;
    SeededDraws m_refusalDraws;
    // The motor's clock.
    QElapsedTimer m_clock;
    QElapsedTimer m_bootClock;
    int m_bootMs = 0;
};
