#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sheets/ods/BookSurvey.h"

// The first reading of a spreadsheet's body looks only at tags: the tables' names and styles,
// and of each cell whether it holds a value and how often it repeats, which gives the range
// the values take. It is a third of the work expat does for the same bytes, and the range is
// only a claim the text writer checks, so a cell judged wrongly costs a second reading, never
// a wrong text. The names are the ones expat would read: markup the skim does not know
// (comments, CDATA, processing instructions, namespace declarations inside the body) makes it
// give up, and expat reads the body instead.
namespace sheets::ods {

class BodySkim {
public:
    // The prefixes the document binds the table, office and text namespaces to.
    BodySkim(std::string table, std::string office, std::string text,
             std::vector<TableEntry>& tables);

    // The bytes that follow the office:spreadsheet start tag, cut anywhere. False once the
    // skim has given up.
    bool feed(std::span<const char> chunk);
    // True when the body's end was read.
    bool done() const { return done_; }
    // table:null-date's date-value, as written; empty when the body has none.
    const std::string& nullDate() const { return nullDate_; }

    // The longest tag the skim holds over from one chunk to the next.
    static constexpr std::size_t kMaxTag = std::size_t{1} << 20;

private:
    struct Attribute {
        std::string_view name, value;
    };

    bool tag(std::string_view tag);
    bool startTag(std::string_view name, bool empty);
    void endTag(std::string_view name);
    std::string_view value(std::string_view local) const;
    bool is(std::string_view name, const std::string& prefix, std::string_view local) const;

    std::string table_, office_, text_; // "table:" and so on
    std::vector<TableEntry>& tables_;
    std::string carry_;
    std::string nullDate_;
    std::vector<Attribute> atts_;
    bool gaveUp_ = false;
    bool done_ = false;

    int depth_ = 0; // below office:spreadsheet
    int tableDepth_ = 0, rowDepth_ = 0, cellDepth_ = 0, paragraphDepth_ = 0, skipDepth_ = 0;
    std::uint64_t row_ = 0, col_ = 0;
    std::uint32_t rowRepeat_ = 1, cellRepeat_ = 1;
    bool rowValue_ = false;
    std::uint64_t rowLastCol_ = 0;
    bool cellValue_ = false; // judged by its attributes
    bool cellText_ = false;  // its value is its text, if it has any
    bool textSeen_ = false;
};

} // namespace sheets::ods
