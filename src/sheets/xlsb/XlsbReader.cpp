#include "sheets/xlsb/XlsbReader.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

#include "sheets/Error.h"
#include "sheets/Messages.h"
#include "sheets/xls/Biff.h"
#include "sheets/xlsb/Biff12.h"
#include "sheets/xlsb/Fields.h"
#include "sheets/xlsb/FormulaDecoder.h"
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

// An RfX or UncheckedRfX: first row, last row, first column, last column. nullopt when
// short or beyond the sheet.
std::optional<CellRange> rangeOf(const Record& r)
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

// The bits of a formula cell's flags that ask for it to be calculated when the workbook is
// opened (always-calculate, calculate-on-open).
constexpr std::uint16_t kCalcOnOpen = 0x0003;

// The formula that a cell, shared-formula or array-formula record carries after its other
// fields: the tokens (rgce) and their extra data (rgbExtra), each with its length. False when a
// length reaches past the record.
bool formulaField(Fields& f, std::span<const std::uint8_t>& rgce,
                  std::span<const std::uint8_t>& extra)
{
    if (!f.has(4)) {
        return false;
    }
    const std::uint32_t cce = f.u32();
    if (cce == 0 || cce > f.left()) {
        return false;
    }
    rgce = f.bytes(cce);
    extra = {};
    if (f.has(4)) {
        const std::uint32_t cb = f.u32();
        if (cb > f.left()) {
            return false;
        }
        extra = f.bytes(cb);
    }
    return true;
}

// Turns one sheet part's records into rows for the sink; with a FormulaBook, formula cells
// carry their formulas as text.
class SheetReader {
public:
    SheetReader(const BookData& book, SheetSink& sink, bool gather,
                const FormulaBook* formulas = nullptr, std::uint32_t sheet = 0)
        : book_(book), sink_(sink), rows_(sink, gather), formulas_(formulas), sheet_(sheet)
    {
        defaultFormat_ = book.xfFormats.empty() ? &NumberFormat::general() : book.xfFormats[0];
        if (formulas_ != nullptr) {
            decoder_.emplace(*formulas_);
        }
    }

    void record(const Record& r)
    {
        // Rows and cells count only inside the sheet data, and outside the blocks of later
        // versions: the application writes a record of type 1 (a blank cell elsewhere) into
        // such a block after the sheet data.
        const bool data = inData_ && frtDepth_ == 0;
        if (pending_ != nullptr && r.type != rt::ShrFmla && r.type != rt::ArrFmla) {
            pending_ = nullptr; // the anchor's formula record did not follow it
        }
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
        case rt::ShrFmla:
        case rt::ArrFmla:
            if (data && pending_ != nullptr) {
                anchorFormula(r);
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
        if (r.type >= rt::FmlaString && r.type <= rt::FmlaError) {
            const std::uint16_t flags = f.has(2) ? f.u16() : 0;
            if ((flags & kCalcOnOpen) != 0) {
                c.uncalculated = true; // the application calculates it on open
            }
            if (formulas_ != nullptr) {
                formula(f, c);
            }
        }
        previousCol_ = c.col;
        rows_.add(c);
    }

    static std::uint64_t key(std::uint32_t row, std::uint32_t col)
    {
        return (std::uint64_t{row} << 32) | col;
    }

    std::string_view store(std::string_view text) { return rows_.arena().store(text); }

    // A formula cell's formula: decoded here, or, for a cell of a shared or array formula, its
    // anchor's, whose record follows the anchor's cell.
    void formula(Fields& f, Cell& c)
    {
        static constexpr std::string_view kMissing = "its shared or array formula is missing";
        FormulaText& text = held_.emplace_back();
        c.formula = &text;
        std::span<const std::uint8_t> rgce;
        std::span<const std::uint8_t> extra;
        if (!formulaField(f, rgce, extra)) {
            text.unreadable = "its formula is cut short";
            return;
        }
        if (const auto anchor = FormulaDecoder::expAnchor(rgce, extra)) {
            text.unreadable = kMissing;
            if (anchor->row == rows_.row() && anchor->col == c.col) {
                pending_ = &text;
                pendingRow_ = anchor->row;
                pendingCol_ = anchor->col;
                return;
            }
            const auto it = anchors_.find(key(anchor->row, anchor->col));
            if (it == anchors_.end()) {
                return;
            }
            if (it->second.array) {
                // A cell an array formula covers has no formula of its own.
                held_.pop_back();
                c.formula = nullptr;
                return;
            }
            if (!it->second.problem.empty()) {
                text.unreadable = store(it->second.problem);
                return;
            }
            text.unreadable = {};
            text.kind = FormulaKind::Shared;
            text.shared = it->second.group;
            return;
        }
        const FormulaPlace place{FormulaUse::Cell, sheet_, rows_.row(), c.col};
        if (decoder_->decode(rgce, extra, place, scratch_)) {
            text.text = store(scratch_);
        } else {
            text.unreadable = store(scratch_);
        }
    }

    // BrtShrFmla or BrtArrFmla after the cell that anchors it.
    void anchorFormula(const Record& r)
    {
        FormulaText& text = *pending_;
        pending_ = nullptr;
        Fields f(r);
        if (!f.has(16)) {
            return;
        }
        const std::optional<CellRange> range = rangeOf(r);
        f.skip(16);
        const bool array = r.type == rt::ArrFmla;
        if (array) {
            if (!f.has(1)) {
                return;
            }
            f.skip(1); // flags
        }
        Anchor& anchor = anchors_[key(pendingRow_, pendingCol_)];
        anchor.array = array;
        anchor.group = nextGroup_++;
        std::span<const std::uint8_t> rgce;
        std::span<const std::uint8_t> extra;
        bool ok = formulaField(f, rgce, extra);
        if (!ok) {
            scratch_ = "its formula is cut short";
        } else {
            const FormulaPlace place{array ? FormulaUse::Cell : FormulaUse::Shared, sheet_,
                                     pendingRow_, pendingCol_};
            ok = decoder_->decode(rgce, extra, place, scratch_);
        }
        if (!ok) {
            anchor.problem = scratch_;
            text.unreadable = store(scratch_);
            return;
        }
        text.unreadable = {};
        text.text = store(scratch_);
        if (array) {
            text.kind = FormulaKind::Array;
            text.hasRange = range.has_value();
            if (range) {
                text.range = *range;
            }
        } else {
            text.kind = FormulaKind::Shared;
            text.shared = anchor.group;
        }
    }

    const BookData& book_;
    SheetSink& sink_;
    xlsx::RowAssembler rows_;
    const NumberFormat* defaultFormat_ = nullptr;

    bool inData_ = false;
    std::uint32_t frtDepth_ = 0;
    std::int64_t previousCol_ = -1; // the column of the row's previous cell
    std::string scratch_;

    // Formulas, when asked for.
    struct Anchor {
        bool array = false;
        std::uint32_t group = 0;
        std::string problem; // why its formula could not be read
    };
    const FormulaBook* formulas_;
    std::uint32_t sheet_;
    std::optional<FormulaDecoder> decoder_;
    std::deque<FormulaText> held_;   // the formulas handed out, until the sheet is read
    FormulaText* pending_ = nullptr; // an anchor cell waiting for its formula record
    std::uint32_t pendingRow_ = 0;
    std::uint32_t pendingCol_ = 0;
    std::unordered_map<std::uint64_t, Anchor> anchors_;
    std::uint32_t nextGroup_ = 0;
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
                SheetReader reader(book_, sink, gather, formulas_ ? &formulaBook_ : nullptr,
                                   static_cast<std::uint32_t>(index));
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

    void setFormulas(bool on) override { formulas_ = on; }

    const BookCalcInfo* calcInfo() override
    {
        if (!namesRead_) {
            namesRead_ = true;
            readTables();
            readNames();
        }
        return &calc_;
    }

private:
    // A defined name as BrtName holds it, until calcInfo() asks for the names: a name's
    // formula may use names defined after it.
    struct RawName {
        std::int32_t scope = -1;
        bool usable = false; // not a macro, and with a formula
        std::string rgce;
        std::string extra;
    };

    // The table parts of every worksheet, for structured references: their ranges and column
    // captions for the engine, their ids for the tokens that name them.
    void readTables()
    {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const std::string& part = entries_[i].part;
            if (part.empty() || !zip_->contains(xlsx::relsPartOf(part))) {
                continue;
            }
            for (const auto& rel : xlsx::readRelationships(*zip_, part)) {
                if (xlsx::relType(rel.type) != "table" || rel.target.empty() ||
                    !zip_->contains(rel.target) || calc_.tables.size() >= 65536) {
                    continue;
                }
                try {
                    readTable(rel.target, static_cast<std::uint32_t>(i));
                } catch (const Error&) {
                    // a damaged table part: its references stay uncalculated
                }
            }
        }
    }

    void readTable(const std::string& part, std::uint32_t sheet)
    {
        TablePart table;
        ListTable list;
        bool valid = false;
        forEachRecord(*zip_, part, false, [&](const Record& r) {
            Fields f(r);
            if (r.type == rt::BeginList && f.has(64)) {
                // rfxList, lt, idList, crwHeader, crwTotals, flags, six formats, dwConnID,
                // stName, stDisplayName
                const std::optional<CellRange> range = rangeOf(r);
                f.skip(20);
                list.id = f.u32();
                table.headerRows = f.u32() != 0 ? 1 : 0;
                table.totalsRows = f.u32() != 0 ? 1 : 0;
                f.skip(32);
                std::string name;
                f.nullableWideString(name);
                f.nullableWideString(table.name);
                if (table.name.empty()) {
                    table.name = name;
                }
                valid = range.has_value() && !table.name.empty();
                if (range) {
                    table.range = *range;
                }
            } else if (r.type == rt::BeginListCol && f.has(24) && table.columns.size() < 16384) {
                // idField, ilta, three formats, idqsif, stName, stCaption: the caption is
                // the column's header
                f.skip(24);
                std::string name;
                std::string caption;
                f.nullableWideString(name);
                f.nullableWideString(caption);
                table.columns.push_back(caption.empty() ? name : caption);
            }
        });
        if (!valid) {
            return;
        }
        table.sheet = sheet;
        list.name = table.name;
        list.columns = table.columns;
        formulaBook_.tables.push_back(std::move(list));
        calc_.tables.push_back(std::move(table));
    }

    void readNames()
    {
        FormulaDecoder decoder(formulaBook_);
        std::string text;
        for (std::size_t i = 0; i < rawNames_.size(); ++i) {
            const RawName& raw = rawNames_[i];
            if (!raw.usable || raw.scope >= static_cast<std::int64_t>(infos_.size())) {
                continue;
            }
            const auto bytes = [](const std::string& s) {
                return std::span<const std::uint8_t>(
                    reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
            };
            const FormulaPlace place{
                FormulaUse::Name, raw.scope >= 0 ? static_cast<std::uint32_t>(raw.scope) : 0, 0, 0};
            // A name the engine cannot read is left out: formulas that use it are not
            // calculated.
            if (decoder.decode(bytes(raw.rgce), bytes(raw.extra), place, text)) {
                calc_.names.push_back(DefinedName{formulaBook_.names[i], raw.scope, text});
            }
        }
        rawNames_.clear();
    }

    // BrtName: flags, shortcut key, scope, name, formula.
    void definedName(Fields& f)
    {
        RawName& raw = rawNames_.emplace_back();
        std::string& name = formulaBook_.names.emplace_back();
        std::int32_t& scope = formulaBook_.nameScopes.emplace_back(-1);
        if (!f.has(9)) {
            return;
        }
        const std::uint32_t flags = f.u32();
        f.skip(1); // chKey
        const std::uint32_t itab = f.u32();
        scope = itab == 0xFFFFFFFFU || itab > 65535 ? -1 : static_cast<std::int32_t>(itab);
        raw.scope = scope;
        f.wideString(name);
        std::span<const std::uint8_t> rgce;
        std::span<const std::uint8_t> extra;
        // fFunc, fOB, fProc: macros, which no worksheet formula calculates.
        if ((flags & 0x0EU) == 0 && formulaField(f, rgce, extra)) {
            raw.usable = true;
            raw.rgce.assign(rgce.begin(), rgce.end());
            raw.extra.assign(extra.begin(), extra.end());
        }
    }

    // BrtExternSheet: the sheet ranges that 3-D references and external names point through.
    void externSheets(Fields& f)
    {
        if (!f.has(4)) {
            return;
        }
        const std::uint32_t count = f.u32();
        for (std::uint32_t i = 0; i < count && f.has(12); ++i) {
            ExternSheet& entry = formulaBook_.externSheets.emplace_back();
            entry.link = f.u32();
            entry.firstSheet = static_cast<std::int32_t>(f.u32());
            entry.lastSheet = static_cast<std::int32_t>(f.u32());
        }
    }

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
            case rt::CalcProp:
                // recalcID, fAutoRecalc, cCalcCount, xnumDelta, cUserThreadCount, flags
                if (f.has(26)) {
                    f.skip(8);
                    calc_.iterateCount = std::min<std::uint32_t>(f.u32(), 32767);
                    calc_.iterateDelta = f.f64();
                    f.skip(4);
                    const std::uint16_t flags = f.u16();
                    calc_.fullCalcOnLoad = (flags & 0x0001) != 0;
                    calc_.iterate = (flags & 0x0004) != 0;
                }
                break;
            case rt::Name:
                try {
                    definedName(f);
                } catch (const DamagedRecords&) {
                    // a name cut short is one the formulas cannot use; the cells still read
                }
                break;
            case rt::SupSelf:
            case rt::SupSame:
            case rt::SupAddin:
            case rt::SupBookSrc: {
                using Kind = SupportingLink::Kind;
                SupportingLink& link = formulaBook_.links.emplace_back();
                link.kind = r.type == rt::SupSelf    ? Kind::Self
                            : r.type == rt::SupSame  ? Kind::Same
                            : r.type == rt::SupAddin ? Kind::AddIn
                                                     : Kind::External;
                break;
            }
            case rt::SupNameStart:
                // An add-in's function names follow its link.
                if (!formulaBook_.links.empty() &&
                    formulaBook_.links.back().kind == SupportingLink::Kind::AddIn) {
                    std::string& name = formulaBook_.links.back().names.emplace_back();
                    try {
                        f.wideString(name);
                    } catch (const DamagedRecords&) {
                        name.clear();
                    }
                }
                break;
            case rt::ExternSheet:
                externSheets(f);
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
        for (const SheetInfo& info : infos_) {
            formulaBook_.sheets.push_back(info.name);
        }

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

    bool formulas_ = false;
    bool namesRead_ = false;
    BookCalcInfo calc_;
    FormulaBook formulaBook_;
    std::vector<RawName> rawNames_;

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
