#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sheets/BookReader.h"
#include "sheets/ods/NumberStyles.h"
#include "sheets/ods/OdsXml.h"
#include "sheets/ods/TableReader.h"

// The first reading of a spreadsheet: its styles, settings and the list of its tables, each
// with the range its values take, so that a sheet's text is written in one more pass. The same
// handler reads styles.xml, content.xml and settings.xml of a package, or the one document of a
// flat file, in whatever order they come.
namespace sheets::ods {

struct TableEntry {
    std::string name;
    bool hidden = false; // table:display="false"
    std::string style;   // its table style, whose style:display may hide it too
    bool anyValue = false;
    std::uint32_t lastRow = 0, lastCol = 0;
};

class BookSurvey final : public OdsHandler, public FormatLookup, public RowTarget {
public:
    explicit BookSurvey(std::string path) : path_(std::move(path)) {}

    void start(Ns ns, std::string_view local, std::span<const Attr> atts) override;
    void end(Ns ns, std::string_view local) override;
    void text(std::string_view text) override;
    void bound(Ns ns, std::string_view prefix) override;

    // Stop at the start of office:spreadsheet when the body can be skimmed (BodySkim.h): the
    // prefixes of its namespaces are known and each is bound once.
    void stopAtBody(bool on);
    bool stoppedAtBody() const { return stoppedAtBody_; }
    std::string prefix(Ns ns) const;
    // What a skim of the body found.
    void setNullDate(std::string_view value);
    // Forgets the tables, for expat to read the body after a skim gave up.
    void forgetBody();

    const NumberFormat* cellFormat(std::string_view cellStyle) override;

    // After every part.
    bool spreadsheet() const { return spreadsheet_; }
    bool otherDocument() const { return otherBody_; }
    std::vector<TableEntry>& tables() { return tables_; }
    bool tableStyleHidden(const std::string& style) const;
    const std::string& activeTable() const { return active_; }
    Dates dates() const;
    NumberStyles& numberStyles() { return numbers_; }

    // Most tables and cell styles kept.
    static constexpr std::size_t kMaxTables = 1U << 16;
    static constexpr std::size_t kMaxStyles = 1U << 20;

    // The rows of the table being read: only the range of its values is kept.
    void rows(std::uint32_t first, std::uint32_t count, std::span<const Cell> cells) override;
    void merge(const CellRange& /*range*/) override {}

private:
    struct CellStyle {
        std::string dataStyle;
        std::string parent;
    };

    std::string path_;
    NumberStyles numbers_;
    std::unordered_map<std::string, CellStyle> cellStyles_;
    std::unordered_map<std::string, bool> tableStyles_; // hidden
    std::unordered_map<std::string, const NumberFormat*> resolved_;
    std::vector<TableEntry> tables_;
    std::unique_ptr<TableReader> table_;

    int depth_ = 0;
    int stylesDepth_ = 0;      // depth of office:styles or office:automatic-styles, 0 outside
    std::string styleName_;    // the style:style being read
    bool tableFamily_ = false; // it is of the table family
    bool inBody_ = false;      // inside office:spreadsheet
    int bodyDepth_ = 0;
    bool spreadsheet_ = false;
    bool otherBody_ = false;
    bool inActive_ = false; // inside config:config-item config:name="ActiveTable"
    std::string active_;
    bool activeSeen_ = false;
    std::optional<double> nullDate_;
    bool stopAtBody_ = false;
    bool stoppedAtBody_ = false;
    bool ambiguous_ = false; // a namespace bound twice, or as the default namespace
    std::unordered_map<int, std::string> prefixes_;
};

} // namespace sheets::ods
