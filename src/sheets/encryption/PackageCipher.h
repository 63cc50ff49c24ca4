#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// What the two ECMA-376 encryption schemes ([MS-OFFCRYPTO] 2.3.4) have in common once a password
// has unlocked them: the package is stored as its size and then 4096-byte segments, each
// decrypted on its own; the Agile scheme also checks the stored stream against an HMAC.
namespace sheets::encryption {

class PackageCipher {
public:
    static constexpr std::size_t kSegmentSize = 4096;

    virtual ~PackageCipher() = default;
    // The encrypted package holds whole units of this many bytes (the cipher's block, or 1).
    virtual std::size_t unit() const = 0;
    // Decrypts segment index (kSegmentSize bytes, fewer at the end) in place.
    virtual void decryptSegment(std::uint32_t index, std::uint8_t* data, std::size_t n) = 0;
    // The stored stream, whole and in order, for the integrity check.
    virtual void see(std::span<const std::uint8_t> /*stored*/) {}
    // False when the scheme's integrity check fails; true when it passes or there is none.
    virtual bool intact() { return true; }

protected:
    PackageCipher() = default;
    PackageCipher(const PackageCipher&) = default;
    PackageCipher& operator=(const PackageCipher&) = default;
};

} // namespace sheets::encryption
