#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sheets/encryption/BlockCipher.h"
#include "sheets/encryption/Digest.h"
#include "sheets/encryption/PackageCipher.h"

// ECMA-376 Agile encryption ([MS-OFFCRYPTO] 2.3.4.10 to 2.3.4.15), as the application writes it
// from 2010: an XML descriptor names the cipher, its chaining and the hash (AES with SHA-512 by
// default); a password unlocks a random key that encrypts the package segment by segment, and an
// HMAC over the stored stream shows whether it was changed or cut.
namespace sheets::encryption {

class AgileEncryption final : public PackageCipher {
public:
    // xml is the descriptor that follows the EncryptionInfo stream's version and flags. The
    // cipher for the first of the passwords that the verifier accepts, or nullptr when none
    // does, or the descriptor has no password key or names algorithms nettle lacks. Throws
    // sheets::Error naming displayPath when the descriptor is not well-formed XML.
    static std::unique_ptr<AgileEncryption> unlock(std::string_view xml,
                                                   const std::vector<std::string>& passwords,
                                                   const std::string& displayPath);

    std::size_t unit() const override;
    void decryptSegment(std::uint32_t index, std::uint8_t* data, std::size_t n) override;
    void see(std::span<const std::uint8_t> stored) override;
    bool intact() override;

    // The parameters one element of the descriptor gives: keyData for the package, encryptedKey
    // for the password.
    struct Params {
        std::string cipher, chaining, hash;
        std::uint32_t keyBits = 0, blockSize = 0, hashSize = 0, spinCount = 0;
        Bytes salt;
        Bytes verifierInput, verifierValue, keyValue; // encryptedKey only
    };

private:
    AgileEncryption(const Params& data, std::unique_ptr<BlockCipher> cipher,
                    BlockCipher::Chaining chaining, const nettle_hash& hash);
    void expectHmac(const Bytes& encryptedKey, const Bytes& encryptedValue);

    Bytes salt_;
    std::unique_ptr<BlockCipher> cipher_;
    BlockCipher::Chaining chaining_;
    Digest digest_;
    std::optional<Digest::Mac> mac_;
    Bytes expectedMac_;
};

} // namespace sheets::encryption
