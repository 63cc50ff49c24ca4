#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

struct nettle_hash;

// The hash side of the ECMA-376 encryption schemes ([MS-OFFCRYPTO] 2.3.4): both derive their
// keys by hashing the password over and over, and the Agile scheme names its hash algorithm in
// its descriptor, so the algorithm is a value here rather than a type.
namespace sheets::encryption {

using Bytes = std::vector<std::uint8_t>;

class Digest {
public:
    // The algorithm an encryption descriptor names ("SHA512", "SHA-1", ...), or nullptr when
    // nettle has none by that name.
    static const nettle_hash* named(std::string_view name);

    explicit Digest(const nettle_hash& algorithm) : algorithm_(&algorithm) {}

    std::size_t size() const;
    // H(a || b).
    Bytes of(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b = {}) const;
    // The password hash both schemes start from: H0 = H(salt || password), then spinCount times
    // Hn = H(n || Hn-1) with n as 32 bits little-endian.
    Bytes spun(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> password,
               std::uint32_t spinCount) const;
    // HMAC with this hash, over data given piece by piece.
    class Mac {
    public:
        Mac(const nettle_hash& algorithm, std::span<const std::uint8_t> key);
        void update(std::span<const std::uint8_t> data);
        Bytes result();

    private:
        const nettle_hash* algorithm_;
        // nettle's outer, inner and running contexts, one after the other.
        std::unique_ptr<std::max_align_t[]> contexts_;
        std::size_t stride_;
    };
    Mac mac(std::span<const std::uint8_t> key) const { return Mac(*algorithm_, key); }

private:
    const nettle_hash* algorithm_;
};

// Little-endian 32 bits, as the schemes append block numbers to what they hash.
inline std::array<std::uint8_t, 4> le32Bytes(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// v cut or padded with pad to n bytes, as the schemes fit hashes to key and block sizes.
Bytes fitted(Bytes v, std::size_t n, std::uint8_t pad);

} // namespace sheets::encryption
