/*
 * Checks EncFileFormat on in-memory bytes: build turns an image into a file, payloadLength
 * predicts its payload size, decodePayload streams the plain image through a sink callback, and
 * imageMatches compares a plain length and digest with a header. The helpers built and decoded
 * wrap build and decodePayload with a fresh AesCipher each, and libraryDecryptChunk decrypts
 * through OpenSSL alone to cross-check the cipher. Hand-made files from EncTestFiles::sealedFile
 * carry a valid header CRC and file MD5 whatever their fields say, so the tests reach the size and
 * type handling behind those checks.
 */
#include "firmware/EncFileFormat.h"

#include <cstdint>
#include <limits>

#include <QByteArray>
#include <QCryptographicHash>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "firmware/AesCipher.h"
#include "EncTestFiles.h"
#include "protocol/ByteOrder.h"
#include "protocol/Crc.h"

using EncTestFiles::patternImage;
using EncTestFiles::sealedFile;

namespace {

const uint8_t *constBytes(const QByteArray &a)
{
    return reinterpret_cast<const uint8_t *>(a.constData());
}

// Records a failed build as a test failure but still returns, leaving the caller's comparisons to
// run.
QByteArray built(const QByteArray &image, uint8_t type, uint32_t time = 0, uint32_t caller = 0,
                 uint8_t sel1 = 0, uint8_t sel2 = 0)
{
    AesCipher cipher;
    QByteArray file;
    EXPECT_TRUE(EncFileFormat::build(cipher, image, time, caller, sel1, sel2, type, &file));
    return file;
}

QByteArray decoded(const QByteArray &file, bool *ok = nullptr)
{
    AesCipher cipher;
    QByteArray plain;
    // The sink gets each piece of plain output with its length and returns true to ask for more;
    // returning false is tested further down.
    const bool result = EncFileFormat::decodePayload(cipher, file, [&plain](const char *data, qint64 length) {
        plain.append(data, static_cast<qsizetype>(length));
        return true;
    });
    if (ok != nullptr)
        *ok = result;
    return plain;
}

// AES-128-CBC of one chunk straight through the library with a zero IV, independent of AesCipher.
QByteArray libraryDecryptChunk(const QByteArray &chunk)
{
    // Each 256-byte chunk starts from a zero IV with the built-in key, and padding is off because
    // chunks are whole 16-byte blocks.
    const uint8_t zeroIv[16] = {};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    QByteArray out(chunk.size() + 16, '\0');
    int length = 0;
    int tail = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, AesCipher::builtInKey().data(), zeroIv);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, reinterpret_cast<uint8_t *>(out.data()), &length, constBytes(chunk),
                      static_cast<int>(chunk.size()));
    EVP_DecryptFinal_ex(ctx, reinterpret_cast<uint8_t *>(out.data()) + length, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(length + tail);
    return out;
}

TEST(EncFileFormatTest, TypeZeroFileOfAbcIsByteForByteTheDocumentedOne)
{
    const QByteArray expected = EncTestFiles::abcFile();
    // 34 header bytes, 3 image bytes and a 16-byte file digest.
    ASSERT_EQ(expected.size(), 53);
    EXPECT_EQ(built("abc", 0).toHex(' ').toStdString(), expected.toHex(' ').toStdString());
}

TEST(EncFileFormatTest, FileLengthFollowsThePaddingRule)
{
    struct Case
    {
        int image;
        uint8_t type;
        int file;
    };
    // Type 1 pads to 256-byte chunks: 1, 255 and 256 all give 256 and 306 in total, 257 and 512
    // give 512 and 562; type 0 adds only the fixed 50, so 3 gives 53.
    const Case cases[] = {{0, 1, 50},    {1, 1, 306}, {255, 1, 306}, {256, 1, 306}, {257, 1, 562},
                          {512, 1, 562}, {0, 0, 50},  {1, 0, 51},    {257, 0, 307}, {3, 0, 53}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "image " << c.image << " type " << int(c.type));
        EXPECT_EQ(built(patternImage(c.image), c.type).size(), c.file);
        EXPECT_EQ(EncFileFormat::payloadLength(c.image, c.type), c.file - 50);
    }
}

TEST(EncFileFormatTest, UnsupportedTypesAndSizesAreRefusedWithoutTouchingTheOutput)
{
    const uint8_t badTypes[] = {2, 3, 0x7F, 0xFF};
    for (uint8_t type : badTypes) {
        SCOPED_TRACE(int(type));
        AesCipher cipher;
        QByteArray file("untouched");
        EXPECT_FALSE(EncFileFormat::build(cipher, "abc", 0, 0, 0, 0, type, &file));
        // A refused build leaves the output array as it was.
        EXPECT_EQ(file, QByteArray("untouched"));
        EXPECT_EQ(EncFileFormat::payloadLength(3, type), -1);
    }
    EXPECT_EQ(EncFileFormat::payloadLength(-1, 0), -1);
    // 2147483648 bytes is one past what the signed 32-bit size field holds, so it is refused even
    // for type 1.
    EXPECT_EQ(EncFileFormat::payloadLength(qint64(std::numeric_limits<int32_t>::max()) + 1, 1), -1);
    AesCipher cipher;
    EXPECT_FALSE(EncFileFormat::build(cipher, "abc", 0, 0, 0, 0, 1, nullptr));
}

TEST(EncFileFormatTest, HeaderFieldsAndDigestsAreWhereTheLayoutPutsThem)
{
    const QByteArray image = patternImage(300);
    for (uint8_t type : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(type));
        // Every field gets a distinct value so a swapped field cannot pass.
        const QByteArray file = built(image, type, 0x5F5E0FF1u, 0xA1B2C3D4u, 0x11, 0x22);
        const uint8_t *p = constBytes(file);
        EXPECT_EQ(p[0], 0x11);
        EXPECT_EQ(p[1], 0x22);
        EXPECT_EQ(ByteOrder::getU32(p + 2), 0xA1B2C3D4u);
        EXPECT_EQ(p[6], type);
        EXPECT_EQ(ByteOrder::getU32(p + 7), 300u);
        EXPECT_EQ(ByteOrder::getU32(p + 11), 0x5F5E0FF1u);
        EXPECT_EQ(p[15], 4);
        EXPECT_EQ(file.mid(16, 16), QCryptographicHash::hash(image, QCryptographicHash::Md5));
        // The 34-byte header ends in its own CRC16, so verifying the whole span must succeed.
        EXPECT_TRUE(crc16Verify(p, 34));
        // The last 16 bytes are the MD5 of everything before them, header and payload.
        EXPECT_EQ(file.right(16), QCryptographicHash::hash(file.chopped(16), QCryptographicHash::Md5));
        EXPECT_EQ(EncFileFormat::encryptionType(file), type);
        EXPECT_EQ(EncFileFormat::imageSize(file), 300);
    }
}

TEST(EncFileFormatTest, TypeOneChunksAreAesCbcFromAZeroVectorEach)
{
    // Image bytes, then zero fill to 768: each chunk must decrypt on its own with the library.
    const QByteArray image = patternImage(600, 7);
    const QByteArray file = built(image, 1);
    ASSERT_EQ(file.size(), 768 + 50);
    QByteArray padded = image;
    // 600 bytes round up to 768, so the last chunk ends in 168 zero bytes of fill.
    padded.append(QByteArray(168, '\0'));
    for (int chunk = 0; chunk < 3; ++chunk) {
        SCOPED_TRACE(chunk);
        const QByteArray cipherText = file.mid(34 + chunk * 256, 256);
        EXPECT_NE(cipherText, padded.mid(chunk * 256, 256));
        // Chunk n sits at 34 + n * 256 and decrypts on its own, showing nothing chains from one
        // chunk into the next.
        EXPECT_EQ(libraryDecryptChunk(cipherText), padded.mid(chunk * 256, 256));
    }
}

TEST(EncFileFormatTest, IdenticalChunksGiveIdenticalCiphertext)
{
    const QByteArray chunk = patternImage(256, 3);
    const QByteArray file = built(chunk + chunk + patternImage(256, 4), 1);
    // With a zero IV per chunk, equal plain chunks give equal cipher chunks; the third, different
    // chunk must differ.
    EXPECT_EQ(file.mid(34, 256), file.mid(34 + 256, 256));
    EXPECT_NE(file.mid(34, 256), chunk);
    EXPECT_NE(file.mid(34 + 512, 256), file.mid(34, 256));
}

TEST(EncFileFormatTest, DecodeGivesTheImageBackForEveryTypeAndSize)
{
    for (uint8_t type : {uint8_t(0), uint8_t(1)}) {
        // Sizes around the 256-byte chunk edge, plus 70000 for many chunks.
        for (int size : {0, 1, 255, 256, 257, 300, 70000}) {
            SCOPED_TRACE(testing::Message() << "type " << int(type) << " size " << size);
            const QByteArray image = patternImage(size, static_cast<uint32_t>(size));
            bool ok = false;
            EXPECT_EQ(decoded(built(image, type), &ok), image);
            EXPECT_TRUE(ok);
        }
    }
}

// Files whose size field disagrees with their payload: only bytes the payload holds come out.
struct BoundCase
{
    const char *name;
    uint8_t type;
    int32_t sizeField;
    int payload;
    int expected; // length of the payload prefix that must come out
};

class DecodeBoundTest : public ::testing::TestWithParam<BoundCase>
{
};

TEST_P(DecodeBoundTest, OutputIsThePayloadPrefixTheSizeFieldAllows)
{
    const BoundCase &c = GetParam();
    const QByteArray payload = patternImage(c.payload, 99);
    const QByteArray file = sealedFile(c.type, c.sizeField, payload);
    bool ok = false;
    EXPECT_EQ(decoded(file, &ok), payload.left(c.expected));
    EXPECT_TRUE(ok);
    EXPECT_EQ(EncFileFormat::plainLength(file), c.expected);
}

// Read across the rows: any type but 1 comes out as stored, cut at the size field when that is
// smaller; a negative size gives nothing, and a size past the payload stops at its end, so 1000
// over a 300-byte payload gives 300.
const BoundCase kBoundCases[] = {
    {"Type2SizeFive", 2, 5, 8, 5},
    {"Type2SizeEqualsPayload", 2, 600, 600, 600},
    {"Type2SizeSpansChunks", 2, 513, 600, 513},
    {"Type0SizeBeyondPayload", 0, 100, 8, 8},
    {"Type0SizeBeyondShortLastChunk", 0, 1000, 300, 300},
    {"Type0SizeMaximum", 0, std::numeric_limits<int32_t>::max(), 20, 20},
    {"Type0SizeMinusOne", 0, -1, 300, 0},
    {"Type0SizeMinimum", 0, std::numeric_limits<int32_t>::min(), 300, 0},
    {"Type255SizeZero", 0xFF, 0, 300, 0},
    {"EmptyPayloadLargeSize", 2, 4096, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(SizeField, DecodeBoundTest, ::testing::ValuesIn(kBoundCases),
                         [](const ::testing::TestParamInfo<BoundCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(EncFileFormatTest, TypeOneSizeBeyondPayloadStopsAtThePayload)
{
    const QByteArray image = patternImage(300, 5);
    QByteArray file = built(image, 1);
    // Raises the size field to 100000; resealed then fixes the CRC and file MD5 so only the size
    // disagrees.
    ByteOrder::putU32(EncTestFiles::bytes(file) + 7, 100000);
    const QByteArray plain = decoded(EncTestFiles::resealed(file));
    // Type 1 output stops at the 512-byte payload, zero fill included: 300 image bytes, then 212
    // zeros.
    ASSERT_EQ(plain.size(), 512);
    EXPECT_EQ(plain.left(300), image);
    EXPECT_EQ(plain.mid(300), QByteArray(212, '\0'));
}

TEST(EncFileFormatTest, TypeOneNegativeSizeGivesNothing)
{
    QByteArray file = built(patternImage(300), 1);
    // 0xFFFFFF00 read as signed 32 bits is -256.
    ByteOrder::putU32(EncTestFiles::bytes(file) + 7, 0xFFFFFF00u);
    bool ok = false;
    EXPECT_TRUE(decoded(EncTestFiles::resealed(file), &ok).isEmpty());
    // A negative size is not an error for decode; it just yields nothing.
    EXPECT_TRUE(ok);
}

TEST(EncFileFormatTest, DecodeRefusesShortFilesAndStopsWhenTheSinkRefuses)
{
    AesCipher cipher;
    int calls = 0;
    const auto refuse = [&calls](const char *, qint64) {
        ++calls;
        return false;
    };
    EXPECT_FALSE(EncFileFormat::decodePayload(cipher, QByteArray(49, '\0'), refuse));
    // 49 bytes is below the fixed 50, so the file is refused before the sink is called.
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(EncFileFormat::decodePayload(cipher, built(patternImage(1000), 1), refuse));
    // 1000 bytes span four chunks, but the first refusal ends decoding after one call.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(EncFileFormat::decodePayload(cipher, built("abc", 0), EncFileFormat::ChunkSink()));
}

TEST(EncFileFormatTest, ImageMatchesOnlyTheWholeImageItsHeaderDescribes)
{
    const QByteArray image = patternImage(700, 4);
    const QByteArray md5 = QCryptographicHash::hash(image, QCryptographicHash::Md5);
    const QByteArray file = built(image, EncFileFormat::kTypeAes128Cbc);
    QByteArray otherDigest = file;
    otherDigest[EncFileFormat::kImageMd5Offset + 15] ^= 0x01;
    // An empty image whose digest is the header's, but whose size field says more.
    const QByteArray emptyDigest = QCryptographicHash::hash(QByteArray(), QCryptographicHash::Md5);
    QByteArray sizeBeyondPayload = sealedFile(0, 100, QByteArray());
    sizeBeyondPayload.replace(EncFileFormat::kImageMd5Offset, EncFileFormat::kDigestLength, emptyDigest);
    // The header holds the empty payload's digest but its size field claims 100 bytes; seal
    // recomputes the checks so only that mismatch remains.
    ASSERT_TRUE(EncFileFormat::seal(&sizeBeyondPayload));

    const struct
    {
        const char *name;
        QByteArray file;
        qint64 plainLength;
        QByteArray plainMd5;
        bool matches;
    } cases[] = {
        {"the image itself", file, image.size(), md5, true},
        {"the decoded image", file, decoded(file).size(),
         QCryptographicHash::hash(decoded(file), QCryptographicHash::Md5), true},
        {"one byte short", file, image.size() - 1, md5, false},
        {"another digest in the header", otherDigest, image.size(), md5, false},
        {"another image", file, image.size(),
         QCryptographicHash::hash(patternImage(700, 5), QCryptographicHash::Md5), false},
        {"an empty image of the empty file", built(QByteArray(), 1), 0, emptyDigest, true},
        {"a shorter image than the size field says", sizeBeyondPayload, 0, emptyDigest, false},
        {"a header cut short", file.left(EncFileFormat::kImageMd5Offset + 4), image.size(), md5, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncFileFormat::imageMatches(c.file, c.plainLength, c.plainMd5), c.matches);
    }
}

} // namespace
