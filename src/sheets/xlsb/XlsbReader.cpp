#include "sheets/xlsb/XlsbReader.h"

#include <algorithm>
#include <unordered_map>

#include "sheets/Error.h"
#include "sheets/Messages.h"
#include "sheets/xls/Biff.h"
#include "sheets/xlsb/Biff12.h"
#include "sheets/xlsb/Fields.h"
#include "sheets/xlsb/RecordStream.h"
#include "sheets/xlsx/CellFormats.h"
#include "sheets/xlsx/Package.h"
#include "sheets/xlsx/PackageBook.h"
#include "sheets/xlsx/RowAssembler.h"
#include "sheets/xlsx/StringTable.h"
#include "sheets/xlsx/ZipPackage.h"

namespace sheets::xlsb {

namespace {

using xlsx::BookData;
using xlsx::SheetEntry;
using xlsx::ZipPackage;

// A sheet part this big is inflated on a second thread while its records are read.
constexpr std::uint64_t kBackgroundInflate = 1U << 20;

bool endsWithBin(std::string_view part)
{
    if (part.size() < 4) {
        return false;
    }
    std::string tail(part.substr(part.size() - 4));
    for (char& c : tail) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return tail == ".bin";
}

// Reads every record of a part, turning a damaged record stream into the engine's message.
template <class F>
void forEachRecord(ZipPackage& zip, const std::string& part, bool background, F&& handle)
{
    try {
        RecordStream records(zip.stream(part, background), zip.size(part));
        Record r;
        while (records.next(r)) {
            handle(r);
        }
    } catch (const DamagedRecords& damage) {
        zip.damaged(part, damage.detail + " (at byte " + std::to_string(damage.offset) + ")");
    }
}

// A RichStr (a shared string or a rich cell's value): flags, the text, then formatting runs and
// phonetic guides that the text does not show.
void richString(Fields& f, std::string& out)
{
    f.skip(1);
    f.wideString(out);
}

// Turns one sheet part's records into rows for the sink.
class SheetReader {
public:
    SheetReader(const BookData& book, SheetSink& sink, bool gather)
        : book_(book), sink_(sink), rows_(sink, gather)
    {
        defaultFormat_ = book.xfFormats.empty() ? &NumberFormat::general() : book.xfFormats[0];
    }

    void record(const Record& r)
    {
        // Rows and cells count only inside the sheet data, and outside the blocks of later
        // versions: the application writes a record of type 1 (a blank cell elsewhere) into
        // such a block after the sheet data.
        const bool data = inData_ && frtDepth_ == 0;
        switch (r.type) {
        case rt::BeginSheetData:
            inData_ = true;
            break;
        case rt::EndSheetData:
            inData_ = false;
            rows_.deliver();
            break;
        case rt::FrtBegin:
            ++frtDepth_;
            break;
        case rt::FrtEnd:
            if (frtDepth_ > 0) {
                --frtDepth_;
            }
            break;
        case rt::RowHdr: {
            if (!data) {
                break;
            }
            Fields f(r);
            const std::uint32_t row = f.u32();
            if (row > kMaxRow) {
                f.fail("row " + std::to_string(std::uint64_t{row} + 1) +
                       " is beyond the last row of a sheet (1048576)");
            }
            beginRow(row);
            break;
        }
        case rt::CellBlank:
        case rt::CellRk:
        case rt::CellError:
        case rt::CellBool:
        case rt::CellReal:
        case rt::CellSt:
        case rt::CellIsst:
        case rt::FmlaString:
        case rt::FmlaNum:
        case rt::FmlaBool:
        case rt::FmlaError:
        case rt::CellRString:
            if (data) {
                cell(r, false);
            }
            break;
        case rt::ShortBlank:
        case rt::ShortRk:
        case rt::ShortError:
        case rt::ShortBool:
        case rt::ShortReal:
        case rt::ShortSt:
        case rt::ShortIsst:
            if (data) {
                cell(r, true);
            }
            break;
        case rt::WsDim:
            if (!rows_.anyDelivered() && !rows_.inRow()) {
                if (const auto range = rangeOf(r)) {
                    sink_.dimension(*range);
                }
            }
            break;
        case rt::MergeCell:
            if (const auto range = rangeOf(r)) {
                if (range->firstRow != range->lastRow || range->firstCol != range->lastCol) {
                    sink_.merge(*range);
                }
            }
            break;
        default:
            break;
        }
    }

    // After the last record: whatever is still held goes out.
    void finish() { rows_.finish(); }

private:
    // An RfX or UncheckedRfX: first row, last row, first column, last column. nullopt when
    // short or beyond the sheet.
    static std::optional<CellRange> rangeOf(const Record& r)
    {
        Fields f(r);
        if (!f.has(16)) {
            return std::nullopt;
        }
        const std::uint32_t r1 = f.u32();
        const std::uint32_t r2 = f.u32();
        const std::uint32_t c1 = f.u32();
        const std::uint32_t c2 = f.u32();
        if (std::max(r1, r2) > kMaxRow || std::max(c1, c2) > kMaxCol) {
            return std::nullopt;
        }
        return CellRange{std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
    }

    void beginRow(std::uint32_t index)
    {
        if (!rows_.inRow() || index != rows_.row()) {
            previousCol_ = -1;
        }
        rows_.beginRow(index);
    }

    void cell(const Record& r, bool isShort)
    {
        if (!rows_.inRow()) {
            beginRow(0); // a cell before any row header: the first row
        }
        Fields f(r);
        Cell c;
        c.col = isShort ? static_cast<std::uint32_t>(previousCol_ + 1) : f.u32();
        if (c.col > kMaxCol) {
            f.fail("a cell in row " + std::to_string(rows_.row() + 1) +
                   " lies beyond the last column of a sheet (XFD)");
        }
        const std::uint32_t style = f.u32() & 0xFFFFFFU;
        c.format = style < book_.xfFormats.size() ? book_.xfFormats[style] : defaultFormat_;
        switch (r.type) {
        case rt::CellBlank:
        case rt::ShortBlank:
            break;
        case rt::CellRk:
        case rt::ShortRk:
            c.type = CellType::Number;
            c.number = xls::rkValue(f.u32());
            break;
        case rt::CellReal:
        case rt::ShortReal:
        case rt::FmlaNum:
            c.type = CellType::Number;
            c.number = f.f64();
            break;
        case rt::CellBool:
        case rt::ShortBool:
        case rt::FmlaBool:
            c.type = CellType::Boolean;
            c.number = f.u8() != 0 ? 1 : 0;
            break;
        case rt::CellError:
        case rt::ShortError:
        case rt::FmlaError:
            c.type = CellType::Error;
            c.text = xls::errorName(f.u8());
            break;
        case rt::CellIsst:
        case rt::ShortIsst: {
            const std::uint32_t index = f.u32();
            if (index >= book_.strings.size()) {
                f.fail("a cell refers to shared string " + std::to_string(index) +
                       ", but the workbook has only " + std::to_string(book_.strings.size()));
            }
            c.type = CellType::Text;
            c.text = book_.strings.at(index);
            break;
        }
        case rt::CellSt:
        case rt::ShortSt:
        case rt::FmlaString:
            c.type = CellType::Text;
            scratch_.clear();
            f.wideString(scratch_);
            c.text = rows_.arena().store(scratch_);
            break;
        case rt::CellRString:
            c.type = CellType::Text;
            scratch_.clear();
            richString(f, scratch_);
            c.text = rows_.arena().store(scratch_);
            break;
        default:
            break;
        }
        previousCol_ = c.col;
        rows_.add(c);
    }

    const BookData& book_;
    SheetSink& sink_;
    xlsx::RowAssembler rows_;
    const NumberFormat* defaultFormat_ = nullptr;

    bool inData_ = false;
    std::uint32_t frtDepth_ = 0;
    std::int64_t previousCol_ = -1; // the column of the row's previous cell
    std::string scratch_;
};

class XlsbBook final : public xlsx::PackageBook {
public:
    XlsbBook(std::unique_ptr<ZipPackage> zip, const std::string& workbookPart)
        : PackageBook(std::move(zip))
    {
        load(workbookPart);
    }

    void readSheet(std::size_t index, SheetSink& sink) override
    {
        if (entries_.at(index).info.kind == SheetKind::Chart) {
            return; // a chart sheet's part holds the chart, no cells
        }
        const SheetEntry& sheet = sheetWithPart(index);
        const bool background = zip_->size(sheet.part) >= kBackgroundInflate;
        bool gather = gather_.at(index);
        for (;;) {
            try {
                SheetReader reader(book_, sink, gather);
                forEachRecord(*zip_, sheet.part, background,
                              [&](const Record& r) { reader.record(r); });
                reader.finish();
                return;
            } catch (const xlsx::RowsOutOfOrder&) {
                gather = true;
                gather_[index] = true;
                sink.restart();
            }
        }
    }

private:
    void load(const std::string& main)
    {
        if (!zip_->contains(main)) {
            zip_->damaged("", "the workbook part " + main + " is missing");
        }
        std::size_t activeTab = 0;
        bool sawView = false;
        std::vector<SheetEntry> sheets;
        forEachRecord(*zip_, main, false, [&](const Record& r) {
            Fields f(r);
            switch (r.type) {
            case rt::BundleSh: {
                SheetEntry entry;
                // Only the two low bits are the state; the rest is reserved.
                switch (f.u32() & 3U) {
                case 1:
                    entry.info.visibility = Visibility::Hidden;
                    break;
                case 2:
                    entry.info.visibility = Visibility::VeryHidden;
                    break;
                default:
                    break;
                }
                f.skip(4); // iTabID
                f.nullableWideString(entry.relId);
                f.wideString(entry.info.name);
                sheets.push_back(std::move(entry));
                break;
            }
            case rt::WbProp:
                if (f.has(4) && (f.u32() & 1U) != 0) {
                    book_.dates = DateSystem::D1904;
                }
                break;
            case rt::BookView:
                if (!sawView && f.has(28)) {
                    sawView = true;
                    f.skip(24);
                    activeTab = f.u32();
                }
                break;
            default:
                break;
            }
        });

        const Parts parts = resolveParts(main, sheets, ".bin");
        xlsx::ContentTypes types;
        types.read(*zip_);
        macros_ = macros_ || types.anyPartOfType("application/vnd.ms-office.vbaProject");
        keepSheets(main, std::move(sheets), activeTab);

        loadStyles(parts.styles);
        loadStrings(parts.strings);
    }

    void loadStyles(const std::string& part)
    {
        if (part.empty() || !zip_->contains(part)) {
            return;
        }
        std::unordered_map<std::uint32_t, std::string> codes; // ifmt -> code
        std::vector<std::uint32_t> xfNumFmt;                  // cell formats, in order
        bool inCellXfs = false;
        forEachRecord(*zip_, part, false, [&](const Record& r) {
            switch (r.type) {
            case rt::Fmt: {
                Fields f(r);
                const std::uint16_t id = f.u16();
                std::string code;
                f.wideString(code);
                codes[id] = std::move(code);
                break;
            }
            case rt::BeginCellXFs:
                inCellXfs = true;
                break;
            case rt::EndCellXFs:
                inCellXfs = false;
                break;
            case rt::Xf:
                if (inCellXfs) {
                    Fields f(r);
                    f.skip(2); // ixfeParent
                    xfNumFmt.push_back(f.u16());
                }
                break;
            default:
                break;
            }
        });
        book_.xfFormats = xlsx::compileCellFormats(codes, xfNumFmt, book_.owned);
    }

    void loadStrings(const std::string& part)
    {
        if (part.empty() || !zip_->contains(part)) {
            return;
        }
        const std::uint64_t size = zip_->size(part);
        forEachRecord(*zip_, part, size >= kBackgroundInflate, [&](const Record& r) {
            Fields f(r);
            if (r.type == rt::SstItem) {
                richString(f, book_.strings.data());
                book_.strings.close();
            } else if (r.type == rt::BeginSst && f.has(8)) {
                // The declared count only guides the reservation, and cannot make it larger
                // than the part could hold (an item takes at least 7 bytes).
                f.skip(4);
                const std::uint64_t unique = f.u32();
                book_.strings.reserve(static_cast<std::size_t>(std::min(unique, size / 7)),
                                      static_cast<std::size_t>(size / 2));
            }
        });
    }
};

} // namespace

std::optional<std::string> binaryWorkbookPart(ZipPackage& zip)
{
    std::string main;
    for (const auto& rel : xlsx::readRelationships(zip, "")) {
        if (xlsx::relType(rel.type) == "officeDocument" && !rel.target.empty()) {
            main = rel.target;
            break;
        }
    }
    if (main.empty() && zip.contains("xl/workbook.bin")) {
        // A package without its root relationships; this is where every writer puts it.
        main = "xl/workbook.bin";
    }
    if (main.empty()) {
        return std::nullopt;
    }
    xlsx::ContentTypes types;
    types.read(zip);
    const std::string type = types.of(main);
    if (type.find(".binary.macroEnabled.main") != std::string::npos ||
        (type.empty() && endsWithBin(main))) {
        return main;
    }
    return std::nullopt;
}

std::unique_ptr<BookReader> openPackage(std::unique_ptr<ZipPackage> zip,
                                        const std::string& workbookPart)
{
    return std::make_unique<XlsbBook>(std::move(zip), workbookPart);
}

} // namespace sheets::xlsb
