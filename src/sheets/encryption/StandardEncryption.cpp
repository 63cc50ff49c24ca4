/*
 * Unlocks Standard encryption. unlock checks that EncryptionInfo's header names AES with SHA-1 and
 * parses the verifier, then for each password derives a key with deriveKey and accepts the first
 * key whose decrypted verifier hashes to its decrypted verifier hash. The StandardEncryption it
 * returns owns that AES cipher and decrypts each segment in ECB mode without using the segment's
 * index.
 */
#include "sheets/encryption/StandardEncryption.h"

#include <algorithm>
#include <array>
#include <nettle/nettle-meta.h>
#include <nettle/sha1.h>

#include "sheets/encryption/Digest.h"
#include "sheets/xls/Biff.h"
#include "sheets/xls/Crypto.h"

namespace sheets::encryption {

namespace {

using xls::le32;

constexpr std::uint32_t kSpinCount = 50000;
constexpr std::uint32_t kFlagCryptoApi = 0x04;
constexpr std::uint32_t kFlagExternal = 0x10;
constexpr std::uint32_t kFlagAes = 0x20;
constexpr std::uint32_t kAlgAes128 = 0x660E;
constexpr std::uint32_t kAlgAes192 = 0x660F;
constexpr std::uint32_t kAlgAes256 = 0x6610;
constexpr std::uint32_t kAlgSha1 = 0x8004;
constexpr std::size_t kSaltSize = 16;

// [MS-OFFCRYPTO] 2.3.4.7: the password's spun hash and block 0, stretched to the key's size
// through two more hashes with the HMAC pads.
Bytes deriveKey(const Digest& sha1, std::span<const std::uint8_t> salt,
                const std::vector<std::uint8_t>& password, std::size_t keyBytes)
{
    // The password reaches here as UTF-16LE bytes, hashed after the 16-byte salt.
    const Bytes spun = sha1.spun(salt, password, kSpinCount);
    const Bytes hFinal = sha1.of(spun, le32Bytes(0));
    // SHA-1's 20-byte hash always fits in the 64-byte pads, so the loop stays in bounds and the
    // remaining 44 bytes keep the pad values.
    std::array<std::uint8_t, 64> inner{};
    std::array<std::uint8_t, 64> outer{};
    inner.fill(0x36);
    outer.fill(0x5C);
    for (std::size_t i = 0; i < hFinal.size(); ++i) {
        inner[i] ^= hFinal[i];
        outer[i] ^= hFinal[i];
    }
    // The two hashes give 40 bytes, enough for every key size unlock admits.
    Bytes key = sha1.of(inner);
    const Bytes second = sha1.of(outer);
    key.insert(key.end(), second.begin(), second.end());
    // AES-128 takes the first 16 bytes of H(inner); AES-256 takes all 20 of them and then 12 of
    // H(outer).
    key.resize(keyBytes);
    return key;
}

} // namespace

std::unique_ptr<StandardEncryption>
StandardEncryption::unlock(std::span<const std::uint8_t> info,
                           const std::vector<std::string>& passwords)
{
    // Version, flags and the header's size; the header's fixed part; then the verifier.
    if (info.size() < 12) {
        return nullptr;
    }
    // The header size sits after the 4 bytes of version and the 4 of flags; the header itself
    // starts at byte 12.
    const std::uint32_t headerSize = le32(info.data() + 8);
    // At least the fixed 32-byte part, and no larger than what follows byte 12. The subtraction
    // cannot wrap since info is at least 12 bytes here.
    if (headerSize < 32 || headerSize > info.size() - 12) {
        return nullptr;
    }
    const std::uint8_t* header = info.data() + 12;
    const std::uint32_t flags = le32(header);
    const std::uint32_t algId = le32(header + 8);
    const std::uint32_t hashId = le32(header + 12);
    const std::uint32_t keyBits = le32(header + 16);
    // Requires the CryptoAPI and AES flags, refuses the external flag, and accepts a hash id of 0
    // or SHA-1.
    if ((flags & kFlagCryptoApi) == 0 || (flags & kFlagAes) == 0 || (flags & kFlagExternal) != 0 ||
        (hashId != 0 && hashId != kAlgSha1)) {
        return nullptr;
    }
    // An algorithm id of 0 is treated as AES-128; the stated key size must then match the
    // algorithm exactly.
    std::uint32_t wantBits = 0;
    switch (algId) {
    case 0:
    case kAlgAes128:
        wantBits = 128;
        break;
    case kAlgAes192:
        wantBits = 192;
        break;
    case kAlgAes256:
        wantBits = 256;
        break;
    default:
        return nullptr;
    }
    if (keyBits != wantBits) {
        return nullptr;
    }
    // Salt size, salt, verifier, verifier hash size, then the verifier hash padded to 32 bytes.
    const std::span<const std::uint8_t> verifier = info.subspan(12 + headerSize);
    // 72 bytes: salt size at 0, salt at 4, encrypted verifier at 20, hash size at 36, encrypted
    // hash at 40.
    if (verifier.size() < 4 + kSaltSize + 16 + 4 + 32 || le32(verifier.data()) != kSaltSize ||
        le32(verifier.data() + 36) != SHA1_DIGEST_SIZE) {
        return nullptr;
    }
    const auto salt = verifier.subspan(4, kSaltSize);
    const Digest sha1(nettle_sha1);
    for (const std::string& password : passwords) {
        // keyBits / 8 is 16, 24 or 32 here, given the checks above.
        const Bytes key = deriveKey(sha1, salt, xls::utf16le(password), keyBits / 8);
        auto cipher = BlockCipher::make("AES", key);
        // The key's size is the same for every password, so a cipher refused once would be refused
        // for each of them.
        if (cipher == nullptr) {
            return nullptr;
        }
        std::array<std::uint8_t, 16> plain{};
        std::array<std::uint8_t, 32> hash{};
        std::copy_n(verifier.data() + 20, plain.size(), plain.begin());
        std::copy_n(verifier.data() + 40, hash.size(), hash.begin());
        // The verifier and its 32-byte hash are separate ECB runs on whole blocks with no IV.
        cipher->decrypt(BlockCipher::Chaining::Ecb, {}, plain.data(), plain.size());
        cipher->decrypt(BlockCipher::Chaining::Ecb, {}, hash.data(), hash.size());
        const Bytes expected = sha1.of(plain);
        // Compares only the 20 bytes of the SHA-1 hash; the last 12 decrypted bytes are padding
        // and are not checked.
        if (std::equal(expected.begin(), expected.end(), hash.begin())) {
            return std::unique_ptr<StandardEncryption>(new StandardEncryption(std::move(cipher)));
        }
    }
    return nullptr;
}

// Each call may be given part of a segment; ECB leaves any tail shorter than a block as it is.
void StandardEncryption::decryptSegment(std::uint32_t /*index*/, std::uint8_t* data, std::size_t n)
{
    // ECB: every block on its own, so segments need no number.
    cipher_->decrypt(BlockCipher::Chaining::Ecb, {}, data, n);
}

} // namespace sheets::encryption
