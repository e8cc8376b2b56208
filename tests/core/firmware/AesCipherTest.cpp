/*
 * Tests AesCipher against published AES-128 vectors and against its rules of use. A subclass
 * reaches the constructor that takes a key, so each vector's own key can be used. Every use runs
 * selectKey, then prepareEncrypt or prepareDecrypt, then encryptCbc or decryptCbc on a buffer in
 * place. Further tests use the built-in key to check that selector bytes leave the key unchanged,
 * that misuse is refused without touching the buffer, and that encrypting then decrypting restores
 * the data.
 */
#include "firmware/AesCipher.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The production engine always holds the built-in key; published vectors need their own.
class KeyedCipher : public AesCipher
{
public:
    explicit KeyedCipher(const std::array<uint8_t, kKeyLength> &key) : AesCipher(key) {}
};

// Reads two hex digits per byte; a trailing odd digit is dropped, and std::stoi throws on a pair
// that is not hex.
std::vector<uint8_t> fromHex(const std::string &hex)
{
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::array<uint8_t, AesCipher::kKeyLength> keyFromHex(const std::string &hex)
{
    // Zero-filled, so fewer bytes than kKeyLength leave the tail zero; every vector here gives
    // exactly 16 bytes.
    std::array<uint8_t, AesCipher::kKeyLength> key{};
    const std::vector<uint8_t> bytes = fromHex(hex);
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

struct Vector
{
    const char *name;
    const char *key;
    const char *iv; // the published IV; the engine always starts at zero, see below
    const char *plain;
    const char *cipher;
};

// FIPS-197 appendix C.1 and NIST SP 800-38A F.1.1 (ECB) and F.2.1 (CBC), all AES-128.
const Vector kVectors[] = {
    {"Fips197C1", "000102030405060708090a0b0c0d0e0f", "00000000000000000000000000000000",
     "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"Sp80038aEcbBlock1", "2b7e151628aed2a6abf7158809cf4f3c", "00000000000000000000000000000000",
     "6bc1bee22e409f96e93d7e117393172a", "3ad77bb40d7a3660a89ecaf32466ef97"},
    {"Sp80038aCbc", "2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
     "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
};

// With a zero IV, feeding P1 XOR IV as the first block reproduces the published chain for any IV.
std::vector<uint8_t> plainForZeroIv(const Vector &v)
{
    std::vector<uint8_t> plain = fromHex(v.plain);
    const std::vector<uint8_t> iv = fromHex(v.iv);
    // Only the first block changes: CBC's first cipher block is E(P1 XOR IV), so feeding P1 XOR IV
    // with a zero IV gives the same block, and later blocks chain from the previous ciphertext
    // exactly as published.
    for (std::size_t i = 0; i < iv.size(); ++i)
        plain[i] ^= iv[i];
    return plain;
}

class AesVectorTest : public ::testing::TestWithParam<Vector>
{
};

TEST_P(AesVectorTest, EncryptGivesPublishedCiphertext)
{
    const Vector &v = GetParam();
    KeyedCipher cipher(keyFromHex(v.key));
    std::vector<uint8_t> buffer = plainForZeroIv(v);
    ASSERT_TRUE(cipher.selectKey(0, 0));
    ASSERT_TRUE(cipher.prepareEncrypt());
    ASSERT_TRUE(cipher.encryptCbc(buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, fromHex(v.cipher));
}

TEST_P(AesVectorTest, DecryptGivesPublishedPlaintext)
{
    const Vector &v = GetParam();
    KeyedCipher cipher(keyFromHex(v.key));
    std::vector<uint8_t> buffer = fromHex(v.cipher);
    // Non-zero selectors are used here, which SelectorsDoNotChangeTheKey shows give the same key
    // as 0,0.
    ASSERT_TRUE(cipher.selectKey(0x12, 0x34));
    ASSERT_TRUE(cipher.prepareDecrypt());
    ASSERT_TRUE(cipher.decryptCbc(buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, plainForZeroIv(v));
}

TEST_P(AesVectorTest, EveryCallRestartsFromTheZeroVector)
{
    const Vector &v = GetParam();
    KeyedCipher cipher(keyFromHex(v.key));
    ASSERT_TRUE(cipher.selectKey(0, 0));
    ASSERT_TRUE(cipher.prepareEncrypt());
    // Three calls on one prepared cipher must each give the published ciphertext, so no chaining
    // state carries over from one call to the next.
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        std::vector<uint8_t> buffer = plainForZeroIv(v);
        ASSERT_TRUE(cipher.encryptCbc(buffer.data(), buffer.size()));
        EXPECT_EQ(buffer, fromHex(v.cipher));
    }
}

// Each instance is named after the vector's name field, so a failure shows which vector broke.
INSTANTIATE_TEST_SUITE_P(PublishedVectors, AesVectorTest, ::testing::ValuesIn(kVectors),
                         [](const ::testing::TestParamInfo<Vector> &info) {
                             return std::string(info.param.name);
                         });

TEST(AesCipherTest, BuiltInKeyIsNotAllZero)
{
    const auto &key = AesCipher::builtInKey();
    EXPECT_TRUE(std::any_of(key.begin(), key.end(), [](uint8_t b) { return b != 0; }));
}

TEST(AesCipherTest, SelectorsDoNotChangeTheKey)
{
    // The reference is made with selectors 0,0; each other selector pair must produce the same 32
    // bytes.
    std::vector<uint8_t> reference(32, 0xA5);
    {
        AesCipher cipher;
        ASSERT_TRUE(cipher.selectKey(0, 0));
        ASSERT_TRUE(cipher.prepareEncrypt());
        ASSERT_TRUE(cipher.encryptCbc(reference.data(), reference.size()));
    }
    const uint8_t selectors[][2] = {{0xFF, 0xFF}, {1, 2}, {0x80, 0}};
    for (const auto &sel : selectors) {
        SCOPED_TRACE(testing::Message() << int(sel[0]) << "," << int(sel[1]));
        AesCipher cipher;
        std::vector<uint8_t> buffer(32, 0xA5);
        ASSERT_TRUE(cipher.selectKey(sel[0], sel[1]));
        ASSERT_TRUE(cipher.prepareEncrypt());
        ASSERT_TRUE(cipher.encryptCbc(buffer.data(), buffer.size()));
        EXPECT_EQ(buffer, reference);
    }
}

TEST(AesCipherTest, RefusesMisuseAndLeavesTheBufferAlone)
{
    const std::vector<uint8_t> original(48, 0x5C);
    struct Case
    {
        const char *name;
        bool select;
        int prepare; // 0 none, 1 encrypt, 2 decrypt
        bool encrypt;
        std::size_t length;
    };
    // Each case breaks exactly one precondition: a key must be selected, the matching prepare call
    // made, and the length a multiple of 16.
    const Case cases[] = {
        {"no key selected", false, 1, true, 16},
        {"not prepared", true, 0, true, 16},
        {"decrypt after prepareEncrypt", true, 1, false, 16},
        {"encrypt after prepareDecrypt", true, 2, true, 16},
        {"length not a multiple of 16", true, 1, true, 17},
        {"length of one byte short", true, 2, false, 47},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AesCipher cipher;
        if (c.select) {
            ASSERT_TRUE(cipher.selectKey(0, 0));
        }
        if (c.prepare == 1)
            cipher.prepareEncrypt();
        if (c.prepare == 2)
            cipher.prepareDecrypt();
        std::vector<uint8_t> buffer = original;
        const bool ok = c.encrypt ? cipher.encryptCbc(buffer.data(), c.length)
                                  : cipher.decryptCbc(buffer.data(), c.length);
        EXPECT_FALSE(ok);
        // A refused call must not change any part of the buffer.
        EXPECT_EQ(buffer, original);
    }
}

TEST(AesCipherTest, EncryptThenDecryptRestoresEveryLength)
{
    // Length 0 counts as a multiple of 16 and must succeed; the inequality check is skipped for it
    // because two empty buffers are always equal.
    for (std::size_t length : {0u, 16u, 32u, 256u, 4096u}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> plain(length);
        for (std::size_t i = 0; i < length; ++i)
            plain[i] = static_cast<uint8_t>(i * 7 + 3);
        std::vector<uint8_t> buffer = plain;
        AesCipher cipher;
        ASSERT_TRUE(cipher.selectKey(0, 0));
        ASSERT_TRUE(cipher.prepareEncrypt());
        ASSERT_TRUE(cipher.encryptCbc(buffer.data(), buffer.size()));
        if (length > 0) {
            EXPECT_NE(buffer, plain);
        }
        // selectKey is called again before prepareDecrypt, in the same order as for encrypting.
        ASSERT_TRUE(cipher.selectKey(0, 0));
        ASSERT_TRUE(cipher.prepareDecrypt());
        ASSERT_TRUE(cipher.decryptCbc(buffer.data(), buffer.size()));
        EXPECT_EQ(buffer, plain);
    }
}

} // namespace
