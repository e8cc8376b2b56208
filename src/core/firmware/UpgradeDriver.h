#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <QObject>
#include <QString>
#include <QTimer>

#include "link/LineOperation.h"

class PrivateImage;
class SerialCommunication;

// The one upgrade engine: it drives the firmware upgrade of one controller over a receive
// channel's port, for the window, the command-line tool and the tests alike. The exchange is
// strict stop-and-wait, and nothing in it waits for good: every frame has a reply deadline and
// a bounded number of resends.
//
//   PC                                  controller
//   UPGRADE_REQUEST (size) ----------->             no answer in time: sent again
//                          <----------- ack         refused: the upgrade fails
//   UPGRADE_DATA chunk n   ----------->             no answer in time: sent again
//                          <----------- ack         refused: sent again, within the same bound
//   UPGRADE_END (MD5)      ----------->             no answer in time: sent again
//                          <----------- ack         accepted: success; refused: failure
//
// An acknowledgement carries no chunk index, so answers are matched by order: one frame is
// outstanding at a time, and each send of it may bring one answer. After a frame was sent again,
// the first answer decides; the next chunk waits until the other sends are answered too (or their
// deadline passes), so that a late answer to the old chunk is never taken for the new one.
// Answers are taken by the one rule of answers (RequestTarget): the command code of the frame
// outstanding, from the controller being upgraded. One that nothing waits for, or that another
// controller sent, is noted in the log and dropped.
//
// When the channel's port is lost, the transfer waits for restart() (the port came back) for a
// bounded time, and then starts over from chunk 0 with a new request. The image is a private
// copy made before the start, never a file someone else may change meanwhile: what is hashed is
// what is sent, also after a restart. Everything runs on the caller's event loop.
class UpgradeDriver : public LineOperation
{
    Q_OBJECT

public:
    enum class Result
    {
        None,      // nothing finished yet
        Succeeded, // the end frame was accepted
        Refused,   // the device refused the request or the end frame, or a chunk too often
        NoAnswer,  // a frame stayed unanswered after its last resend
        PortLost,  // the port went away and did not come back in time
        Aborted,   // stopped from outside
    };
    // The frame a transfer stands at; after a failure, the one that failed.
    enum class Step
    {
        None,
        Request,
        Data,
        End,
    };

    static constexpr int kDefaultReplyTimeoutMs = 2000;
    static constexpr int kDefaultMaxResends = 5;
    // How long a front door waits for a lost port to come back before the upgrade fails: long
    // enough to plug a knocked-out cable back in.
    static constexpr int kDefaultPortReturnTimeoutMs = 30000;

    // With a request sender of its own.
    explicit UpgradeDriver(QObject *parent = nullptr);
    // With the front door's sender, which then holds the upgrade state (chunk index, image file,
    // digest) and counts the bytes of the upgrade with all others it sends.
    explicit UpgradeDriver(SerialCommunication &sender, QObject *parent = nullptr);
    ~UpgradeDriver() override;

    // How long each frame waits for its answer, and how often one frame may be sent again
    // (after a missing answer or a refused chunk) before the upgrade fails.
    void setReplyTimeout(int milliseconds);
    int replyTimeout() const { return m_replyTimeoutMs; }
    void setMaxResends(int count);
    int maxResends() const { return m_maxResends; }
    // How long a transfer whose port was lost waits for restart(); 0: it fails at once.
    void setPortReturnTimeout(int milliseconds);
    int portReturnTimeout() const { return m_portReturnTimeoutMs; }

    // The image to send: a private copy made by the image loader, or bytes copied into one.
    // False with a reason, keeping the image it had, while a transfer runs or when the image is
    // too large for the 32-bit size field.
    bool setImage(std::unique_ptr<PrivateImage> image, QString *error = nullptr);
    bool setImage(const QByteArray &image, QString *error = nullptr);
    // Lets go of the image (not while a transfer runs).
    void releaseImage();
    bool hasImage() const { return m_image != nullptr; }
    quint32 imageSize() const { return m_imageSize; }
    // Chunk frames one transfer takes: at least one, an empty image travels as one of zeros.
    quint32 chunkCount() const;
    std::array<uint8_t, 16> imageMd5() const;

    // Starts the upgrade of device (9, receiverId). False, with nothing sent, when no image is
    // set, no channel with an open port is there or a transfer runs. The outcome comes as
    // finished().
    bool start(uint8_t receiverId);
    // The port came back: the running transfer starts over from chunk 0 with a new request.
    // Does nothing unless a transfer runs.
    void restart();
    // Stops a running transfer; finished(false, reason) follows at once with Result::Aborted.
    void abort(const QString &reason);
    // Stops a running transfer without a finished signal: a new start replaces it.
    void cancel();

    bool isRunning() const { return m_step != Step::None; }
    bool isWaitingForPort() const { return m_returnTimer.isActive(); }
    Result result() const { return m_result; }
    Step step() const { return m_step != Step::None ? m_step : m_lastStep; }
    QString reason() const { return m_reason; }
    // The device of the current or last transfer.
    uint8_t receiverId() const { return m_receiverId; }
    quint32 chunksAcknowledged() const { return m_acknowledged; }
    quint64 bytesAcknowledged() const;
    // Frames sent again in the current or last transfer, and refusals of chunks in it.
    int resendCount() const { return m_resends; }
    int refusalCount() const { return m_totalRefusals; }
    // Times the current or last transfer started over from chunk 0 after its port came back.
    int restartCount() const { return m_restarts; }
    // The frame the transfer stands at, or stood at when it ended: "the upgrade request",
    // "chunk 12", "the end frame".
    QString frameName() const;

signals:
    // The image is open and hashed, and the upgrade request goes out next: what a front door
    // says of a start it says here, never before the image could be opened.
    void starting(uint8_t receiverId, quint32 imageSize, quint32 chunkCount);
    // The device accepted the upgrade request; the chunks follow.
    void requestAccepted();
    // Every send of a chunk frame, first or again.
    void chunkSent(quint32 chunkIndex);
    // After every accepted chunk.
    void progress(quint32 chunksAcknowledged, quint32 chunkCount, quint64 bytesAcknowledged,
                  quint64 imageBytes);
    // The device refused a chunk; it goes again while the bound allows.
    void chunkRefused(quint32 chunkIndex);
    // Once per start: ok, or false with the reason ("no answer to chunk 12 after 5 resends" ...).
    void finished(bool ok, const QString &reason);

private:
    void setUp();
    // Hands an acknowledgement of the controller being upgraded to its handler.
    void onAck(const ReceivedFrame &frame, void (UpgradeDriver::*handler)(const uint8_t *));
    void onRequestAck(const uint8_t *payload);
    void onDataAck(const uint8_t *payload);
    void onEndAck(const uint8_t *payload);
    void onReplyTimeout();
    void onPortLost() override;
    void onPortReturnTimeout();
    // An acknowledgement nothing waits for: a late answer to a frame from before a restart,
    // or one from another exchange. Acting on it would skip or repeat a chunk.
    bool awaits(Step step, const char *what) const;

    // Sends the frame of a step for the first time, or again.
    void sendFirst(Step step);
    void sendAgain();
    void sendCurrent();
    // Moves past an accepted chunk: the next chunk, or the end frame.
    void advanceFromChunk();
    // Resends within the bound, or fails with the reason for the last problem.
    void retryOrFail(bool refused);
    // Stops timers and closes the image file; finish() also records the outcome and tells it.
    void endTransfer();
    void finish(Result result, const QString &reason);

    QTimer m_replyTimer;
    QTimer m_returnTimer;
    std::unique_ptr<PrivateImage> m_image;
    quint32 m_imageSize = 0;

    int m_replyTimeoutMs = kDefaultReplyTimeoutMs;
    int m_maxResends = kDefaultMaxResends;
    int m_portReturnTimeoutMs = 0;

    // Fixed at the start: the sender's receiver ID may change meanwhile (the window's spin box)
    // without sending the rest of the image to another device.
    uint8_t m_receiverId = 0;
    Step m_step = Step::None;
    Step m_lastStep = Step::None;
    Result m_result = Result::None;
    QString m_reason;
    quint32 m_acknowledged = 0;
    // The outstanding frame: how often it was sent, how many of those sends are unanswered,
    // how often it was refused, and whether an answer accepted it already.
    int m_sends = 0;
    int m_unanswered = 0;
    int m_refusals = 0;
    bool m_accepted = false;
    bool m_refusedSinceSend = false;
    int m_resends = 0;
    int m_restarts = 0;
    int m_totalRefusals = 0;
};
