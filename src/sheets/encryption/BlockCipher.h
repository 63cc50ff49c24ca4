#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include <nettle/nettle-types.h>

// The block ciphers of the ECMA-376 encryption schemes ([MS-OFFCRYPTO] 2.3.4): Standard
// encryption uses AES in ECB mode, and the Agile descriptor names its cipher and chaining, so
// both come in as values. Decryption only: the engine never writes an encrypted file.
namespace sheets::encryption {

class BlockCipher {
public:
    enum class Chaining : unsigned char { Ecb, Cbc, Cfb };

    // The cipher a descriptor names ("AES", "DES", "3DES", "3DES_112") keyed with key, or
    // nullptr when nettle has no such cipher or the key's size does not suit it.
    static std::unique_ptr<BlockCipher> make(std::string_view algorithm,
                                             std::span<const std::uint8_t> key);
    // The chaining a descriptor names ("ChainingModeCBC", "ChainingModeCFB"); false if unknown.
    static bool chainingNamed(std::string_view name, Chaining& chaining);

    ~BlockCipher();
    BlockCipher(const BlockCipher&) = delete;
    BlockCipher& operator=(const BlockCipher&) = delete;

    std::size_t blockSize() const { return blockSize_; }
    // Decrypts n bytes in place, starting a chain at iv (blockSize() bytes; ECB has none). ECB
    // and CBC work on whole blocks: a tail shorter than a block is left as it is. CFB is the
    // 8-bit feedback mode the schemes name.
    void decrypt(Chaining chaining, std::span<const std::uint8_t> iv, std::uint8_t* data,
                 std::size_t n) const;

private:
    BlockCipher() = default;

    std::size_t blockSize_ = 0;
    // Key schedules for each direction; CFB decrypts with the encrypting one.
    std::unique_ptr<std::max_align_t[]> encryptContext_;
    std::unique_ptr<std::max_align_t[]> decryptContext_;
    nettle_cipher_func* encrypt_ = nullptr;
    nettle_cipher_func* decrypt_ = nullptr;
};

} // namespace sheets::encryption
