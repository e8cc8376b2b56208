#include "firmware/AesCipher.h"

#include <cstring>
#include <limits>
#include <vector>

#include <openssl/evp.h>

namespace {

// Files made by one build can only be read by a build holding the same key, so this value is
// part of the file format as far as the devices in the field are concerned: never change it.
constexpr std::array<uint8_t, AesCipher::kKeyLength> kBuiltInKey = {
    0x3A, 0x91, 0x5C, 0xE2, 0x07, 0xB4, 0x6D, 0x18, 0xF3, 0x42, 0x9E, 0x25, 0xC8, 0x7B, 0x0D, 0x66};

constexpr uint8_t kZeroIv[AesCipher::kBlockLength] = {};

} // namespace

struct AesCipher::Context
{
    EVP_CIPHER_CTX *ctx = nullptr;
    std::array<uint8_t, kKeyLength> key{};
    bool keySelected = false;
    Direction prepared = Direction::None;
    // Where a run's output goes before it is copied back, kept between runs: a file is decrypted
    // a 256-byte chunk at a time, and a new buffer for each would cost more than the cipher.
    std::vector<uint8_t> out;
};

AesCipher::AesCipher() : AesCipher(kBuiltInKey) {}

AesCipher::AesCipher(const std::array<uint8_t, kKeyLength> &key) : m_context(new Context)
{
    m_context->key = key;
    m_context->ctx = EVP_CIPHER_CTX_new();
}

AesCipher::~AesCipher()
{
    EVP_CIPHER_CTX_free(m_context->ctx);
    delete m_context;
}

const std::array<uint8_t, AesCipher::kKeyLength> &AesCipher::builtInKey()
{
    return kBuiltInKey;
}

bool AesCipher::selectKey(uint8_t selector1, uint8_t selector2)
{
    // Every selector pair maps to the one key; the bytes exist in the file format only.
    (void)selector1;
    (void)selector2;
    m_context->keySelected = true;
    m_context->prepared = Direction::None;
    return true;
}

bool AesCipher::prepareEncrypt()
{
    return prepare(Direction::Encrypt);
}

bool AesCipher::prepareDecrypt()
{
    return prepare(Direction::Decrypt);
}

bool AesCipher::prepare(Direction direction)
{
    m_context->prepared = Direction::None;
    if (m_context->ctx == nullptr || !m_context->keySelected)
        return false;
    const int enc = direction == Direction::Encrypt ? 1 : 0;
    if (EVP_CipherInit_ex(m_context->ctx, EVP_aes_128_cbc(), nullptr, m_context->key.data(), kZeroIv, enc) !=
        1)
        return false;
    // The format pads with zeros itself; the library must neither add nor strip anything.
    if (EVP_CIPHER_CTX_set_padding(m_context->ctx, 0) != 1)
        return false;
    m_context->prepared = direction;
    return true;
}

bool AesCipher::encryptCbc(uint8_t *buffer, std::size_t length)
{
    return runCbc(Direction::Encrypt, buffer, length);
}

bool AesCipher::decryptCbc(uint8_t *buffer, std::size_t length)
{
    return runCbc(Direction::Decrypt, buffer, length);
}

bool AesCipher::runCbc(Direction direction, uint8_t *buffer, std::size_t length)
{
    if (m_context->prepared != direction || length % kBlockLength != 0)
        return false;
    if (length == 0)
        return true;
    if (buffer == nullptr || length > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;

    // Re-initialising with only an IV keeps the key schedule and restarts the chain at zero.
    const int enc = direction == Direction::Encrypt ? 1 : 0;
    if (EVP_CipherInit_ex(m_context->ctx, nullptr, nullptr, nullptr, kZeroIv, enc) != 1)
        return false;

    // Work on a copy so a library failure halfway leaves the caller's bytes as they were. A small
    // run's copy is the one kept; a large one's is made for it and goes with it.
    constexpr std::size_t kKeptLength = 4096;
    std::vector<uint8_t> own;
    std::vector<uint8_t> &out = length <= kKeptLength ? m_context->out : own;
    if (out.size() < length + kBlockLength)
        out.resize(length + kBlockLength);
    int produced = 0;
    if (EVP_CipherUpdate(m_context->ctx, out.data(), &produced, buffer, static_cast<int>(length)) != 1)
        return false;
    int tail = 0;
    if (EVP_CipherFinal_ex(m_context->ctx, out.data() + produced, &tail) != 1)
        return false;
    if (static_cast<std::size_t>(produced) + static_cast<std::size_t>(tail) != length)
        return false;
    std::memcpy(buffer, out.data(), length);
    return true;
}
