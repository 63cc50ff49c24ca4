/*
 * Lists one folder against a DOS wildcard mask and hands out its entries in a fixed order that
 * ignores letter case. The Listing constructor reads the whole folder through ReadAll, which drops
 * "." and "..", unrequested hidden entries and folders, and names the mask rejects. It then sorts
 * what is left once, by SortKey with the raw bytes as tie-break, and Next walks that sorted
 * vector. WildcardMask compiles the mask into tokens once, and Run matches each name by tracking
 * every mask position reachable so far.
 */
#include "platform/DirListing.h"

#include "platform/FileNames.h"

#include <QFile>
#include <algorithm>
#include <bitset>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace DirListing {

namespace {

// The bitset fallback has MaxTokens + 1 bits: one per token, plus the final state n that means the
// whole mask has matched.
constexpr size_t MaxTokens = 511;

// Mask literals and name characters both pass through here, so comparing folded values ignores
// case; for example, 'Q' (0x51) becomes 'q' (0x71) on the ASCII path.
char16_t Fold(char16_t c)
{
    if (c < 0x80) {
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    }
    return QChar(c).toCaseFolded().unicode();
}

} // namespace

WildcardMask::WildcardMask(const QString& mask)
{
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const char16_t c = mask[i].unicode();
        if (c == u'*') {
            if (!FTokens.empty() && FTokens.back().K == Kind::Star) {
                continue; // "**" is "*"
            }
            FTokens.push_back({Kind::Star, 0});
        } else if (c == u'?') {
            FTokens.push_back({Kind::Question, 0});
        } else if (c == u'.') {
            // The scan starts past the dot, so a dot that ends the mask finds nothing after it and
            // stays a Dot. "a." and "*.*" give a Dot, while "*.txt" gives a literal dot.
            bool onlyWild = true;
            for (qsizetype j = i + 1; j < mask.size() && onlyWild; ++j) {
                onlyWild = mask[j] == u'*' || mask[j] == u'?';
            }
            FTokens.push_back({onlyWild ? Kind::Dot : Kind::Literal, u'.'});
        } else {
            FTokens.push_back({Kind::Literal, Fold(c)});
        }
    }
    // A name is at most 255 bytes, so a longer mask of literals could never match anyway.
    FTooLong = FTokens.size() > MaxTokens;
    // Tested on the collapsed tokens, so "**.**" counts as "*.*" here.
    FMatchesAll = !FTokens.empty() && FTokens[0].K == Kind::Star &&
                  (FTokens.size() == 1 || (FTokens.size() == 3 && FTokens[1].K == Kind::Dot &&
                                           FTokens[2].K == Kind::Star));
}

// Run needs one state bit for each index 0..n, so a uint64_t serves only while n is below 64;
// longer masks use the bitset.
bool WildcardMask::Matches(QStringView name) const
{
    if (FMatchesAll) {
        return true;
    }
    if (FTooLong) {
        return false;
    }
    // Masks are short: the states fit one machine word nearly always.
    return FTokens.size() < 64 ? Run<uint64_t>(name) : Run<std::bitset<MaxTokens + 1>>(name);
}

namespace {

template <typename S> bool Test(const S& s, size_t i)
{
    if constexpr (std::is_same_v<S, uint64_t>) {
        return ((s >> i) & 1u) != 0;
    } else {
        return s.test(i);
    }
}

template <typename S> void Set(S& s, size_t i)
{
    if constexpr (std::is_same_v<S, uint64_t>) {
        s |= uint64_t{1} << i;
    } else {
        s.set(i);
    }
}

template <typename S> bool None(const S& s)
{
    if constexpr (std::is_same_v<S, uint64_t>) {
        return s == 0;
    } else {
        return s.none();
    }
}

} // namespace

// State i means the first i tokens have matched; state n means the whole mask has.
template <typename States> bool WildcardMask::Run(QStringView name) const
{
    // A set-of-states simulation of the mask: linear in the name, no backtracking.
    const size_t n = FTokens.size();
    States states{};
    Set(states, 0);
    const auto closure = [&](States& s, bool atEnd, bool atDot) {
        // Scanning upward lets one pass follow a chain of empty matches, since a state set at i +
        // 1 is seen when the loop reaches it. At the end of a name, the tail "?*" moves from state
        // 0 through 1 to 2 in one call.
        for (size_t i = 0; i < n; ++i) {
            if (!Test(s, i)) {
                continue;
            }
            const Kind k = FTokens[i].K;
            if (k == Kind::Star || (k == Kind::Question && (atEnd || atDot)) ||
                (k == Kind::Dot && atEnd)) {
                Set(s, i + 1);
            }
        }
    };
    for (qsizetype p = 0; p < name.size(); ++p) {
        const char16_t c = Fold(name[p].unicode());
        // The closure runs before each character, with atDot telling whether that character is a
        // dot, so "?" may match nothing just before a dot; atEnd is false, so a Dot cannot skip in
        // mid-name.
        closure(states, false, c == u'.');
        States next{};
        for (size_t i = 0; i < n; ++i) {
            if (!Test(states, i)) {
                continue;
            }
            const Token& t = FTokens[i];
            switch (t.K) {
            case Kind::Star:
                Set(next, i);
                break;
            case Kind::Question:
                Set(next, i + 1);
                break;
            case Kind::Dot:
            case Kind::Literal:
                if (t.C == c) {
                    Set(next, i + 1);
                }
                break;
            }
        }
        states = next;
        // Once no state survives, no later character can revive one, so the scan stops early.
        if (None(states)) {
            return false;
        }
    }
    // The last closure lets trailing stars, question marks and a Dot match the end of the name.
    // For example, mask "ab?" on the name "ab" reaches state 2 after both letters, and "?" at the
    // end moves it to 3 = n, a match.
    closure(states, true, false);
    return Test(states, n);
}

namespace {

// The characters of a name for NameLess: UTF-8 decoded, every byte that does not begin a valid
// sequence taken as U+DC00 plus its value (above every other character of the first plane that
// a name holds in practice), each character made upper case.
std::u32string SortKey(const QByteArray& raw)
{
    std::u32string key;
    key.reserve(static_cast<size_t>(raw.size()));
    const qsizetype n = raw.size();
    for (qsizetype i = 0; i < n;) {
        char32_t c = 0;
        int length = platform::Utf8SequenceAt(raw, i, c);
        // Utf8SequenceAt fails only on a byte of 0x80 or more, so an escaped byte gets a key from
        // U+DC80 to U+DCFF.
        if (length == 0) {
            c = 0xDC00 + static_cast<unsigned char>(raw[i]);
            length = 1;
        }
        if (c < 0x80) {
            key.push_back(c >= U'a' && c <= U'z' ? c - 32 : c);
        } else {
            // An escaped byte (length 1 but not ASCII) keeps its value; every decoded character
            // above ASCII is upper-cased by Qt.
            key.push_back(length == 1 ? c : static_cast<char32_t>(QChar::toUpper(c)));
        }
        i += length;
    }
    return key;
}

} // namespace

// Both keys are built on every call; Listing applies the same two-step rule with keys made once.
// For example, "A" and "a" have equal keys, so the bytes decide and "A" (0x41) comes first.
bool NameLess(const QByteArray& a, const QByteArray& b)
{
    const std::u32string ka = SortKey(a);
    const std::u32string kb = SortKey(b);
    if (ka != kb) {
        return ka < kb;
    }
    return a < b; // QByteArray compares its bytes unsigned
}

Listing::Listing(const QString& folder, const QString& mask, uint32_t requested)
    : FFolder(platform::EncodeFileName(folder)), FMask(mask), FRequested(requested)
{
    // An empty folder means the current one; otherwise FFolder ends in "/", so ReadAll builds a
    // path by plain concatenation.
    DIR* dir = opendir(FFolder.isEmpty() ? "." : FFolder.constData());
    // A folder that cannot be opened leaves FEntries empty, and Next returns false at once.
    if (dir == nullptr) {
        return;
    }
    ReadAll(dir);
    closedir(dir);
    // Sorting on keys made once per name, not once per comparison.
    std::vector<std::pair<std::u32string, size_t>> keys;
    keys.reserve(FEntries.size());
    for (size_t i = 0; i < FEntries.size(); ++i) {
        keys.emplace_back(SortKey(FEntries[i].Raw), i);
    }
    // Same order as NameLess: keys first, then raw bytes, which differ between any two names in
    // one folder.
    std::sort(keys.begin(), keys.end(), [this](const auto& x, const auto& y) {
        if (x.first != y.first) {
            return x.first < y.first;
        }
        return FEntries[x.second].Raw < FEntries[y.second].Raw;
    });
    std::vector<Found> sorted;
    sorted.reserve(FEntries.size());
    for (const auto& k : keys) {
        sorted.push_back(std::move(FEntries[k.second]));
    }
    FEntries = std::move(sorted);
}

Listing::~Listing() = default;

void Listing::ReadAll(void* handle)
{
    DIR* dir = static_cast<DIR*>(handle);
    while (dirent* d = readdir(dir)) {
        const char* raw = d->d_name;
        // Skips exactly "." and ".."; other names that begin with a dot go on to be marked hidden.
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0))) {
            continue;
        }
        uint32_t attr = 0;
        if (raw[0] == '.') {
            attr |= faHidden;
        }
        if ((attr & faHidden) != 0 && (FRequested & faHidden) == 0) {
            continue;
        }
        // The type first, the name after: the type is nearly always free (d_type), while
        // decoding and matching the name is not.
        unsigned char type = d->d_type;
        if (type == DT_UNKNOWN || type == DT_LNK) {
            // The file system did not say, or the entry is a link whose target decides
            // whether it is a folder.
            const QByteArray path = FFolder + QByteArray(raw);
            struct stat st {};
            if (lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
                attr |= faSymLink;
                struct stat target {};
                // A link to a folder carries faDirectory as well as faSymLink; a dangling link,
                // whose stat fails, keeps only faSymLink.
                if (stat(path.constData(), &target) == 0 && S_ISDIR(target.st_mode)) {
                    attr |= faDirectory;
                }
            } else if (S_ISDIR(st.st_mode)) {
                attr |= faDirectory;
            }
        } else if (type == DT_DIR) {
            attr |= faDirectory;
        }
        if ((attr & faDirectory) != 0 && (FRequested & faDirectory) == 0) {
            continue;
        }
        // The mask sees the decoded name, so bytes that are not UTF-8 meet it as the characters
        // U+DC80..U+DCFF.
        if (!FMask.Matches(platform::DecodeFileName(raw))) {
            continue;
        }
        // Links to files also get faNormal here; faReadOnly is never set in a listing.
        if ((attr & (faDirectory | faHidden)) == 0) {
            attr |= faNormal;
        }
        FEntries.push_back({QByteArray(raw), attr});
    }
}

// Hands out one entry per call in sorted order, decoding the name only at this point; after the
// last entry it keeps returning false.
bool Listing::Next(Entry& entry)
{
    if (FNext >= FEntries.size()) {
        return false;
    }
    Found& found = FEntries[FNext++];
    entry.Name = platform::DecodeFileName(found.Raw);
    entry.Attr = found.Attr;
    return true;
}

uint32_t FileAttributes(const QString& path, bool* ok)
{
    const QByteArray encoded = platform::EncodeFileName(path);
    struct stat st {};
    uint32_t attr = 0;
    if (lstat(encoded.constData(), &st) != 0) {
        if (ok != nullptr) {
            *ok = false;
        }
        return 0;
    }
    if (S_ISLNK(st.st_mode)) {
        attr |= faSymLink;
        struct stat target {};
        if (stat(encoded.constData(), &target) == 0 && S_ISDIR(target.st_mode)) {
            attr |= faDirectory;
        }
    } else if (S_ISDIR(st.st_mode)) {
        attr |= faDirectory;
    }
    // With no slash, the index is -1 and mid(0) tests the whole path; "dir/.cache" is hidden by
    // its last part ".cache".
    const qsizetype slash = path.lastIndexOf(u'/');
    if (path.mid(slash + 1).startsWith(u'.')) {
        attr |= faHidden;
    }
    // access follows a final link, so a dangling link, whose target cannot be checked, is also
    // marked read-only.
    if (access(encoded.constData(), W_OK) != 0) {
        attr |= faReadOnly;
    }
    if ((attr & (faDirectory | faHidden | faReadOnly)) == 0) {
        attr |= faNormal;
    }
    if (ok != nullptr) {
        *ok = true;
    }
    return attr;
}

} // namespace DirListing
