/*
 * Turns an Agile encryption descriptor and a list of passwords into a package cipher, then
 * decrypts the package and checks its HMAC with it. unlock parses the XML with expat into a
 * Descriptor, checks both parameter sets through Algorithms, and tries each password: it spins the
 * salted password hash, decrypts the verifier pair and compares, and on a match decrypts the
 * package key. The resulting object shares salt_, cipher_, chaining_ and digest_ across
 * decryptSegment, which derives each segment's IV from the salt and the index, see, which feeds
 * stored bytes to the HMAC, and intact, which compares the result.
 */
#include "sheets/encryption/AgileEncryption.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <expat.h>
#include <nettle/base64.h>
#include <nettle/nettle-meta.h>

#include "sheets/Error.h"
#include "sheets/Messages.h"
#include "sheets/xls/Crypto.h"

namespace sheets::encryption {

namespace {

using BlockKey = std::array<std::uint8_t, 8>;
// The constants [MS-OFFCRYPTO] 2.3.4.11 to 2.3.4.14 hash into each key and vector.
constexpr BlockKey kVerifierInput = {0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79};
constexpr BlockKey kVerifierValue = {0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e};
constexpr BlockKey kKeyValue = {0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6};
constexpr BlockKey kIntegrityKey = {0x5f, 0xb2, 0xad, 0x01, 0x0c, 0xb9, 0xe1, 0xf6};
constexpr BlockKey kIntegrityValue = {0xa0, 0x67, 0x7f, 0x02, 0xb2, 0x2c, 0x84, 0x33};

// The format's own ceiling on the spin count; more would only let a file keep us hashing.
constexpr std::uint32_t kMaxSpinCount = 10000000;
// The application's own spin count, which is all a real file of the legacy hashes needs.
// MD2, MD4 and MD5 are never the application's choice, and MD2 costs about twenty times a
// SHA-512 per round (ten million rounds: 44 s for each password tried), so a file naming one
// of them gets no more rounds than the application's default.
constexpr std::uint32_t kMaxLegacySpinCount = 100000;

// Compares nettle's own hash name. For example, an md5 descriptor with spinCount 200000 passes the
// 10 million ceiling but throws in unlock.
std::uint32_t maxSpinCount(const nettle_hash& hash)
{
    const std::string_view name = hash.name;
    return name == "md2" || name == "md4" || name == "md5" ? kMaxLegacySpinCount : kMaxSpinCount;
}

// Upper bound that Algorithms::of puts on keyBits, blockSize and salt length.
constexpr std::uint32_t kMaxSize = 1024;

// With '|' as the separator, expat reports a namespaced element as URI|local, so these prefixes
// end in '|' and onStart strips them before comparing local names.
constexpr char kEncryptionNs[] = "http://schemas.microsoft.com/office/2006/encryption|";
constexpr char kPasswordNs[] = "http://schemas.microsoft.com/office/2006/keyEncryptor/password|";

// Returns empty Bytes for malformed base64. An empty salt then fails Algorithms::of, and an empty
// HMAC field makes unlock skip the integrity check.
Bytes base64(const char* text)
{
    const std::size_t length = std::strlen(text);
    Bytes out(BASE64_DECODE_LENGTH(length));
    base64_decode_ctx ctx{};
    base64_decode_init(&ctx);
    // On input, got is the buffer's capacity; on output, it is the count actually decoded.
    std::size_t got = out.size();
    if (base64_decode_update(&ctx, &got, out.data(), length, text) == 0 ||
        base64_decode_final(&ctx) == 0) {
        return {};
    }
    out.resize(got);
    return out;
}

// The whole string must be a decimal that fits in 32 bits: "128" gives 128, while "12x", "", "-1"
// or an overflow give 0, which the later checks reject.
std::uint32_t number(const char* text)
{
    std::uint32_t v = 0;
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, v);
    return ec == std::errc() && ptr == end ? v : 0;
}

// Collects the descriptor's keyData, dataIntegrity and password encryptedKey.
struct Descriptor {
    AgileEncryption::Params data;
    AgileEncryption::Params password;
    Bytes hmacKey, hmacValue;
    bool hasData = false;
    bool hasPassword = false;

    // Keeps only the first keyData and the first password encryptedKey. Each dataIntegrity element
    // overwrites the HMAC fields, so the last one wins. Elements in other namespaces are ignored.
    static void onStart(void* self, const XML_Char* name, const XML_Char** atts)
    {
        auto* d = static_cast<Descriptor*>(self);
        const std::string_view n(name);
        const std::string_view enc(kEncryptionNs);
        const std::string_view pw(kPasswordNs);
        if (n.substr(0, enc.size()) == enc) {
            const std::string_view local = n.substr(enc.size());
            if (local == "keyData" && !d->hasData) {
                read(atts, d->data);
                d->hasData = true;
            } else if (local == "dataIntegrity") {
                // Expat passes attributes as name/value pairs ending at a null name.
                for (; atts[0] != nullptr; atts += 2) {
                    if (std::strcmp(atts[0], "encryptedHmacKey") == 0) {
                        d->hmacKey = base64(atts[1]);
                    } else if (std::strcmp(atts[0], "encryptedHmacValue") == 0) {
                        d->hmacValue = base64(atts[1]);
                    }
                }
            }
        } else if (n.substr(0, pw.size()) == pw && n.substr(pw.size()) == "encryptedKey" &&
                   !d->hasPassword) {
            read(atts, d->password);
            d->hasPassword = true;
        }
    }

    // Unknown attributes are ignored. A missing attribute leaves its default (empty string, 0 or
    // empty bytes), which Algorithms::of then rejects where it matters.
    static void read(const XML_Char** atts, AgileEncryption::Params& p)
    {
        for (; atts[0] != nullptr; atts += 2) {
            const std::string_view key(atts[0]);
            const char* value = atts[1];
            if (key == "cipherAlgorithm") {
                p.cipher = value;
            } else if (key == "cipherChaining") {
                p.chaining = value;
            } else if (key == "hashAlgorithm") {
                p.hash = value;
            } else if (key == "keyBits") {
                p.keyBits = number(value);
            } else if (key == "blockSize") {
                p.blockSize = number(value);
            } else if (key == "hashSize") {
                p.hashSize = number(value);
            } else if (key == "spinCount") {
                p.spinCount = number(value);
            } else if (key == "saltValue") {
                p.salt = base64(value);
            } else if (key == "encryptedVerifierHashInput") {
                p.verifierInput = base64(value);
            } else if (key == "encryptedVerifierHashValue") {
                p.verifierValue = base64(value);
            } else if (key == "encryptedKeyValue") {
                p.keyValue = base64(value);
            }
        }
    }
};

// The algorithms of one set of parameters, when nettle has them and the sizes agree.
struct Algorithms {
    const nettle_hash* hash = nullptr;
    BlockCipher::Chaining chaining = BlockCipher::Chaining::Cbc;

    // The cipher name is not checked here; BlockCipher::make checks it in decrypted. For example,
    // SHA-512 needs hashSize 64, and keyBits 256 gives a 32-byte key.
    bool of(const AgileEncryption::Params& p)
    {
        hash = Digest::named(p.hash);
        return hash != nullptr && BlockCipher::chainingNamed(p.chaining, chaining) &&
               p.hashSize == hash->digest_size && p.keyBits % 8 == 0 && p.keyBits > 0 &&
               p.keyBits <= kMaxSize && p.blockSize > 0 && p.blockSize <= kMaxSize &&
               !p.salt.empty() && p.salt.size() <= kMaxSize;
    }
};

// Decrypts value with key, the chain starting at iv; an empty result when the cipher cannot be
// had for this key.
Bytes decrypted(const AgileEncryption::Params& p, BlockCipher::Chaining chaining, const Bytes& key,
                const Bytes& iv, Bytes value)
{
    // The decryption works on the copy passed in and returns it at the same length, or returns
    // empty when no cipher exists for this name, key length and blockSize.
    auto cipher = BlockCipher::make(p.cipher, key);
    if (cipher == nullptr || cipher->blockSize() != p.blockSize) {
        return {};
    }
    cipher->decrypt(chaining, iv, value.data(), value.size());
    return value;
}

} // namespace

std::unique_ptr<AgileEncryption> AgileEncryption::unlock(std::string_view xml,
                                                         const std::vector<std::string>& passwords,
                                                         const std::string& displayPath)
{
    Descriptor d;
    {
        // The unique_ptr frees the parser on return and also when Error is thrown.
        std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(
            XML_ParserCreateNS(nullptr, '|'), XML_ParserFree);
        if (parser == nullptr) {
            throw std::bad_alloc();
        }
        XML_SetUserData(parser.get(), &d);
        XML_SetStartElementHandler(parser.get(), &Descriptor::onStart);
        if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) ==
            XML_STATUS_ERROR) {
            throw Error(
                msg::damaged(displayPath, "the encryption information",
                             msg::lowerFirst(XML_ErrorString(XML_GetErrorCode(parser.get())))));
        }
    }
    Algorithms data;
    Algorithms key;
    const Params& pw = d.password;
    // Descriptors that cannot be used return nullptr rather than throwing. The stored key value
    // must hold at least the package key, for example 32 bytes for 256 keyBits.
    if (!d.hasData || !d.hasPassword || !data.of(d.data) || !key.of(pw) || pw.spinCount == 0 ||
        pw.spinCount > kMaxSpinCount || d.data.keyBits / 8 > pw.keyValue.size()) {
        return nullptr;
    }
    // Within the format's ceiling but above this hash's limit: an error naming the hash instead of
    // nullptr.
    if (pw.spinCount > maxSpinCount(*key.hash)) {
        throw Error(
            msg::spinCountTooHigh(displayPath, pw.spinCount, pw.hash, maxSpinCount(*key.hash)));
    }
    const Digest keyDigest(*key.hash);
    // One IV, from the password salt, serves all three decryptions and every password.
    const Bytes iv = fitted(pw.salt, pw.blockSize, 0x36);
    for (const std::string& password : passwords) {
        // The spin is the expensive step and runs once for each password tried.
        const Bytes spun = keyDigest.spun(pw.salt, xls::utf16le(password), pw.spinCount);
        // Each block key derives a different key from the same spun hash.
        auto keyFor = [&](const BlockKey& block) {
            return fitted(keyDigest.of(spun, block), pw.keyBits / 8, 0x36);
        };
        Bytes input = decrypted(pw, key.chaining, keyFor(kVerifierInput), iv, pw.verifierInput);
        const Bytes value =
            decrypted(pw, key.chaining, keyFor(kVerifierValue), iv, pw.verifierValue);
        // These lengths come from the stored fields and the cipher choice, not from the password.
        // A failure here therefore ends the search instead of trying the next password.
        if (input.size() < pw.salt.size() || value.size() < pw.hashSize) {
            return nullptr;
        }
        // The decrypted input keeps only its first salt-size bytes. Since Algorithms::of tied
        // hashSize to the digest size, value holds at least as many bytes as expected.
        input.resize(pw.salt.size());
        const Bytes expected = keyDigest.of(input);
        if (!std::equal(expected.begin(), expected.end(), value.begin())) {
            // Wrong password: move on to the next one.
            continue;
        }
        // The decrypted key value is cut to the package key length; the check in the opening
        // condition ensured it is at least that long.
        Bytes secret = decrypted(pw, key.chaining, keyFor(kKeyValue), iv, pw.keyValue);
        secret.resize(d.data.keyBits / 8);
        // The package cipher comes from keyData, not from the password parameters, and its block
        // size must match keyData's.
        auto cipher = BlockCipher::make(d.data.cipher, secret);
        if (cipher == nullptr || cipher->blockSize() != d.data.blockSize) {
            return nullptr;
        }
        std::unique_ptr<AgileEncryption> unlocked(
            new AgileEncryption(d.data, std::move(cipher), data.chaining, *data.hash));
        // Without both HMAC fields, expectedMac_ stays empty and intact reports true.
        if (!d.hmacKey.empty() && !d.hmacValue.empty()) {
            unlocked->expectHmac(d.hmacKey, d.hmacValue);
        }
        return unlocked;
    }
    return nullptr;
}

// Only the keyData salt is kept; it seeds the segment IVs and the integrity IVs.
AgileEncryption::AgileEncryption(const Params& data, std::unique_ptr<BlockCipher> cipher,
                                 BlockCipher::Chaining chaining, const nettle_hash& hash)
    : salt_(data.salt), cipher_(std::move(cipher)), chaining_(chaining), digest_(hash)
{}

// Uses the package cipher, with IVs taken from the salt hashed with each integrity block key. Each
// field is then cut to the digest size, for example 64 of the stored bytes for SHA-512.
void AgileEncryption::expectHmac(const Bytes& encryptedKey, const Bytes& encryptedValue)
{
    const std::size_t block = cipher_->blockSize();
    Bytes key = encryptedKey;
    cipher_->decrypt(chaining_, fitted(digest_.of(salt_, kIntegrityKey), block, 0x36), key.data(),
                     key.size());
    Bytes value = encryptedValue;
    cipher_->decrypt(chaining_, fitted(digest_.of(salt_, kIntegrityValue), block, 0x36),
                     value.data(), value.size());
    if (key.size() < digest_.size() || value.size() < digest_.size()) {
        // Too short to hold an HMAC: nothing can match it.
        expectedMac_.assign(digest_.size() + 1, 0);
        return;
    }
    key.resize(digest_.size());
    value.resize(digest_.size());
    // From here on, see feeds this keyed MAC.
    mac_.emplace(digest_.mac(key));
    expectedMac_ = std::move(value);
}

// CFB here is byte-wise, so any length can be decrypted. ECB and CBC work in whole blocks, for
// example 16 bytes for AES.
std::size_t AgileEncryption::unit() const
{
    return chaining_ == BlockCipher::Chaining::Cfb ? 1 : cipher_->blockSize();
}

// The IV depends only on the salt and the little-endian index, so segments can be decrypted in any
// order.
void AgileEncryption::decryptSegment(std::uint32_t index, std::uint8_t* data, std::size_t n)
{
    const Bytes iv = fitted(digest_.of(salt_, le32Bytes(index)), cipher_->blockSize(), 0x36);
    cipher_->decrypt(chaining_, iv, data, n);
}

// The HMAC covers stored bytes, so they must be fed in stream order. Without an HMAC this does
// nothing.
void AgileEncryption::see(std::span<const std::uint8_t> stored)
{
    if (mac_) {
        mac_->update(stored);
    }
}

// The comparison includes length, so a result of a different size never matches.
bool AgileEncryption::intact()
{
    if (!mac_) {
        // No HMAC in the descriptor (or one too short to be one): nothing to hold it against,
        // unless it was too short, which expectedMac_ then says.
        return expectedMac_.empty();
    }
    return mac_->result() == expectedMac_;
}

} // namespace sheets::encryption
