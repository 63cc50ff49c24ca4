/*
 * Decrypts a password-protected OOXML package held in a compound file. decryptPackage reads the
 * EncryptionInfo stream, lets its version pick Agile or Standard encryption and tries the
 * candidate passwords through that scheme, then streams EncryptedPackage segment by segment
 * through the resulting PackageCipher. The stream's 8-byte size prefix and every stored segment,
 * padding included, go to see() in order before intact() is asked, so the integrity check covers
 * the whole stream.
 */
#include "sheets/encryption/EncryptedPackage.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "sheets/Error.h"
#include "sheets/Messages.h"
#include "sheets/encryption/AgileEncryption.h"
#include "sheets/encryption/StandardEncryption.h"
#include "sheets/xls/Biff.h"
#include "sheets/xls/Crypto.h"

namespace sheets::encryption {

namespace {

using xls::le16;
using xls::le32;

// The parameters are a few hundred bytes (Standard) or a few kilobytes of XML (Agile, more with
// certificates); far more is not an encryption descriptor.
constexpr std::uint64_t kMaxInfoSize = 1U << 20;
// The package's plain size, stored as 64 bits little-endian at the start of the stream.
constexpr std::size_t kSizeField = 8;

const char kInfo[] = "the encryption information";
const char kPackage[] = "the encrypted package";

// Throws when the stream is absent or larger than kMaxInfoSize, so the buffer is bounded before it
// is allocated.
std::vector<std::uint8_t> readInfo(const xls::CompoundFile& file)
{
    const std::string& path = file.source().path();
    const auto* entry = file.rootChild("EncryptionInfo");
    if (entry == nullptr || entry->type != xls::CompoundFile::EntryType::Stream) {
        throw Error(msg::damaged(path, kInfo, "it is missing"));
    }
    const xls::CfbStream stream = file.openStream(*entry);
    if (stream.size() > kMaxInfoSize) {
        throw Error(msg::damaged(path, kInfo,
                                 "it is too large (" + std::to_string(stream.size()) + " bytes)"));
    }
    std::vector<std::uint8_t> info(static_cast<std::size_t>(stream.size()));
    // Shrinks to what was actually read, so a short read yields a shorter vector instead of
    // trailing zeros.
    info.resize(stream.read(0, info.data(), info.size()));
    return info;
}

std::unique_ptr<PackageCipher> unlock(const std::vector<std::uint8_t>& info,
                                      const std::vector<std::string>& passwords,
                                      const std::string& path)
{
    // The two 16-bit version numbers plus 4 more bytes come before anything else, for either
    // scheme.
    if (info.size() < 8) {
        throw Error(msg::damaged(path, kInfo, "it is too short"));
    }
    const std::uint16_t major = le16(info.data());
    const std::uint16_t minor = le16(info.data() + 2);
    if (major == 4 && minor == 4) {
        // Agile's descriptor is XML starting after the 8 bytes of version and the 4 that follow
        // it.
        const auto* xml = reinterpret_cast<const char*>(info.data() + 8);
        return AgileEncryption::unlock(std::string_view(xml, info.size() - 8), passwords, path);
    }
    // Versions 2.2, 3.2 and 4.2 are Standard encryption; that scheme parses the header itself, so
    // it gets the whole stream.
    if (major >= 2 && major <= 4 && minor == 2) {
        return StandardEncryption::unlock(info, passwords);
    }
    // Extensible encryption and whatever comes later: not ours to decrypt.
    return nullptr;
}

} // namespace

std::string decryptPackage(const xls::CompoundFile& file, const OpenOptions& options)
{
    const std::string& path = file.source().path();
    const std::vector<std::uint8_t> info = readInfo(file);
    // A nullptr here covers both no password fitting and a scheme not handled, so both surface as
    // password protected.
    const auto cipher =
        unlock(info, xls::candidatePasswords(options.hasPassword, options.password), path);
    if (cipher == nullptr) {
        throw Error(msg::passwordProtected(path));
    }

    const auto* entry = file.rootChild("EncryptedPackage");
    if (entry == nullptr || entry->type != xls::CompoundFile::EntryType::Stream) {
        throw Error(msg::damaged(path, kPackage, "it is missing"));
    }
    const xls::CfbStream stream = file.openStream(*entry);
    std::array<std::uint8_t, PackageCipher::kSegmentSize> segment{};
    // The first 8 bytes are read into the segment buffer, which is reused for every segment after.
    if (stream.read(0, segment.data(), kSizeField) != kSizeField) {
        throw Error(msg::damaged(path, kPackage, "it is too short to hold its size"));
    }
    // The size field is part of what the integrity check covers, so it goes to see() before any
    // segment.
    cipher->see(std::span(segment.data(), kSizeField));
    const std::uint64_t size =
        le32(segment.data()) | (static_cast<std::uint64_t>(le32(segment.data() + 4)) << 32);
    // Cannot wrap: the read above returned 8 bytes, so the stream holds at least that many.
    const std::uint64_t stored = stream.size() - kSizeField;
    // The package is encrypted in whole units, so the stream holds at least its size rounded up.
    const std::uint64_t unit = cipher->unit();
    // size > stored is tested first so the rounding cannot overflow. With size 5000 and unit 16,
    // the rounded 5008 must fit in stored.
    if (size > stored || (size + unit - 1) / unit * unit > stored) {
        throw Error(msg::damaged(path, kPackage,
                                 "it is cut short: it holds " + std::to_string(stored) +
                                     " bytes of a package of " + std::to_string(size)));
    }

    std::string package;
    package.reserve(static_cast<std::size_t>(size));
    std::uint32_t index = 0;
    // Goes on to the end of stored, not of size, because see() must get the padding as well; index
    // counts segments from 0.
    for (std::uint64_t pos = 0; pos < stored; pos += segment.size(), ++index) {
        const std::size_t n = stream.read(
            kSizeField + pos, segment.data(),
            static_cast<std::size_t>(std::min<std::uint64_t>(segment.size(), stored - pos)));
        // The check covers the stream as stored, padding and all.
        cipher->see(std::span(segment.data(), n));
        // Segments wholly past size are padding: they are seen but neither decrypted nor kept.
        if (pos < size) {
            cipher->decryptSegment(index, segment.data(), n);
            // Trims the last segment to the package's size. With size 5000 and stored 5008,
            // segment 1 has n = 912 and keeps 904.
            const auto keep = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - pos));
            package.append(reinterpret_cast<const char*>(segment.data()), keep);
        }
    }
    // Asked only after every stored byte has gone through see().
    if (!cipher->intact()) {
        throw Error(msg::damaged(path, kPackage,
                                 "it fails its integrity check (it was changed or cut short)"));
    }
    return package;
}

} // namespace sheets::encryption
