/*
 * Skims the XML of a spreadsheet body without a full parser, recording into the caller's
 * TableEntry list each table's name, style, visibility and the last row and column that hold a
 * value. feed splits chunks into text and tags, and keeps a tag cut at a chunk boundary in carry_.
 * tag splits a tag into its name and quoted attributes, and startTag and endTag track the depth
 * and the depths at which the current table, row, cell and paragraph opened. Everything below
 * skipDepth_ is ignored. Once the skim gives up on markup it does not handle, every later feed
 * returns false.
 */
#include "sheets/ods/BodySkim.h"

#include <algorithm>
#include <charconv>

#include "base/Utf8.h"
#include "sheets/ods/TableReader.h"

namespace sheets::ods {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Empty, malformed or zero counts give 1. Anything above TableReader::kMaxRows, even a number too
// large for 64 bits, gives kMaxRows, so callers never see 0.
std::uint32_t repeatOf(std::string_view value)
{
    if (value.empty()) {
        return 1;
    }
    std::uint64_t n = 0;
    const auto res = std::from_chars(value.data(), value.data() + value.size(), n);
    if (res.ec == std::errc::result_out_of_range) {
        return TableReader::kMaxRows;
    }
    if (res.ec != std::errc{} || n == 0) {
        return 1;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, TableReader::kMaxRows));
}

// An attribute value with its references replaced; false when one is not well-formed.
bool unescape(std::string_view in, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '&') {
            out += in[i];
            continue;
        }
        // A reference runs from '&' to the next ';'. With no ';' the whole value is refused rather
        // than copied raw.
        const std::size_t semi = in.find(';', i);
        if (semi == std::string_view::npos) {
            return false;
        }
        const std::string_view ref = in.substr(i + 1, semi - i - 1);
        if (ref == "amp") {
            out += '&';
        } else if (ref == "lt") {
            out += '<';
        } else if (ref == "gt") {
            out += '>';
        } else if (ref == "quot") {
            out += '"';
        } else if (ref == "apos") {
            out += '\'';
        } else if (ref.size() > 1 && ref[0] == '#') {
            // A numeric reference: "&#65;" and "&#x41;" both append 'A'. Only a lowercase x
            // selects hex; in "&#X41;" the digits are "X41", which fail as decimal.
            const bool hex = ref[1] == 'x';
            std::uint32_t code = 0;
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            const auto res =
                std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            // Trailing characters, zero, values past U+10FFFF and surrogate halves are refused, so
            // appendUtf8 only gets Unicode scalar values.
            if (res.ec != std::errc{} || res.ptr != digits.data() + digits.size() || code == 0 ||
                code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                return false;
            }
            base::appendUtf8(out, static_cast<char32_t>(code));
        } else {
            return false;
        }
        i = semi;
    }
    return true;
}

} // namespace

// Each prefix gets its colon appended once here so qualified names can be compared whole. tables_
// is a reference, so the caller's vector must outlive the skim.
BodySkim::BodySkim(std::string table, std::string office, std::string text,
                   std::vector<TableEntry>& tables)
    : table_(std::move(table) + ":"), office_(std::move(office) + ":"),
      text_(std::move(text) + ":"), tables_(tables)
{}

// Matches prefix plus local name exactly. The length test keeps "table:table-row" from matching
// the local name "table".
bool BodySkim::is(std::string_view name, const std::string& prefix, std::string_view local) const
{
    return name.size() == prefix.size() + local.size() && name.starts_with(prefix) &&
           name.substr(prefix.size()) == local;
}

// Looks only at the table-namespace attributes of the tag being handled. An absent attribute and
// an empty one both give an empty view. The views point into that tag's text, so they are only
// good until the next tag.
std::string_view BodySkim::value(std::string_view local) const
{
    for (const Attribute& a : atts_) {
        if (a.name.size() == table_.size() + local.size() && a.name.starts_with(table_) &&
            a.name.substr(table_.size()) == local) {
            return a.value;
        }
    }
    return {};
}

namespace {

// Where the tag that starts at s[0] ('<') ends: the first '>' outside quotes; npos if not here.
std::size_t tagEnd(std::string_view s)
{
    // The opening quote character is remembered so that a '>' inside an attribute value does not
    // end the tag: in <a b=">"> the last '>' ends it.
    char quote = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

} // namespace

bool BodySkim::feed(std::span<const char> chunk)
{
    // After giving up or finishing, chunks are ignored, and the result keeps saying whether the
    // skim is still usable.
    if (gaveUp_ || done_) {
        return !gaveUp_;
    }
    std::string_view rest(chunk.data(), chunk.size());
    while (!rest.empty() && !done_) {
        if (!carry_.empty()) {
            // A tag cut by the chunk before: up to its end.
            const std::size_t before = carry_.size();
            // Only bytes up to the next '>' are appended, since that '>' may end the tag. If it
            // lies inside quotes, tagEnd finds nothing and the next pass appends the following
            // stretch.
            const std::size_t close = rest.find('>');
            const std::size_t take = close == std::string_view::npos ? rest.size() : close + 1;
            carry_.append(rest.substr(0, take));
            if (carry_.size() > kMaxTag) {
                gaveUp_ = true;
                return false;
            }
            const std::size_t end = tagEnd(carry_);
            if (end == std::string_view::npos) {
                rest.remove_prefix(take);
                continue;
            }
            // end indexes carry_, so subtracting the bytes carried in earlier gives this chunk's
            // share of the tag. With 10 bytes carried and the tag ending at index 14, 5 bytes of
            // rest are consumed.
            rest.remove_prefix(end + 1 - before);
            // The tag is copied out before carry_ is cleared, and the attribute views that tag
            // makes point into this copy.
            const std::string whole = carry_.substr(0, end + 1);
            carry_.clear();
            if (!tag(whole)) {
                gaveUp_ = true;
                return false;
            }
            continue;
        }
        const std::size_t open = rest.find('<');
        // Text between tags is never kept. Any non-empty run inside a paragraph, whitespace
        // included, only marks the cell as having text.
        const std::string_view text = rest.substr(0, open);
        if (paragraphDepth_ > 0 && skipDepth_ == 0 && !text.empty()) {
            textSeen_ = true;
        }
        if (open == std::string_view::npos) {
            return true;
        }
        rest.remove_prefix(open);
        const std::size_t end = tagEnd(rest);
        // A tag cut by the chunk's end waits in carry_ for the next chunk.
        if (end == std::string_view::npos) {
            carry_.assign(rest);
            return true;
        }
        if (!tag(rest.substr(0, end + 1))) {
            gaveUp_ = true;
            return false;
        }
        rest.remove_prefix(end + 1);
    }
    return true;
}

bool BodySkim::tag(std::string_view tag)
{
    // tag is "<...>".
    if (tag.size() < 3 || tag[1] == '!' || tag[1] == '?') {
        // Comments, CDATA, doctype declarations and processing instructions are refused, as is
        // anything shorter than "<a>".
        return false;
    }
    if (tag[1] == '/') {
        std::string_view name = tag.substr(2, tag.size() - 3);
        while (!name.empty() && isSpace(name.back())) {
            name.remove_suffix(1);
        }
        endTag(name);
        return true;
    }
    const bool empty = tag[tag.size() - 2] == '/';
    // body drops the angle brackets and any self-closing slash: "<table:table-cell/>" gives
    // "table:table-cell".
    std::string_view body = tag.substr(1, tag.size() - (empty ? 3 : 2));
    std::size_t i = 0;
    while (i < body.size() && !isSpace(body[i])) {
        ++i;
    }
    const std::string_view name = body.substr(0, i);
    atts_.clear();
    while (i < body.size()) {
        while (i < body.size() && isSpace(body[i])) {
            ++i;
        }
        if (i >= body.size()) {
            break;
        }
        const std::size_t eq = body.find('=', i);
        // An attribute without '=', or a 257th attribute, makes the skim give up.
        if (eq == std::string_view::npos || atts_.size() >= 256) {
            return false;
        }
        std::string_view attName = body.substr(i, eq - i);
        while (!attName.empty() && isSpace(attName.back())) {
            attName.remove_suffix(1);
        }
        std::size_t q = eq + 1;
        while (q < body.size() && isSpace(body[q])) {
            ++q;
        }
        if (q >= body.size() || (body[q] != '"' && body[q] != '\'')) {
            return false;
        }
        const std::size_t close = body.find(body[q], q + 1);
        if (close == std::string_view::npos) {
            return false;
        }
        if (attName.starts_with("xmlns")) {
            return false; // a namespace bound anew inside the body: expat's work
        }
        // Values are kept as written, with references unresolved; only the table's name and style
        // are unescaped later.
        atts_.push_back({attName, body.substr(q + 1, close - q - 1)});
        i = close + 1;
    }
    // A self-closing tag gets its endTag here, so depth counting treats <a/> like <a></a>.
    if (!startTag(name, empty)) {
        return false;
    }
    if (empty) {
        endTag(name);
    }
    return true;
}

bool BodySkim::startTag(std::string_view name, bool /*empty*/)
{
    // depth_ 1 is a direct child of office:spreadsheet, whose start tag came before the skim.
    ++depth_;
    // Inside a skipped subtree only the depth is counted, so endTag can tell where the skip ends.
    if (skipDepth_ > 0) {
        return true;
    }
    if (tableDepth_ == 0) {
        if (depth_ == 2 && is(name, table_, "null-date")) {
            nullDate_.assign(value("date-value"));
        }
        if (depth_ == 1 && is(name, table_, "table")) {
            // Tables past BookSurvey::kMaxTables are skipped along with all their rows, as
            // BookSurvey::start also drops them.
            if (tables_.size() >= BookSurvey::kMaxTables) {
                skipDepth_ = depth_;
                return true;
            }
            TableEntry entry;
            std::string decoded;
            if (!unescape(value("name"), decoded)) {
                return false;
            }
            // An absent or empty name becomes "Sheet" plus the entry's one-based position, so the
            // third table kept is "Sheet3".
            entry.name = value("name").empty() && decoded.empty()
                             ? "Sheet" + std::to_string(tables_.size() + 1)
                             : decoded;
            entry.hidden = value("display") == "false";
            if (!unescape(value("style-name"), entry.style)) {
                return false;
            }
            tables_.push_back(std::move(entry));
            tableDepth_ = depth_;
            row_ = 0;
        }
        return true;
    }
    if (cellDepth_ > 0) {
        if (paragraphDepth_ > 0) {
            // Spaces, tabs and line breaks count as text even though they carry no characters.
            // Other text-namespace elements, such as spans, are walked into.
            if (is(name, text_, "s") || is(name, text_, "tab") || is(name, text_, "line-break")) {
                textSeen_ = true;
            } else if (!name.starts_with(text_)) {
                skipDepth_ = depth_; // annotations and frames: not the cell's text
            }
        } else if (depth_ == cellDepth_ + 1 && (is(name, text_, "p") || is(name, text_, "h"))) {
            // Only a paragraph or heading that is a direct child of the cell can hold its text;
            // any other child is skipped whole.
            paragraphDepth_ = depth_;
        } else {
            skipDepth_ = depth_;
        }
        return true;
    }
    // Rows are taken at any depth under the table, because row groups and header rows are walked
    // into below.
    if (is(name, table_, "table-row")) {
        rowDepth_ = depth_;
        rowRepeat_ = repeatOf(value("number-rows-repeated"));
        col_ = 0;
        rowValue_ = false;
        rowLastCol_ = 0;
    } else if (rowDepth_ > 0 && depth_ == rowDepth_ + 1 &&
               (is(name, table_, "table-cell") || is(name, table_, "covered-table-cell"))) {
        cellDepth_ = depth_;
        cellRepeat_ = std::min(repeatOf(value("number-columns-repeated")), TableReader::kMaxCols);
        textSeen_ = false;
        cellValue_ = false;
        cellText_ = false;
        // Covered cells keep both flags false, so they only advance the column.
        if (is(name, table_, "table-cell")) {
            std::string_view type;
            std::string_view calcextType;
            bool hasValue = false;
            // Every attribute is scanned, not just the table ones, because the value attributes
            // are in the office namespace and calcextType is in another.
            for (const Attribute& a : atts_) {
                const std::string_view n = a.name;
                if (n.size() > office_.size() && n.starts_with(office_)) {
                    const std::string_view local = n.substr(office_.size());
                    if (local == "value-type") {
                        type = a.value;
                    } else if (local == "string-value") {
                        cellValue_ = true;
                    } else if (local == "value" || local == "date-value" || local == "time-value" ||
                               local == "boolean-value") {
                        hasValue = true;
                    }
                } else if (n.ends_with(":value-type") && !n.starts_with(table_)) {
                    // A value-type in any namespace other than office or table fills calcextType;
                    // only "error" matters below.
                    calcextType = a.value;
                }
            }
            // A string or error cell holds a value if it has office:string-value, and otherwise
            // only if text is seen. Another typed cell counts when it has a value attribute, such
            // as float with office:value="3", and otherwise falls back to its text. An untyped
            // cell never counts its text.
            if (calcextType == "error" || type == "string") {
                cellText_ = !cellValue_;
            } else if (!type.empty()) {
                cellValue_ = hasValue;
                cellText_ = !hasValue;
            }
        }
    } else if (!is(name, table_, "table-row-group") && !is(name, table_, "table-header-rows") &&
               !is(name, table_, "table-rows") && !is(name, table_, "table-column") &&
               !is(name, table_, "table-columns") && !is(name, table_, "table-column-group") &&
               !is(name, table_, "table-header-columns")) {
        // Column definitions and row and column groups are walked into; anything else in a table
        // outside a cell is skipped with its subtree.
        skipDepth_ = depth_;
    }
    return true;
}

void BodySkim::endTag(std::string_view /*name*/)
{
    const int depth = depth_--;
    if (skipDepth_ > 0) {
        if (depth == skipDepth_) {
            skipDepth_ = 0;
        }
        return;
    }
    // Depth 0 is reached only by the end tag that matches the start consumed before the skim, and
    // nothing after it is read.
    if (depth == 0) {
        done_ = true; // office:spreadsheet ends
        return;
    }
    // Each of paragraph, cell, row and table closes only at the depth it opened at; other elements
    // fall through with no effect.
    if (depth == paragraphDepth_) {
        paragraphDepth_ = 0;
        return;
    }
    if (depth == cellDepth_) {
        cellDepth_ = 0;
        // A cell counts when its attributes gave it a value, or when its value is its text and
        // text was seen.
        const bool value = cellValue_ || (cellText_ && textSeen_);
        if (value && col_ < TableReader::kMaxCols) {
            rowValue_ = true;
            // The range covers the whole repeat: col_ 3 with a repeat of 2 gives last column 4,
            // kept below kMaxCols.
            rowLastCol_ = std::min<std::uint64_t>(col_ + cellRepeat_, TableReader::kMaxCols) - 1;
        }
        col_ += cellRepeat_;
        return;
    }
    if (depth == rowDepth_) {
        rowDepth_ = 0;
        // tables_.back() is the table being skimmed, since rows are only read inside one. Rows
        // arrive in order, so lastRow is simply overwritten: row_ 10 repeated 3 times gives 12.
        // lastCol keeps the widest row.
        if (rowValue_ && row_ < TableReader::kMaxRows) {
            TableEntry& t = tables_.back();
            t.lastRow = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(row_ + rowRepeat_, TableReader::kMaxRows) - 1);
            t.lastCol = std::max(t.lastCol, static_cast<std::uint32_t>(rowLastCol_));
            t.anyValue = true;
        }
        row_ += rowRepeat_;
        return;
    }
    if (depth == tableDepth_) {
        tableDepth_ = 0;
    }
}

} // namespace sheets::ods
