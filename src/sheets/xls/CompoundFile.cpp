/*
 * Parses an OLE compound file and maps each stream named in its directory onto byte ranges of the
 * underlying file. The constructor reads the header, then the whole FAT through the header's and
 * the DIFAT's lists of sector ids, then the directory, in that order, since each step uses values
 * the previous one set. openStream turns a directory entry into a CfbStream: big streams follow
 * FAT chains of whole sectors, and small ones follow mini-FAT chains through the root entry's
 * stream. Both end up as an extent list, so later reads need no chain walks. Inconsistencies found
 * on the way throw sheets::Error through damaged or notCompound.
 */
#include "sheets/xls/CompoundFile.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/Utf8.h"
#include "sheets/Error.h"
#include "sheets/Messages.h"

namespace sheets::xls {

namespace {

constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFA;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::uint32_t kMiniStreamCutoff = 4096;
constexpr std::uint32_t kMiniSectorSize = 64;
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kHeaderDifatEntries = 109;
constexpr std::size_t kDirEntrySize = 128;
constexpr std::array<std::uint8_t, 8> kSignature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t le64(const std::uint8_t* p)
{
    return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

std::string utf8Name(const std::u16string& name)
{
    std::string out;
    for (const char16_t c : name) {
        // Names never need surrogate pairs in practice; a lone half shows as U+FFFD.
        base::appendUtf8(out, (c >= 0xD800 && c <= 0xDFFF) ? char32_t(0xFFFD) : char32_t(c));
    }
    return out;
}

std::string streamLabel(const CompoundFile::Entry& e)
{
    return "stream \"" + utf8Name(e.name) + "\"";
}

// Only ASCII letters compare case-insensitively; other characters must match exactly, and the
// lengths must be equal.
bool sameName(const std::u16string& name, std::string_view ascii)
{
    if (name.size() != ascii.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        char16_t a = name[i];
        char16_t b = static_cast<unsigned char>(ascii[i]);
        if (a >= u'a' && a <= u'z') {
            a = static_cast<char16_t>(a - 32);
        }
        if (b >= u'a' && b <= u'z') {
            b = static_cast<char16_t>(b - 32);
        }
        if (a != b) {
            return false;
        }
    }
    return true;
}

// Appends a run of bytes to an extent list, merging it with the previous run when the two
// touch in the file (the usual case: writers lay streams out in order).
void addExtent(std::vector<CfbStream::Extent>& extents, std::uint64_t streamPos,
               std::uint64_t filePos, std::uint32_t length)
{
    if (!extents.empty()) {
        CfbStream::Extent& last = extents.back();
        // The second test keeps a merged run within 0x7FFFFFFF bytes. Example: {streamPos 0,
        // filePos 1024, length 512} followed by a sector at file offset 1536 becomes one run of
        // length 1024.
        if (last.filePos + last.length == filePos && last.length <= 0x7FFFFFFFu - length) {
            last.length += length;
            return;
        }
    }
    extents.push_back({streamPos, filePos, length});
}

} // namespace

std::size_t CfbStream::read(std::uint64_t pos, std::uint8_t* dst, std::size_t n) const
{
    // A read starting at or past the end yields 0, and a longer one is clipped to the stream, so
    // the return value may be less than n.
    if (pos >= size_ || n == 0) {
        return 0;
    }
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - pos));
    // upper_bound finds the first extent that starts after pos. Example: with extents at stream
    // positions 0 and 512, each 512 long, and pos 700, it returns end. The decrement lands on the
    // second extent, and reading starts 188 bytes into it, taking at most 324 bytes there.
    auto it = std::upper_bound(extents_.begin(), extents_.end(), pos,
                               [](std::uint64_t p, const Extent& e) { return p < e.streamPos; });
    // The extents cover [0, size_) without gaps, so the one before upper_bound holds pos.
    --it;
    std::size_t done = 0;
    // Each pass finishes one extent. After the first pass inExtent is 0, because pos then equals
    // the next extent's streamPos.
    while (done < n && it != extents_.end()) {
        const std::uint64_t inExtent = pos - it->streamPos;
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(n - done, it->length - inExtent));
        source_->read(it->filePos + inExtent, dst + done, take);
        done += take;
        pos += take;
        ++it;
    }
    return done;
}

// Maps one stream position to a file offset with the same lookup as read. openStream checks
// miniPos + len against the mini stream's size before asking.
std::uint64_t CfbStream::filePosition(std::uint64_t pos) const
{
    auto it = std::upper_bound(extents_.begin(), extents_.end(), pos,
                               [](std::uint64_t p, const Extent& e) { return p < e.streamPos; });
    --it;
    return it->filePos + (pos - it->streamPos);
}

void CompoundFile::damaged(const std::string& what) const
{
    throw Error(msg::damaged(source_->path(), "", what));
}

CompoundFile::CompoundFile(std::unique_ptr<ByteSource> source) : source_(std::move(source))
{
    fileSize_ = source_->size();
    // The order matters: readFat needs the sector size, the counts and the DIFAT list from the
    // header, and readDirectory walks its chain through fat_.
    readHeader();
    readFat();
    readDirectory();
}

CompoundFile::~CompoundFile() = default;

void CompoundFile::notCompound() const
{
    throw Error(
        msg::cannotOpen(source_->path(), "it is not a compound file, so not an .xls workbook"));
}

void CompoundFile::readHeader()
{
    std::array<std::uint8_t, kHeaderSize> h{};
    // A file shorter than the header is called damaged only if it still begins with the signature;
    // anything else is simply not a compound file.
    if (fileSize_ < kHeaderSize) {
        if (fileSize_ >= kSignature.size()) {
            source_->read(0, h.data(), kSignature.size());
            if (std::memcmp(h.data(), kSignature.data(), kSignature.size()) == 0) {
                damaged("the compound file is cut short inside its header");
            }
        }
        notCompound();
    }
    source_->read(0, h.data(), h.size());
    if (std::memcmp(h.data(), kSignature.data(), kSignature.size()) != 0) {
        notCompound();
    }
    if (le16(h.data() + 28) != 0xFFFE) {
        damaged("the compound file header has an unknown byte order mark");
    }
    // Only shifts 9 and 12 are accepted, that is, 512- or 4096-byte sectors.
    sectorShift_ = le16(h.data() + 30);
    if (sectorShift_ != 9 && sectorShift_ != 12) {
        damaged("the compound file header gives an invalid sector size (2^" +
                std::to_string(sectorShift_) + " bytes)");
    }
    if (le16(h.data() + 32) != 6) {
        damaged("the compound file header gives an invalid mini sector size");
    }
    version4_ = le16(h.data() + 26) >= 4;
    // sectorCount_ below counts a partial last sector as a whole one: a 1600-byte file with
    // 512-byte sectors gives (1088 + 511) >> 9 = 3 sectors, numbered 0 to 2.
    sectorSize_ = 1u << sectorShift_;
    // Sector n starts at (n + 1) * sectorSize_: the header fills sector -1.
    sectorCount_ =
        fileSize_ > sectorSize_ ? (fileSize_ - sectorSize_ + sectorSize_ - 1) >> sectorShift_ : 0;
    fatSectors_ = le32(h.data() + 44);
    firstDirSector_ = le32(h.data() + 48);
    firstMiniFatSector_ = le32(h.data() + 60);
    miniFatSectors_ = le32(h.data() + 64);
    firstDifatSector_ = le32(h.data() + 68);
    difatSectors_ = le32(h.data() + 72);
    // The header holds the first 109 FAT sector ids; the rest, if any, come from the DIFAT chain
    // in readFat.
    headerDifat_.resize(kHeaderDifatEntries);
    for (std::size_t i = 0; i < kHeaderDifatEntries; ++i) {
        headerDifat_[i] = le32(h.data() + 76 + 4 * i);
    }
}

void CompoundFile::readFat()
{
    // Each FAT sector needs a sector of the file, so having none, or more FAT sectors than the
    // file has sectors, cannot be right.
    if (fatSectors_ == 0 || fatSectors_ > sectorCount_) {
        damaged("the compound file header claims " + std::to_string(fatSectors_) +
                " allocation table sectors in a file of " + std::to_string(sectorCount_) +
                " sectors");
    }
    std::vector<std::uint32_t> fatIds;
    fatIds.reserve(fatSectors_);
    for (std::size_t i = 0; i < kHeaderDifatEntries && fatIds.size() < fatSectors_; ++i) {
        fatIds.push_back(headerDifat_[i]);
    }
    // The rest of the list lives in a chain of DIFAT sectors, each ending with the next one's id.
    std::vector<std::uint8_t> buf(sectorSize_);
    // Each DIFAT sector holds sectorSize_ / 4 ids, and the last of them links onward, which leaves
    // 127 FAT ids per 512-byte sector.
    const std::uint32_t perSector = sectorSize_ / 4 - 1;
    std::uint32_t difat = firstDifatSector_;
    std::vector<bool> seen;
    while (fatIds.size() < fatSectors_) {
        if (difat >= sectorCount_ || difat > kMaxRegSect) {
            damaged("the list of allocation table sectors is broken at sector " +
                    std::to_string(difat) + " (" + std::to_string(fatIds.size()) + " of " +
                    std::to_string(fatSectors_) + " found)");
        }
        // seen is sized lazily, so a file whose FAT ids all fit in the header never allocates it.
        // It is what stops a DIFAT chain that loops.
        if (seen.empty()) {
            seen.resize(sectorCount_);
        }
        if (seen[difat]) {
            damaged("the list of allocation table sectors loops back to sector " +
                    std::to_string(difat));
        }
        seen[difat] = true;
        const std::uint64_t off = (static_cast<std::uint64_t>(difat) + 1) << sectorShift_;
        if (off + sectorSize_ > fileSize_) {
            damaged("the list of allocation table sectors runs past the end of the file");
        }
        source_->read(off, buf.data(), sectorSize_);
        for (std::uint32_t i = 0; i < perSector && fatIds.size() < fatSectors_; ++i) {
            fatIds.push_back(le32(buf.data() + 4 * std::size_t{i}));
        }
        difat = le32(buf.data() + 4 * std::size_t{perSector});
    }

    // fat_ maps every sector id to its successor. It holds fatSectors_ sectors of sectorSize_ / 4
    // entries each; for example, 3 sectors at 512 bytes give 384 entries.
    fat_.resize(static_cast<std::size_t>(fatSectors_) * (sectorSize_ / 4));
    for (std::size_t i = 0; i < fatIds.size(); ++i) {
        const std::uint32_t id = fatIds[i];
        const std::uint64_t off = (static_cast<std::uint64_t>(id) + 1) << sectorShift_;
        if (id > kMaxRegSect || id >= sectorCount_ || off + sectorSize_ > fileSize_) {
            damaged("allocation table sector " + std::to_string(i) + " lies outside the file");
        }
        source_->read(off, buf.data(), sectorSize_);
        for (std::uint32_t k = 0; k < sectorSize_ / 4; ++k) {
            fat_[i * (sectorSize_ / 4) + k] = le32(buf.data() + 4 * std::size_t{k});
        }
    }
}

// Follows fat_ from start until kEndOfChain or until maxSectors sectors, returning the ids in
// order. visited_ is shared, mutable scratch sized to fat_. Every id set during a walk is cleared
// again before returning and before a loop is reported, so the next walk starts from all false.
std::vector<std::uint32_t> CompoundFile::walkChain(std::uint32_t start, std::uint64_t maxSectors,
                                                   const std::string& what) const
{
    std::vector<std::uint32_t> chain;
    if (visited_.size() != fat_.size()) {
        visited_.assign(fat_.size(), false);
    }
    std::uint32_t sector = start;
    while (chain.size() < maxSectors && sector != kEndOfChain) {
        if (sector > kMaxRegSect) {
            damaged("the sector chain of " + what + " is broken after " +
                    std::to_string(chain.size()) + " sectors");
        }
        // Both bounds are checked, because fat_ may describe more sectors than the file has, and
        // sectorCount_ may exceed the table.
        if (sector >= fat_.size() || sector >= sectorCount_) {
            damaged("the sector chain of " + what + " points outside the file (sector " +
                    std::to_string(sector) + ")");
        }
        if (visited_[sector]) {
            for (const std::uint32_t s : chain) {
                visited_[s] = false;
            }
            damaged("the sector chain of " + what + " loops back to sector " +
                    std::to_string(sector));
        }
        visited_[sector] = true;
        chain.push_back(sector);
        sector = fat_[sector];
    }
    for (const std::uint32_t s : chain) {
        visited_[s] = false;
    }
    return chain;
}

void CompoundFile::readDirectory()
{
    // The directory's length is not stored anywhere, so its chain is bounded only by the number of
    // sectors in the file.
    const std::vector<std::uint32_t> chain =
        walkChain(firstDirSector_, sectorCount_, "the directory");
    if (chain.empty()) {
        damaged("the compound file has no directory");
    }
    std::vector<std::uint8_t> buf(sectorSize_);
    for (const std::uint32_t sector : chain) {
        const std::uint64_t off = (static_cast<std::uint64_t>(sector) + 1) << sectorShift_;
        if (off + sectorSize_ > fileSize_) {
            damaged("the directory runs past the end of the file");
        }
        source_->read(off, buf.data(), sectorSize_);
        // Each sector holds sectorSize_ / 128 entries: 4 at 512 bytes and 32 at 4096. Entries of
        // every type are kept, so that the left, right and child indexes stay positions in
        // entries_.
        for (std::size_t at = 0; at + kDirEntrySize <= sectorSize_; at += kDirEntrySize) {
            const std::uint8_t* p = buf.data() + at;
            Entry e;
            const std::uint8_t type = p[66];
            switch (type) {
            case 0:
                e.type = EntryType::Empty;
                break;
            case 1:
                e.type = EntryType::Storage;
                break;
            case 2:
                e.type = EntryType::Stream;
                break;
            case 5:
                e.type = EntryType::Root;
                break;
            default:
                e.type = EntryType::Other;
                break;
            }
            // The stored name length is in bytes and includes the terminator. It is capped at the
            // 64-byte field, and a 0 unit also ends the name, so at most 32 UTF-16 units are read.
            const std::size_t nameBytes = std::min<std::size_t>(le16(p + 64), 64);
            for (std::size_t i = 0; i + 1 < nameBytes; i += 2) {
                const char16_t c = le16(p + i);
                if (c == 0) {
                    break;
                }
                e.name += c;
            }
            e.left = le32(p + 68);
            e.right = le32(p + 72);
            e.child = le32(p + 76);
            e.start = le32(p + 116);
            // Version 3 files may leave garbage in the high half of the size.
            e.size = version4_ ? le64(p + 120) : le32(p + 120);
            entries_.push_back(std::move(e));
        }
    }
    // The chain was not empty and every sector adds entries, so front() exists.
    if (entries_.front().type != EntryType::Root) {
        damaged("the compound file's directory does not start with its root entry");
    }
}

// Once loaded, miniFat_ is kept. With no mini FAT sectors it stays empty, so a small stream's
// first chain check reports the chain broken.
void CompoundFile::readMiniFat()
{
    if (!miniFat_.empty() || miniFatSectors_ == 0) {
        return;
    }
    const std::vector<std::uint32_t> chain =
        walkChain(firstMiniFatSector_, miniFatSectors_, "the mini allocation table");
    std::vector<std::uint8_t> buf(sectorSize_);
    for (const std::uint32_t sector : chain) {
        const std::uint64_t off = (static_cast<std::uint64_t>(sector) + 1) << sectorShift_;
        if (off + sectorSize_ > fileSize_) {
            damaged("the mini allocation table runs past the end of the file");
        }
        source_->read(off, buf.data(), sectorSize_);
        for (std::uint32_t k = 0; k < sectorSize_ / 4; ++k) {
            miniFat_.push_back(le32(buf.data() + 4 * std::size_t{k}));
        }
    }
}

std::vector<std::uint32_t> CompoundFile::rootChildIndexes() const
{
    // The children of a storage form a tree through the left and right sibling links. Walk it
    // with an explicit stack and refuse to visit an entry twice, so that a damaged tree can
    // neither loop nor recurse without end.
    std::vector<std::uint32_t> out;
    std::vector<bool> seen(entries_.size());
    std::vector<std::uint32_t> stack;
    // Only the root's own children are listed; the child links of sub-storages are not followed.
    stack.push_back(entries_.front().child);
    while (!stack.empty()) {
        const std::uint32_t i = stack.back();
        stack.pop_back();
        if (i == kNoStream || i >= entries_.size() || seen[i]) {
            continue;
        }
        seen[i] = true;
        out.push_back(i);
        // Pushing right before left means the left subtree is popped first.
        stack.push_back(entries_[i].right);
        stack.push_back(entries_[i].left);
    }
    return out;
}

const CompoundFile::Entry* CompoundFile::rootChild(std::string_view asciiName) const
{
    for (const std::uint32_t i : rootChildIndexes()) {
        if (sameName(entries_[i].name, asciiName)) {
            return &entries_[i];
        }
    }
    return nullptr;
}

std::vector<std::string> CompoundFile::rootChildNames() const
{
    std::vector<std::string> names;
    for (const std::uint32_t i : rootChildIndexes()) {
        names.push_back(utf8Name(entries_[i].name));
    }
    return names;
}

// The returned stream's extents cover [0, entry.size) without gaps, which CfbStream::read relies
// on.
CfbStream CompoundFile::openStream(const Entry& entry) const
{
    const std::string what = streamLabel(entry);
    if (entry.size > fileSize_) {
        damaged("the " + what + " claims " + std::to_string(entry.size) +
                " bytes, more than the whole file holds");
    }
    std::vector<CfbStream::Extent> extents;
    if (entry.size == 0) {
        return {source_.get(), std::move(extents), 0};
    }
    // The root entry always takes the big-sector path, whatever its size, since its stream is the
    // mini stream itself.
    if (entry.size >= kMiniStreamCutoff || entry.type == EntryType::Root) {
        // Example: 5000 bytes with 512-byte sectors need 10 sectors, and the last contributes 5000
        // - 4608 = 392 bytes.
        const std::uint64_t needed = (entry.size + sectorSize_ - 1) >> sectorShift_;
        const std::vector<std::uint32_t> chain = walkChain(entry.start, needed, "the " + what);
        // walkChain stops at maxSectors, so a longer chain is simply cut; only a chain that is too
        // short is an error.
        if (chain.size() < needed) {
            damaged("the " + what + " ends after " + std::to_string(chain.size()) + " of its " +
                    std::to_string(needed) + " sectors");
        }
        std::uint64_t pos = 0;
        for (const std::uint32_t sector : chain) {
            const std::uint64_t off = (static_cast<std::uint64_t>(sector) + 1) << sectorShift_;
            const auto len =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(sectorSize_, entry.size - pos));
            if (off + len > fileSize_) {
                damaged("the " + what + " runs past the end of the file");
            }
            addExtent(extents, pos, off, len);
            pos += len;
        }
        return {source_.get(), std::move(extents), entry.size};
    }

    // A small stream lives in 64-byte sectors inside the root entry's stream.
    const_cast<CompoundFile*>(this)->readMiniFat();
    const CfbStream mini = openStream(entries_.front());
    // Example: a 100-byte stream needs 2 mini sectors, of 64 and 36 bytes, and mini sector k sits
    // at offset k * 64 of the root's stream.
    const std::uint64_t needed = (entry.size + kMiniSectorSize - 1) / kMiniSectorSize;
    // This is kept local rather than using visited_, since visited_ is sized to fat_, not to
    // miniFat_.
    std::vector<bool> seen(miniFat_.size());
    std::uint32_t sector = entry.start;
    std::uint64_t pos = 0;
    for (std::uint64_t n = 0; n < needed; ++n) {
        if (sector >= miniFat_.size()) {
            damaged("the mini sector chain of the " + what + " is broken after " +
                    std::to_string(n) + " sectors");
        }
        if (seen[sector]) {
            damaged("the mini sector chain of the " + what + " loops back to mini sector " +
                    std::to_string(sector));
        }
        seen[sector] = true;
        const auto len =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(kMiniSectorSize, entry.size - pos));
        const std::uint64_t miniPos = static_cast<std::uint64_t>(sector) * kMiniSectorSize;
        if (miniPos + len > mini.size()) {
            damaged("the " + what + " lies outside the mini stream");
        }
        // A mini sector never straddles two big sectors (64 divides 512), so one lookup
        // finds all of it.
        const std::uint64_t filePos = mini.filePosition(miniPos);
        addExtent(extents, pos, filePos, len);
        pos += len;
        sector = miniFat_[sector];
    }
    return {source_.get(), std::move(extents), entry.size};
}

} // namespace sheets::xls
