// CryptographicFileMgr on arbitrary files. Each input is taken three ways:
//   1. as it is, through verify, the in-memory decrypt and decrypt from a file on disk;
//   2. with its header CRC16 and trailing MD5 made to hold, so that the payload walk with any
//      image size and encryption type is reached too (random bytes almost never pass verify);
//   3. as a plain image, wrapped by the file writer in either encryption type, which must verify
//      and decrypt back to exactly that image.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include "FuzzCheck.h"
#include "firmware/AesCipher.h"
#include "firmware/CryptographicFileMgr.h"
#include "firmware/EncFileFormat.h"

namespace {

QString scratchPath(const char *name)
{
    return QDir::temp().filePath(
        QStringLiteral("zoviz-fuzz-%1-%2").arg(QCoreApplication::applicationPid()).arg(name));
}

struct Scratch
{
    QString enc = scratchPath("in.enc");
    QString plain = scratchPath("out.bin");

    ~Scratch()
    {
        QFile::remove(enc);
        QFile::remove(plain);
    }
};

Scratch &scratch()
{
    static Scratch paths;
    return paths;
}

CryptographicFileMgr &manager()
{
    static CryptographicFileMgr mgr;
    return mgr;
}

// Upper bound of what a file may decrypt to: never more than its size field, and never more than
// its payload's chunks hold.
qint64 plainBound(const QByteArray &file)
{
    const qint64 payload = file.size() - EncFileFormat::kOverhead;
    const qint64 chunks = (payload + EncFileFormat::kChunkLength - 1) / EncFileFormat::kChunkLength;
    const qint64 size = EncFileFormat::imageSize(file);
    return size < 0 ? 0 : std::min<qint64>(size, chunks * EncFileFormat::kChunkLength);
}

void checkFile(const QByteArray &file, bool viaDisk)
{
    CryptographicFileMgr &mgr = manager();
    const bool valid = mgr.verify(file);

    QByteArray image("untouched");
    const bool decoded = mgr.decryptToMemory(file, &image);
    FUZZ_CHECK(decoded == valid);
    if (!decoded)
        FUZZ_CHECK(image == "untouched");
    else
        FUZZ_CHECK(image.size() <= plainBound(file));

    if (!viaDisk)
        return;
    QFile input(scratch().enc);
    FUZZ_CHECK(input.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(input.write(file) == file.size());
    input.close();
    QFile::remove(scratch().plain);
    const bool written = mgr.decrypt(scratch().enc, scratch().plain);
    FUZZ_CHECK(written == valid);
    if (!written) {
        // A file that fails its checks leaves no output behind.
        FUZZ_CHECK(!QFile::exists(scratch().plain));
        return;
    }
    QFile output(scratch().plain);
    FUZZ_CHECK(output.open(QIODevice::ReadOnly));
    FUZZ_CHECK(output.readAll() == image);
}

// The input with a header CRC16 and a trailing MD5 that hold.
QByteArray repaired(const uint8_t *data, std::size_t size)
{
    QByteArray file(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    EncFileFormat::seal(&file);
    return file;
}

void roundTrip(const uint8_t *data, std::size_t size)
{
    static AesCipher cipher;
    const QByteArray image(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const uint8_t type : {EncFileFormat::kTypePlain, EncFileFormat::kTypeAes128Cbc}) {
        QByteArray file;
        FUZZ_CHECK(EncFileFormat::build(cipher, image, 0x5F5E1000u, 7, 1, 2, type, &file));
        FUZZ_CHECK(file.size() ==
                   EncFileFormat::payloadLength(image.size(), type) + EncFileFormat::kOverhead);
        QByteArray back;
        FUZZ_CHECK(manager().decryptToMemory(file, &back));
        FUZZ_CHECK(back == image);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    // Files of the size of real firmware are the benchmarks' business; keep each run quick.
    if (size > 64 * 1024)
        return 0;
    const QByteArray file(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    checkFile(file, true);
    const QByteArray fixed = repaired(data, size);
    if (fixed != file)
        checkFile(fixed, true);
    roundTrip(data, size);
    return 0;
}
