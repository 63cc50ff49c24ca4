#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sheets/encryption/BlockCipher.h"
#include "sheets/encryption/PackageCipher.h"

// ECMA-376 Standard encryption ([MS-OFFCRYPTO] 2.3.4.5 to 2.3.4.9), as the application wrote it
// from 2007: AES in ECB mode with a key made from SHA-1 hashes of the password, checked against
// an encrypted verifier. The scheme has no integrity check.
namespace sheets::encryption {

class StandardEncryption final : public PackageCipher {
public:
    // info is the EncryptionInfo stream. The cipher for the first of the passwords that the
    // verifier accepts, or nullptr when none does or the parameters are not AES with SHA-1.
    static std::unique_ptr<StandardEncryption> unlock(std::span<const std::uint8_t> info,
                                                      const std::vector<std::string>& passwords);

    std::size_t unit() const override { return cipher_->blockSize(); }
    void decryptSegment(std::uint32_t index, std::uint8_t* data, std::size_t n) override;

private:
    explicit StandardEncryption(std::unique_ptr<BlockCipher> cipher) : cipher_(std::move(cipher)) {}

    std::unique_ptr<BlockCipher> cipher_;
};

} // namespace sheets::encryption
