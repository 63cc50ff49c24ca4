#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sheets/NumberFormat.h"

// The contract between the format readers (xlsx, xls) and the rest of the engine. A reader
// knows the workbook's globals up front and streams one sheet's cells row by row into a sink;
// it never holds a whole sheet.
namespace sheets {

enum class Visibility : unsigned char { Visible, Hidden, VeryHidden };
enum class SheetKind : unsigned char { Worksheet, Chart, Macro, Dialog, Other };

struct SheetInfo {
    std::string name; // UTF-8
    Visibility visibility = Visibility::Visible;
    SheetKind kind = SheetKind::Worksheet;
};

// Inclusive, 0-based.
struct CellRange {
    std::uint32_t firstRow = 0, firstCol = 0, lastRow = 0, lastCol = 0;
};

enum class CellType : unsigned char { Empty, Number, Text, Boolean, Error };

// A cell's formula as the file spells it, handed out only by a reader asked for formulas
// (BookReader::setFormulas).
enum class FormulaKind : unsigned char { Normal, Shared, Array, DataTable };
struct FormulaText {
    FormulaKind kind = FormulaKind::Normal;
    std::string_view text;    // without "="; empty for the followers of a shared formula
    std::uint32_t shared = 0; // Shared: the group's number
    bool hasRange = false;    // Shared master, Array: the range it covers
    bool dynamic = false;     // Array: a dynamic array that spills
    CellRange range;
    // Not empty: the reader could not turn the cell's formula into text (a binary formula
    // with a token it does not read), and this says why; the formula is not calculated.
    std::string_view unreadable;
};

struct Cell {
    std::uint32_t col = 0; // 0-based
    CellType type = CellType::Empty;
    // A formula without a stored value: what it shows is what a calculation gives.
    bool uncalculated = false;
    // The cell's number format; never null (readers hand out NumberFormat::general() where the
    // cell has none). Owned by the reader, valid as long as the reader lives.
    const NumberFormat* format = nullptr;
    double number = 0;     // Number; Boolean as 0 or 1
    std::string_view text; // Text (UTF-8) or the error's name ("#N/A"); valid during the call
    const FormulaText* formula = nullptr; // with formulas asked for; valid during the call
};

// Thrown through a reader by a sink that meets a formula without a stored value while a
// workbook is streamed as it is: the caller starts over with the workbook calculated.
struct NeedsCalculation {};

// What a calculation of the workbook needs besides its cells.
struct DefinedName {
    std::string name;
    std::int32_t scope = -1; // -1: the workbook; else the index of its sheet
    std::string formula;     // without "="
};
struct TablePart {
    std::string name;
    std::uint32_t sheet = 0;
    CellRange range;
    std::uint32_t headerRows = 1, totalsRows = 0;
    std::vector<std::string> columns;
};
struct BookCalcInfo {
    bool fullCalcOnLoad = false; // the workbook asks for every formula to be calculated on open
    bool iterate = false;        // circular references are iterated
    std::uint32_t iterateCount = 100;
    double iterateDelta = 0.001;
    std::vector<DefinedName> names;
    std::vector<TablePart> tables;
};

class SheetSink {
public:
    virtual ~SheetSink() = default;
    // The used range the file claims for itself, when it has one; sent before any row. Only a
    // hint: other writers leave it wrong or out.
    virtual void dimension(const CellRange& /*claimed*/) {}
    // One row's cells, sorted by column, rows in increasing order, each row at most once. A
    // formatted cell without a value comes as CellType::Empty. Rows without cells may be skipped.
    virtual void row(std::uint32_t row, std::span<const Cell> cells) = 0;
    // A merged range; may come before, between or after the rows.
    virtual void merge(const CellRange& /*range*/) {}
    // The reader starts the sheet over (the xlsx reader does so when it finds rows out of order
    // and then sends them sorted): forget every row and merge received so far; dimension() may
    // come again. Readers that never start over need not call it.
    virtual void restart() {}
    // The sink only measures the rows for now (it writes no text, or no more of it): of a run of
    // equal rows a reader may send only the first and the last, which tell it all it learns.
    virtual bool saturated() const { return false; }
};

// When formulas are calculated rather than their stored values shown.
enum class Recalc : unsigned char {
    Never = 0, // stored values only
    AsOnOpen,  // formulas without a stored value, and every one where the workbook asks for it
    Always,    // every formula
};

struct OpenOptions {
    bool readOnly = true; // the engine never writes to a workbook it reads
    Recalc recalc = Recalc::AsOnOpen;
    // A workbook held in memory for calculation takes at most this many bytes.
    std::uint64_t calcMemoryLimit = std::uint64_t{2} << 30;
    bool hasPassword = false; // a password was given to Open
    std::string password;     // as given, UTF-8
};

class BookReader {
public:
    virtual ~BookReader() = default;

    // Every sheet in tab order, worksheets and the others alike.
    virtual const std::vector<SheetInfo>& sheets() const = 0;
    // 0-based index into sheets() of the sheet the workbook marks as active.
    virtual std::size_t activeSheet() const = 0;
    virtual DateSystem dateSystem() const = 0;
    // A macro project is present.
    virtual bool hasMacros() const = 0;
    // Streams one sheet (index into sheets()). Throws sheets::Error when the sheet's data is
    // damaged. May be called more than once for the same sheet.
    virtual void readSheet(std::size_t index, SheetSink& sink) = 0;
    // The bytes the sheet takes in the workbook (its inflated part, its records), which bound
    // the size of its text (see TextWriter.h); kUnknownSize when the reader cannot tell.
    static constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};
    virtual std::uint64_t sheetSize(std::size_t /*index*/) const { return kUnknownSize; }

    // What the workbook says of calculation; nullptr from a reader that cannot hand out
    // formulas, whose stored values are all there is.
    virtual const BookCalcInfo* calcInfo() { return nullptr; }
    // From now on readSheet hands each formula cell's formula in Cell::formula.
    virtual void setFormulas(bool /*on*/) {}
};

// Opens a workbook by its content, whatever its name says. Throws sheets::Error.
std::unique_ptr<BookReader> openBook(const std::string& path, const OpenOptions& options);

// The legacy binary reader (compound file: BIFF8, BIFF5; also encrypted OOXML packages, which
// are compound files too). Called by openBook for a compound-file signature.
std::unique_ptr<BookReader> openXls(const std::string& path, const OpenOptions& options);

// The Excel 2.x-4.x worksheet reader (a bare BIFF2, BIFF3 or BIFF4 stream). Called by openBook
// for such a stream's first record.
std::unique_ptr<BookReader> openOldBiff(const std::string& path, const OpenOptions& options);

// Opens the decrypted package of an encrypted file by its content, as openBook opens a file;
// the reader keeps the bytes. displayPath (the encrypted file) names it in messages.
std::unique_ptr<BookReader> openPackageBytes(std::string bytes, const std::string& displayPath,
                                             const OpenOptions& options);

} // namespace sheets
