#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

// What happened to one controller of a station: the report's record, the summary table's row.
struct FlashRecord
{
    enum class Result
    {
        Pending,      // not finished yet
        Ok,           // the end frame was accepted (and the version was the one expected)
        Current,      // it reported the expected version already, so it was not flashed
        Refused,      // the controller refused the request, the end frame or a chunk too often
        NoAnswer,     // a frame stayed unanswered after its last resend
        WrongVersion, // its image was accepted, but it reported another version than expected
        PortLost,     // the line went away during this controller's upgrade and did not come back
        PortError,    // the port could not be opened
        NotTried,     // the line was lost or the station stopped before this controller's turn
        ImageError,   // the line's private copy of the image could not be made or read; nothing was sent
        Interrupted,  // a signal stopped the station during its upgrade: it holds part of an image
    };

    int planIndex = 0; // its place in the plan, which orders the report
    QString port;
    uint8_t id = 0;
    QString imagePath;
    QByteArray imageMd5; // of the bytes sent (an encrypted file's plain image), 16 bytes
    quint64 imageSize = 0;

    QDateTime start; // when its upgrade request went out (UTC); invalid if it never did
    double seconds = 0.0;
    quint64 bytes = 0; // acknowledged by the controller
    int resends = 0;
    int refusals = 0;
    int restarts = 0;   // starts over from chunk 0 after its port came back
    quint32 chunk = 0;  // the chunk it stood at when it ended: all accepted before it
    quint32 chunks = 0; // the image's chunks
    Result result = Result::Pending;
    QString reason;
    // The application version the controller reported before the station started on its line
    // and after it took its image; empty when it did not answer (or was not asked).
    std::optional<uint32_t> appBefore;
    std::optional<uint32_t> appAfter;
    // The CPU identifier it reported with its versions; empty when it did not answer.
    std::optional<std::array<uint8_t, 4>> cpuId;
    // Hands-free: which flash of this controller in the run this is (1, 2, ...); 0 where none
    // was begun (it was current, or not tried) and for a plan's controller, flashed once at most.
    int attempt = 0;

    // It runs the image: flashed now, or current already.
    bool ok() const { return result == Result::Ok || result == Result::Current; }
    double bytesPerSecond() const { return seconds > 0.0 ? static_cast<double>(bytes) / seconds : 0.0; }
    // The exit code of zoviz-cli this result stands for.
    int exitCode() const;

    // "ok", "current", "refused", "no-answer", "wrong-version", "port-lost", "port-error",
    // "not-tried", "image-error", "interrupted" ("pending" meanwhile).
    static QString resultName(Result result);
    // The same for people: "ok", "refused", "no answer", ...
    static QString resultText(Result result);
    // "2.3.0.1", or "-" for no answer.
    static QString versionText(const std::optional<uint32_t> &version);
    // "C0-DE-00-07", or "-" for none.
    static QString cpuIdText(const std::optional<std::array<uint8_t, 4>> &cpuId);

    QJsonObject toJson() const;
};
