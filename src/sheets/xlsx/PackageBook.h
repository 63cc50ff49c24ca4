#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sheets/BookReader.h"
#include "sheets/xlsx/StringTable.h"
#include "sheets/xlsx/ZipPackage.h"

// What a workbook in a zip package is, whether its parts are XML (.xlsx) or BIFF12 records
// (.xlsb): the same relationships tie its workbook part to the sheets, styles and shared strings,
// so both readers find them, keep them and answer for them the same way here, and differ only in
// how they read each part.
namespace sheets::xlsx {

// What the cells of every sheet are read with.
struct BookData {
    DateSystem dates = DateSystem::D1900;
    StringTable strings;
    std::vector<const NumberFormat*> xfFormats; // by cell format index
    std::vector<std::shared_ptr<const NumberFormat>> owned;
};

struct SheetEntry {
    SheetInfo info;
    std::string relId;
    std::string part; // resolved; empty when the relationship is missing
};

class PackageBook : public BookReader {
public:
    const std::vector<SheetInfo>& sheets() const override { return infos_; }
    std::size_t activeSheet() const override { return active_; }
    DateSystem dateSystem() const override { return book_.dates; }
    bool hasMacros() const override { return macros_; }
    std::uint64_t sheetSize(std::size_t index) const override;

protected:
    explicit PackageBook(std::unique_ptr<ZipPackage> zip) : zip_(std::move(zip)) {}

    struct Parts {
        std::string styles;
        std::string strings;
    };

    // Resolves each sheet's part through the relationships of the workbook part `main`, and
    // finds the styles and shared strings parts there; a macro project among them sets macros_.
    // A workbook part without relationships gets the names every writer uses, with `extension`
    // (".xml", ".bin"). Lists the sheets in infos_.
    Parts resolveParts(const std::string& main, std::vector<SheetEntry>& sheets,
                       std::string_view extension);

    // Keeps the sheets, and the tab `activeTab` as the active one (the first when out of range).
    // A workbook part listing no sheets is damaged.
    void keepSheets(const std::string& main, std::vector<SheetEntry> sheets, std::size_t activeTab);

    // The sheet at `index`, whose part the package holds; the package is damaged otherwise.
    const SheetEntry& sheetWithPart(std::size_t index) const;

    std::unique_ptr<ZipPackage> zip_;
    BookData book_;
    std::vector<SheetEntry> entries_;
    std::vector<SheetInfo> infos_;
    std::vector<bool> gather_; // the sheet's rows came out of order once: gather them
    std::size_t active_ = 0;
    bool macros_ = false;
};

} // namespace sheets::xlsx
