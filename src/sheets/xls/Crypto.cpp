/*
 * Sets up decryption of an RC4-encrypted BIFF8 workbook from the data of its FILEPASS record.
 * makeDecryptor picks the Office 97/2000 or the CryptoAPI scheme from the version fields. It
 * builds a decryptor for each candidate password, encoded as UTF-16LE, and returns the first whose
 * verifier checks out, or nullptr. Both schemes share Rc4Decryptor, which derives a fresh RC4 key
 * for each 1024-byte block through the subclass's blockKey. It also tracks the keystream position,
 * so sequential reads continue without re-keying.
 */
#include "sheets/xls/Crypto.h"

#include <array>
#include <cstring>
#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <vector>

namespace sheets::xls {

namespace {

constexpr std::size_t kBlockSize = 1024;

} // namespace

std::vector<std::string> candidatePasswords(bool hasPassword, const std::string& password)
{
    // The default password is always tried first, so a file encrypted with it opens without one.
    // The user's password is added only when given and different, so no password is tried twice.
    std::vector<std::string> candidates = {kDefaultPassword};
    if (hasPassword && password != kDefaultPassword) {
        candidates.push_back(password);
    }
    return candidates;
}

std::vector<std::uint8_t> utf16le(const std::string& utf8)
{
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    auto put = [&](std::uint32_t u) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    // Continuation bytes are not checked. A bad lead byte, or a sequence cut off by the end of the
    // string, yields U+FFFD and consumes one byte.
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            len = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
            len = 3;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < utf8.size()) {
            cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(utf8[i + 3]) & 0x3Fu);
            len = 4;
        }
        // Code points above U+FFFF become a surrogate pair. U+1F600 gives 0xF600 after the
        // subtraction, so 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
        i += len;
    }
    return out;
}

namespace {

// RC4 re-keyed every 1024 bytes of the stream, with a key made from the block number. The two
// methods differ only in how that key is made.
class Rc4Decryptor : public Decryptor {
public:
    void decrypt(std::uint64_t streamPos, std::uint8_t* data, std::size_t n) override
    {
        while (n > 0) {
            const std::uint64_t block = streamPos / kBlockSize;
            const auto offset = static_cast<std::size_t>(streamPos % kBlockSize);
            // A new block, a step back within the block, or a key spent by verify needs a fresh
            // key; going forward inside the current block only discards keystream up to offset.
            // Example: reading 2000 bytes at 1030 keys block 1, skips 6 bytes and decrypts 1018,
            // then keys block 2 for the remaining 982.
            if (block != block_ || offset < offset_ || !keyed_) {
                rekey(static_cast<std::uint32_t>(block));
            }
            discard(offset - offset_);
            const std::size_t take = std::min(n, kBlockSize - offset);
            arcfour_crypt(&rc4_, take, data, data);
            // offset_ records how far this block's keystream has been used, so a following call at
            // the next position needs neither re-keying nor discarding.
            offset_ = offset + take;
            data += take;
            streamPos += take;
            n -= take;
        }
    }

    // Decrypts the verifier and its hash with the key of block 0 and compares.
    bool verify(const std::uint8_t* verifier, const std::uint8_t* verifierHash,
                std::size_t hashSize)
    {
        std::array<std::uint8_t, 16> plain{};
        std::array<std::uint8_t, 20> hash{};
        rekey(0);
        arcfour_crypt(&rc4_, plain.size(), plain.data(), verifier);
        arcfour_crypt(&rc4_, hashSize, hash.data(), verifierHash);
        // The keystream has moved past the verifier, so the next decrypt must re-key, even for
        // block 0.
        keyed_ = false;
        std::array<std::uint8_t, 20> expected{};
        hashOf(plain.data(), plain.size(), expected.data());
        return std::memcmp(hash.data(), expected.data(), hashSize) == 0;
    }

protected:
    virtual void blockKey(std::uint32_t block, std::uint8_t* key, std::size_t& keyLength) = 0;
    virtual void hashOf(const std::uint8_t* data, std::size_t n, std::uint8_t* out) = 0;

private:
    void rekey(std::uint32_t block)
    {
        // 32 bytes is enough for both key makers: 16 bytes for the standard scheme and at most 16
        // for CryptoAPI.
        std::array<std::uint8_t, 32> key{};
        std::size_t length = 0;
        blockKey(block, key.data(), length);
        arcfour_set_key(&rc4_, length, key.data());
        block_ = block;
        offset_ = 0;
        keyed_ = true;
    }

    // Advances the keystream by n bytes without producing output, 256 bytes at a time.
    void discard(std::size_t n)
    {
        std::array<std::uint8_t, 256> sink{};
        while (n > 0) {
            const std::size_t take = std::min(n, sink.size());
            arcfour_crypt(&rc4_, take, sink.data(), sink.data());
            n -= take;
            offset_ += take;
        }
    }

    arcfour_ctx rc4_{};
    std::uint64_t block_ = 0;
    std::size_t offset_ = 0;
    bool keyed_ = false;
};

// Office 97/2000 RC4 ([MS-OFFCRYPTO] 2.3.6): MD5 of the password, salted and truncated.
class StandardRc4 final : public Rc4Decryptor {
public:
    StandardRc4(const std::vector<std::uint8_t>& password, const std::uint8_t* salt)
    {
        // h0 is the MD5 of the UTF-16LE password. The intermediate hash runs over 16 repetitions
        // of h0's first 5 bytes, each followed by the 16-byte salt, and the first 5 bytes of the
        // result become base_.
        std::array<std::uint8_t, MD5_DIGEST_SIZE> h0{};
        md5_ctx md5{};
        md5_init(&md5);
        md5_update(&md5, password.size(), password.data());
        md5_digest(&md5, h0.size(), h0.data());
        md5_init(&md5);
        for (int i = 0; i < 16; ++i) {
            md5_update(&md5, 5, h0.data());
            md5_update(&md5, 16, salt);
        }
        std::array<std::uint8_t, MD5_DIGEST_SIZE> h1{};
        md5_digest(&md5, h1.size(), h1.data());
        std::memcpy(base_.data(), h1.data(), base_.size());
    }

protected:
    // The key for a block is the MD5 of base_ followed by the block number in 4 little-endian
    // bytes, and all 16 digest bytes are used.
    void blockKey(std::uint32_t block, std::uint8_t* key, std::size_t& keyLength) override
    {
        const std::array<std::uint8_t, 4> b = {
            static_cast<std::uint8_t>(block), static_cast<std::uint8_t>(block >> 8),
            static_cast<std::uint8_t>(block >> 16), static_cast<std::uint8_t>(block >> 24)};
        md5_ctx md5{};
        md5_init(&md5);
        md5_update(&md5, base_.size(), base_.data());
        md5_update(&md5, b.size(), b.data());
        md5_digest(&md5, MD5_DIGEST_SIZE, key);
        keyLength = MD5_DIGEST_SIZE;
    }
    void hashOf(const std::uint8_t* data, std::size_t n, std::uint8_t* out) override
    {
        md5_ctx md5{};
        md5_init(&md5);
        md5_update(&md5, n, data);
        md5_digest(&md5, MD5_DIGEST_SIZE, out);
    }

private:
    std::array<std::uint8_t, 5> base_{};
};

// RC4 through the CryptoAPI ([MS-OFFCRYPTO] 2.3.5): SHA-1 of salt and password; a 40-bit key
// is padded with zeros to 128 bits.
class CryptoApiRc4 final : public Rc4Decryptor {
public:
    CryptoApiRc4(const std::vector<std::uint8_t>& password, const std::uint8_t* salt,
                 std::size_t keyBits)
        : keyBytes_(keyBits / 8)
    {
        sha1_ctx sha{};
        sha1_init(&sha);
        sha1_update(&sha, 16, salt);
        sha1_update(&sha, password.size(), password.data());
        sha1_digest(&sha, h0_.size(), h0_.data());
    }

protected:
    // The key is the SHA-1 of h0_ and the little-endian block number, cut to keyBytes_.
    // makeDecryptor limits keyBits to 40-128 in steps of 8, so keyBytes_ is 5 to 16 and fits both
    // h and the key buffer.
    void blockKey(std::uint32_t block, std::uint8_t* key, std::size_t& keyLength) override
    {
        const std::array<std::uint8_t, 4> b = {
            static_cast<std::uint8_t>(block), static_cast<std::uint8_t>(block >> 8),
            static_cast<std::uint8_t>(block >> 16), static_cast<std::uint8_t>(block >> 24)};
        std::array<std::uint8_t, SHA1_DIGEST_SIZE> h{};
        sha1_ctx sha{};
        sha1_init(&sha);
        sha1_update(&sha, h0_.size(), h0_.data());
        sha1_update(&sha, b.size(), b.data());
        sha1_digest(&sha, h.size(), h.data());
        // A 40-bit key is still handed to RC4 as 16 bytes, the last 11 of them zero.
        if (keyBytes_ == 5) {
            std::memcpy(key, h.data(), 5);
            std::memset(key + 5, 0, 11);
            keyLength = 16;
        } else {
            std::memcpy(key, h.data(), keyBytes_);
            keyLength = keyBytes_;
        }
    }
    void hashOf(const std::uint8_t* data, std::size_t n, std::uint8_t* out) override
    {
        sha1_ctx sha{};
        sha1_init(&sha);
        sha1_update(&sha, n, data);
        sha1_digest(&sha, SHA1_DIGEST_SIZE, out);
    }

private:
    std::array<std::uint8_t, SHA1_DIGEST_SIZE> h0_{};
    std::size_t keyBytes_;
};

} // namespace

std::unique_ptr<Decryptor> makeDecryptor(const std::uint8_t* data, std::size_t size, bool biff8,
                                         bool hasPassword, const std::string& password)
{
    // BIFF5 knows only XOR obfuscation, and so does a BIFF8 FILEPASS of type 0.
    if (!biff8 || size < 6 || le16(data) != 1) {
        return nullptr;
    }
    const std::vector<std::string> candidates = candidatePasswords(hasPassword, password);
    const std::uint16_t major = le16(data + 2);
    const std::uint16_t minor = le16(data + 4);
    if (major == 1 && minor == 1) {
        // The version 1.1 layout after the 6 leading bytes is a 16-byte salt at 6, the encrypted
        // verifier at 22 and its encrypted MD5 at 38, 54 bytes in all.
        if (size < 6 + 48) {
            return nullptr;
        }
        const std::uint8_t* salt = data + 6;
        for (const std::string& pw : candidates) {
            auto d = std::make_unique<StandardRc4>(utf16le(pw), salt);
            if (d->verify(data + 22, data + 38, 16)) {
                return d;
            }
        }
        return nullptr;
    }
    if (major >= 2 && major <= 4 && minor == 2) {
        // Flags, then the header's size, the header, then the verifier.
        if (size < 14) {
            return nullptr;
        }
        // headerSize must fit after the 14 bytes before it. Comparing against size - 14 cannot
        // wrap, since size is at least 14 here.
        const std::uint32_t headerSize = le32(data + 10);
        if (headerSize < 20 || headerSize > size - 14) {
            return nullptr;
        }
        const std::uint8_t* header = data + 14;
        const std::uint32_t algId = le32(header + 8);
        std::uint32_t keyBits = le32(header + 16);
        if (keyBits == 0) {
            keyBits = 40;
        }
        const std::size_t verifierAt = 14 + headerSize;
        if ((algId != 0 && algId != 0x6801) || keyBits < 40 || keyBits > 128 || keyBits % 8 != 0 ||
            size - verifierAt < 4 + 16 + 16 + 4 + 20) {
            return nullptr;
        }
        // The verifier block holds the salt size (which must be 16), the salt, a 16-byte encrypted
        // verifier at 20, the hash size at 36 and a 20-byte encrypted SHA-1 at 40, which makes the
        // 60 bytes checked above.
        const std::uint8_t* v = data + verifierAt;
        if (le32(v) != 16) {
            return nullptr;
        }
        const std::uint8_t* salt = v + 4;
        const std::uint32_t hashSize = le32(v + 36);
        if (hashSize != 20) {
            return nullptr;
        }
        for (const std::string& pw : candidates) {
            auto d = std::make_unique<CryptoApiRc4>(utf16le(pw), salt, keyBits);
            if (d->verify(v + 20, v + 40, 20)) {
                return d;
            }
        }
    }
    return nullptr;
}

} // namespace sheets::xls
