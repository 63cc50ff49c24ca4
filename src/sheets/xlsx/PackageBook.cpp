/*
 * Sheet and part bookkeeping shared by the package readers. A reader first calls resolveParts on
 * its parsed sheet list, which fills each entry's part and lists every sheet in infos_. It then
 * hands the list to keepSheets, which takes it over and settles the active tab. sheetSize and
 * sheetWithPart answer by index from entries_ after that.
 */
#include "sheets/xlsx/PackageBook.h"

#include <unordered_map>

#include "sheets/xlsx/CellFormats.h"
#include "sheets/xlsx/Package.h"

namespace sheets::xlsx {

std::uint64_t PackageBook::sheetSize(std::size_t index) const
{
    const SheetEntry& sheet = entries_.at(index);
    // A sheet without a resolved part, or whose part the package lacks, has size 0 rather than an
    // error.
    return !sheet.part.empty() && zip_->contains(sheet.part) ? zip_->size(sheet.part) : 0;
}

PackageBook::Parts PackageBook::resolveParts(const std::string& main,
                                             std::vector<SheetEntry>& sheets,
                                             std::string_view extension)
{
    Parts parts;
    const auto rels = readRelationships(*zip_, main);
    // The pointers in byId stay valid because rels outlives every use of them; for a repeated Id,
    // emplace keeps the first.
    std::unordered_map<std::string, const Relationship*> byId;
    for (const auto& rel : rels) {
        byId.emplace(rel.id, &rel);
        const std::string_view type = relType(rel.type);
        // A second styles or sharedStrings relationship overwrites the first, so the last one
        // listed is used.
        if (type == "styles") {
            parts.styles = rel.target;
        } else if (type == "sharedStrings") {
            parts.strings = rel.target;
        } else if (type == "vbaProject") {
            macros_ = true;
        }
    }
    for (auto& entry : sheets) {
        const auto found = byId.find(entry.relId);
        if (found != byId.end()) {
            entry.part = found->second->target;
            entry.info.kind = sheetKindOf(relType(found->second->type));
        }
        // infos_ gets every sheet, resolved or not, so its indexes match those of the entries.
        infos_.push_back(entry.info);
    }
    if (!zip_->contains(relsPartOf(main))) {
        // Without the workbook's relationships, fall back on the names every writer uses.
        const std::string ext(extension);
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            // These names are not checked here: the third sheet of a .xlsb becomes
            // "xl/worksheets/sheet3.bin", and one the package lacks is reported only when
            // sheetWithPart is asked for it.
            sheets[i].part = "xl/worksheets/sheet" + std::to_string(i + 1) + ext;
        }
        if (parts.styles.empty() && zip_->contains("xl/styles" + ext)) {
            parts.styles = "xl/styles" + ext;
        }
        if (parts.strings.empty() && zip_->contains("xl/sharedStrings" + ext)) {
            parts.strings = "xl/sharedStrings" + ext;
        }
    }
    return parts;
}

void PackageBook::keepSheets(const std::string& main, std::vector<SheetEntry> sheets,
                             std::size_t activeTab)
{
    entries_ = std::move(sheets);
    if (entries_.empty()) {
        zip_->damaged(main, "the workbook lists no sheets");
    }
    gather_.assign(entries_.size(), false);
    // With three sheets, activeTab 5 gives 0.
    active_ = activeTab < entries_.size() ? activeTab : 0;
}

const SheetEntry& PackageBook::sheetWithPart(std::size_t index) const
{
    const SheetEntry& sheet = entries_.at(index);
    // Checked when the sheet is read, so one sheet without a part does not keep the others from
    // being read.
    if (sheet.part.empty() || !zip_->contains(sheet.part)) {
        zip_->damaged(
            "", "the sheet \"" + sheet.info.name + "\" has no part in the package" +
                    (sheet.part.empty() ? std::string() : " (" + sheet.part + " is missing)"));
    }
    return sheet;
}

} // namespace sheets::xlsx
