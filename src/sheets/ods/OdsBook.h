#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sheets/BookReader.h"
#include "sheets/ods/BookSurvey.h"
#include "sheets/xlsx/ZipPackage.h"

// An OpenDocument spreadsheet behind the engine's reader contract. Its tables are listed, and
// the range each one's values take measured, by a first reading of the document (the body of a
// package skimmed, BodySkim.h); each sheet is then streamed again from content.xml (or the
// flat file) up to its table's end.
namespace sheets::ods {

class OdsBook final : public BookReader {
public:
    // A package (zip set) or a flat file (zip null). Throws sheets::Error.
    OdsBook(std::unique_ptr<xlsx::ZipPackage> zip, std::string path);

    const std::vector<SheetInfo>& sheets() const override { return infos_; }
    std::size_t activeSheet() const override { return active_; }
    DateSystem dateSystem() const override { return dates_.system; }
    bool hasMacros() const override { return false; }
    void readSheet(std::size_t index, SheetSink& sink) override;
    std::uint64_t sheetSize(std::size_t index) const override;
    // Nothing of calculation is kept in the file but the formulas: a formula without its value
    // is calculated, as the application does on open.
    const BookCalcInfo* calcInfo() override { return &calc_; }
    void setFormulas(bool on) override { formulas_ = on; }

    // The format code a data style was read as (tests).
    std::string styleCode(const std::string& dataStyle) const;

private:
    std::uint64_t parse(std::string_view part, OdsHandler& handler);
    void surveyContent();

    std::unique_ptr<xlsx::ZipPackage> zip_;
    std::string path_;
    std::uint64_t size_ = 0;
    std::unique_ptr<BookSurvey> survey_;
    std::vector<SheetInfo> infos_;
    std::size_t active_ = 0;
    Dates dates_;
    BookCalcInfo calc_;
    bool formulas_ = false;
};

} // namespace sheets::ods
