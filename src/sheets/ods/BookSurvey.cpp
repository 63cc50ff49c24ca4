/*
 * Gathers from the parser's events what writing a sheet needs: cell and table styles, number
 * styles, the active table setting, the null date, and each table's name and value range. start,
 * end and text route each event by state: first to an open TableReader, then to the number-style
 * reader inside a styles element, then to the ActiveTable config item, and last to the body. bound
 * records namespace prefixes so that, with stopAtBody on, reading stops at the body for BodySkim
 * to take over. forgetBody undoes a skim that gave up.
 */
#include "sheets/ods/BookSurvey.h"

#include <cstring>

#include "sheets/ods/OdsValues.h"

namespace sheets::ods {

// Only the table, office and text prefixes are tracked. A default-namespace binding or a second,
// different prefix makes the body unskimmable; the same prefix bound twice does not.
void BookSurvey::bound(Ns ns, std::string_view prefix)
{
    if (ns != Ns::Table && ns != Ns::Office && ns != Ns::Text) {
        return;
    }
    const auto [at, added] = prefixes_.emplace(static_cast<int>(ns), std::string(prefix));
    ambiguous_ = ambiguous_ || prefix.empty() || (!added && at->second != prefix);
}

std::string BookSurvey::prefix(Ns ns) const
{
    const auto found = prefixes_.find(static_cast<int>(ns));
    return found != prefixes_.end() ? found->second : std::string();
}

// An empty value, which the skim reports when the body has none, keeps the current null date.
void BookSurvey::setNullDate(std::string_view value)
{
    if (!value.empty()) {
        nullDate_ = parseDate(value);
    }
}

// A stop leaves depth_ counting elements still open in the stopped part, so the next part must
// count from zero.
void BookSurvey::stopAtBody(bool on)
{
    stopAtBody_ = on;
    stoppedAtBody_ = false;
    // A part read after the stop starts from its root.
    depth_ = 0;
    stylesDepth_ = 0;
    inBody_ = false;
    resume();
}

// Drops the entries and any reader the skim left behind, and turns the stop off so the next
// reading goes through the body.
void BookSurvey::forgetBody()
{
    tables_.clear();
    table_.reset();
    stopAtBody(false);
}

Dates BookSurvey::dates() const
{
    Dates dates;
    if (!nullDate_ || *nullDate_ == 0) {
        return dates;
    }
    if (*nullDate_ == 1462) {
        dates.system = DateSystem::D1904; // 1904-01-01, as the 1904 system counts
        return dates;
    }
    // Any other null date is passed on as the offset.
    dates.offset = *nullDate_;
    return dates;
}

// An unknown style does not hide its table.
bool BookSurvey::tableStyleHidden(const std::string& style) const
{
    const auto found = tableStyles_.find(style);
    return found != tableStyles_.end() && found->second;
}

const NumberFormat* BookSurvey::cellFormat(std::string_view cellStyle)
{
    std::string name(cellStyle);
    const auto cached = resolved_.find(name);
    if (cached != resolved_.end()) {
        return cached->second;
    }
    // The data style is the style's own or its nearest parent's; a cycle of parents ends.
    const NumberFormat* format = &NumberFormat::general();
    std::string at = name;
    // Follows parents for at most 32 hops, so a loop of parents with no data style ends with the
    // general format. For example, ce1 with no data style and parent Default holding N0 gives N0's
    // format.
    for (int hops = 0; hops < 32; ++hops) {
        const auto style = cellStyles_.find(at);
        if (style == cellStyles_.end()) {
            break;
        }
        if (!style->second.dataStyle.empty()) {
            format = numbers_.format(style->second.dataStyle);
            break;
        }
        at = style->second.parent;
    }
    // Past kMaxStyles entries, results are no longer cached but are still returned.
    if (resolved_.size() < kMaxStyles) {
        resolved_.emplace(std::move(name), format);
    }
    return format;
}

void BookSurvey::rows(std::uint32_t first, std::uint32_t count, std::span<const Cell> cells)
{
    TableEntry& t = tables_.back();
    // Scans from the last cell back to the first non-empty one, which sets the column. A block
    // with any value stretches lastRow to first + count - 1, so first 5 and count 3 give 7.
    for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
        if (it->type != CellType::Empty) {
            t.lastRow = std::max(t.lastRow, first + count - 1);
            t.lastCol = std::max(t.lastCol, it->col);
            t.anyValue = true;
            break;
        }
    }
}

void BookSurvey::start(Ns ns, std::string_view local, std::span<const Attr> atts)
{
    ++depth_;
    // While a table is open, every event, nested ones included, goes to its reader until the
    // reader's end returns false.
    if (table_ != nullptr) {
        table_->start(ns, local, atts);
        return;
    }
    if (stylesDepth_ > 0) {
        if (numbers_.inStyle()) {
            numbers_.start(ns, local, atts);
            return;
        }
        // Only a direct child of the styles element can open a number style.
        if (depth_ == stylesDepth_ + 1 && numbers_.start(ns, local, atts)) {
            return;
        }
        if (ns == Ns::Style && local == "style" && depth_ == stylesDepth_ + 1) {
            const char* name = attr(atts, Ns::Style, "name");
            const char* family = attr(atts, Ns::Style, "family");
            styleName_ = name != nullptr ? name : "";
            tableFamily_ = family != nullptr && std::strcmp(family, "table") == 0;
            if (family != nullptr && std::strcmp(family, "table-cell") == 0 && name != nullptr &&
                cellStyles_.size() < kMaxStyles) {
                const char* data = attr(atts, Ns::Style, "data-style-name");
                const char* parent = attr(atts, Ns::Style, "parent-style-name");
                cellStyles_[styleName_] = {data != nullptr ? data : "",
                                           parent != nullptr ? parent : ""};
            }
        } else if (ns == Ns::Style && local == "table-properties" && tableFamily_ &&
                   !styleName_.empty() && tableStyles_.size() < kMaxStyles) {
            // table:display is the attribute; some writers put it in the style namespace.
            const char* display = attr(atts, Ns::Table, "display");
            if (display == nullptr) {
                display = attr(atts, Ns::Style, "display");
            }
            tableStyles_[styleName_] = display != nullptr && std::strcmp(display, "false") == 0;
        }
        return;
    }
    if (ns == Ns::Office && (local == "styles" || local == "automatic-styles")) {
        stylesDepth_ = depth_;
        return;
    }
    // Only the first ActiveTable item is read; text appends its content until the next end tag.
    if (ns == Ns::Config && local == "config-item" && !activeSeen_) {
        const char* name = attr(atts, Ns::Config, "name");
        if (name != nullptr && std::strcmp(name, "ActiveTable") == 0) {
            inActive_ = true;
            activeSeen_ = true;
        }
        return;
    }
    if (ns == Ns::Office && local == "spreadsheet") {
        // The stop needs all three prefixes bound, each unambiguously, because BodySkim matches
        // names by prefix.
        if (stopAtBody_ && !ambiguous_ && prefixes_.count(static_cast<int>(Ns::Table)) != 0 &&
            prefixes_.count(static_cast<int>(Ns::Office)) != 0 &&
            prefixes_.count(static_cast<int>(Ns::Text)) != 0) {
            stoppedAtBody_ = true;
            spreadsheet_ = true;
            finish();
            return;
        }
        spreadsheet_ = true;
        inBody_ = true;
        bodyDepth_ = depth_;
        return;
    }
    if (ns == Ns::Office && (local == "text" || local == "drawing" || local == "presentation" ||
                             local == "chart" || local == "image")) {
        // Only a body of another document type outside a spreadsheet body marks the file as a
        // different document.
        otherBody_ = otherBody_ || !inBody_;
        return;
    }
    if (!inBody_) {
        return;
    }
    if (ns == Ns::Table && local == "null-date") {
        if (const char* value = attr(atts, Ns::Table, "date-value")) {
            nullDate_ = parseDate(value);
        }
    } else if (ns == Ns::Table && local == "table" && depth_ == bodyDepth_ + 1) {
        // Tables count only as direct children of office:spreadsheet. Past kMaxTables they get no
        // entry and their rows go unread.
        if (tables_.size() >= kMaxTables) {
            return;
        }
        TableEntry entry;
        const char* name = attr(atts, Ns::Table, "name");
        entry.name = name != nullptr ? name : "Sheet" + std::to_string(tables_.size() + 1);
        const char* display = attr(atts, Ns::Table, "display");
        entry.hidden = display != nullptr && std::strcmp(display, "false") == 0;
        const char* style = attr(atts, Ns::Table, "style-name");
        entry.style = style != nullptr ? style : "";
        tables_.push_back(std::move(entry));
        // dates() is read now, so a null-date that comes after this table's start does not reach
        // its reader.
        table_ = std::make_unique<TableReader>(*this, dates(), *this, path_);
    }
}

void BookSurvey::end(Ns ns, std::string_view local)
{
    --depth_;
    if (table_ != nullptr) {
        if (!table_->end(ns, local)) {
            table_.reset();
        }
        return;
    }
    if (stylesDepth_ > 0) {
        if (numbers_.inStyle()) {
            numbers_.end(ns, local);
        } else if (depth_ == stylesDepth_) {
            // Closing a direct child of the styles element ends the style:style being read.
            styleName_.clear();
            tableFamily_ = false;
        }
        if (depth_ < stylesDepth_) {
            stylesDepth_ = 0;
        }
        return;
    }
    // The first end tag after the ActiveTable item opened ends it.
    if (inActive_) {
        inActive_ = false;
        return;
    }
    if (inBody_ && depth_ < bodyDepth_) {
        inBody_ = false;
    }
}

void BookSurvey::text(std::string_view text)
{
    if (table_ != nullptr) {
        table_->text(text);
    } else if (numbers_.inStyle()) {
        numbers_.text(text);
    } else if (inActive_ && active_.size() < 1024) {
        // Text is appended only while fewer than 1024 bytes are held.
        active_.append(text);
    }
}

} // namespace sheets::ods
