// Benchmark 4: verify plus decrypt of a 16 MiB type-1 encrypted firmware file, file to file, the
// way the upgrade does it (CryptographicFileMgr::decrypt), beside OpenSSL's command-line tool
// over the same bytes in the same iteration:
//
//   openssl md5 FILE.enc                                            (the digest verify computes)
//   openssl enc -d -aes-128-cbc -nopad -K KEY -iv 0 -in PAYLOAD ... (the payload, one CBC chain)
//
// The file restarts CBC every 256 bytes, so one chain over the whole payload is a lower bound of
// the work and only its first chunk decrypts to the image; that first chunk is checked, to be sure
// both sides use the same key. ratio = our time / OpenSSL's two processes together.

#include <chrono>
#include <memory>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "firmware/AesCipher.h"
#include "firmware/CryptographicFileMgr.h"
#include "firmware/EncFileFormat.h"

namespace {

constexpr qint64 kImageBytes = 16 * 1024 * 1024;

class EncFiles
{
public:
    EncFiles()
    {
        if (!m_dir.isValid())
            return;
        QByteArray image(kImageBytes, '\0');
        uint32_t state = 0xC0FFEEu;
        for (char &c : image) {
            state = state * 1664525u + 1013904223u;
            c = static_cast<char>(state >> 24);
        }
        m_image = image;
        QFile bin(imagePath());
        if (!bin.open(QIODevice::WriteOnly) || bin.write(image) != image.size())
            return;
        bin.close();
        CryptographicFileMgr mgr;
        if (!mgr.encrypt(imagePath(), 0, 0, 0, EncFileFormat::kTypeAes128Cbc))
            return;
        QFile enc(encPath());
        if (!enc.open(QIODevice::ReadOnly))
            return;
        const QByteArray file = enc.readAll();
        QFile payload(payloadPath());
        const QByteArray payloadBytes =
            file.mid(EncFileFormat::kHeaderLength, file.size() - EncFileFormat::kOverhead);
        if (!payload.open(QIODevice::WriteOnly) || payload.write(payloadBytes) != payloadBytes.size())
            return;
        m_ok = true;
    }

    bool ok() const { return m_ok; }
    const QByteArray &image() const { return m_image; }
    QString imagePath() const { return m_dir.filePath(QStringLiteral("image.bin")); }
    QString encPath() const { return imagePath() + QStringLiteral(".enc"); }
    QString payloadPath() const { return m_dir.filePath(QStringLiteral("payload.bin")); }
    QString outPath() const { return m_dir.filePath(QStringLiteral("out.bin")); }
    QString opensslOutPath() const { return m_dir.filePath(QStringLiteral("openssl-out.bin")); }

private:
    QTemporaryDir m_dir;
    QByteArray m_image;
    bool m_ok = false;
};

EncFiles &files()
{
    static EncFiles instance;
    return instance;
}

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a program to its end; the wall time, or a negative value when it failed.
double runTimed(const QStringList &command)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    const auto start = std::chrono::steady_clock::now();
    process.start(command.front(), command.mid(1));
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return -1.0;
    return seconds(start);
}

QString keyHex()
{
    const auto &key = AesCipher::builtInKey();
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(key.data()), static_cast<qsizetype>(key.size())).toHex());
}

void BM_EncDecrypt16MiB(benchmark::State &state)
{
    EncFiles &f = files();
    if (!f.ok()) {
        state.SkipWithError("cannot make the 16 MiB file");
        return;
    }
    const QStringList md5 = {QStringLiteral("openssl"), QStringLiteral("md5"), f.encPath()};
    const QStringList aes = {QStringLiteral("openssl"),
                             QStringLiteral("enc"),
                             QStringLiteral("-d"),
                             QStringLiteral("-aes-128-cbc"),
                             QStringLiteral("-nopad"),
                             QStringLiteral("-K"),
                             keyHex(),
                             QStringLiteral("-iv"),
                             QString(32, QLatin1Char('0')),
                             QStringLiteral("-in"),
                             f.payloadPath(),
                             QStringLiteral("-out"),
                             f.opensslOutPath()};
    CryptographicFileMgr mgr;
    double ours = 0.0;
    double opensslMd5 = 0.0;
    double opensslAes = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool decrypted = mgr.decrypt(f.encPath(), f.outPath());
        const double mine = seconds(start);
        const double digest = runTimed(md5);
        const double cipher = runTimed(aes);
        if (!decrypted || digest < 0 || cipher < 0) {
            state.SkipWithError(decrypted ? "openssl failed" : "decrypt failed");
            return;
        }
        state.SetIterationTime(mine);
        ours += mine;
        opensslMd5 += digest;
        opensslAes += cipher;
    }

    QFile out(f.outPath());
    QFile reference(f.opensslOutPath());
    if (!out.open(QIODevice::ReadOnly) || out.readAll() != f.image()) {
        state.SkipWithError("the decrypted image differs");
        return;
    }
    if (!reference.open(QIODevice::ReadOnly) ||
        reference.read(EncFileFormat::kChunkLength) != f.image().left(EncFileFormat::kChunkLength)) {
        state.SkipWithError("openssl used another key: its first chunk differs");
        return;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours * 1e3 / n;
    state.counters["openssl_md5_ms"] = opensslMd5 * 1e3 / n;
    state.counters["openssl_enc_ms"] = opensslAes * 1e3 / n;
    state.counters["ratio_to_openssl"] = ours / (opensslMd5 + opensslAes);
    state.SetBytesProcessed(static_cast<int64_t>(kImageBytes) * state.iterations());
}
BENCHMARK(BM_EncDecrypt16MiB)->UseManualTime()->Iterations(5)->Repetitions(5)->Unit(benchmark::kMillisecond);

} // namespace
