#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// AES-128 in CBC mode for the encrypted firmware file, over OpenSSL's EVP interface with
// padding off. Every CBC call restarts the chain from a zero vector, so one call per 256-byte
// chunk gives the file format's per-chunk chain restart.
//
// Order of use: selectKey, then prepareEncrypt or prepareDecrypt, then any number of CBC calls
// of the prepared direction.
class AesCipher
{
public:
    static constexpr std::size_t kKeyLength = 16;
    static constexpr std::size_t kBlockLength = 16;

    AesCipher();
    ~AesCipher();
    AesCipher(const AesCipher &) = delete;
    AesCipher &operator=(const AesCipher &) = delete;

    // Points the engine at the built-in key; the selector bytes are accepted and ignored.
    bool selectKey(uint8_t selector1, uint8_t selector2);
    // Build the key schedule for one direction; false before selectKey or when the library fails.
    bool prepareEncrypt();
    bool prepareDecrypt();

    // length must be a multiple of 16 and the matching prepare call must have succeeded;
    // returns false (buffer untouched) otherwise or on error.
    bool encryptCbc(uint8_t *buffer, std::size_t length);
    bool decryptCbc(uint8_t *buffer, std::size_t length);

    // The built-in 16-byte key.
    static const std::array<uint8_t, kKeyLength> &builtInKey();

protected:
    // An engine whose key is not the built-in one. Only the cipher's own checks against published
    // test vectors need this: files are always made and read with the built-in key.
    explicit AesCipher(const std::array<uint8_t, kKeyLength> &key);

private:
    enum class Direction
    {
        None,
        Encrypt,
        Decrypt
    };

    bool prepare(Direction direction);
    bool runCbc(Direction direction, uint8_t *buffer, std::size_t length);

    struct Context;
    Context *m_context;
};
