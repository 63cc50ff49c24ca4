#pragma once

#include <cstdint>

// The record types of the binary workbook parts that the reader uses, by their names in the
// format's documentation ([MS-XLSB] 2.3.2), and the limits of a sheet.
namespace sheets::xlsb::rt {

// Sheet parts
constexpr std::uint16_t RowHdr = 0;
constexpr std::uint16_t CellBlank = 1;
constexpr std::uint16_t CellRk = 2;
constexpr std::uint16_t CellError = 3;
constexpr std::uint16_t CellBool = 4;
constexpr std::uint16_t CellReal = 5;
constexpr std::uint16_t CellSt = 6;
constexpr std::uint16_t CellIsst = 7;
constexpr std::uint16_t FmlaString = 8;
constexpr std::uint16_t FmlaNum = 9;
constexpr std::uint16_t FmlaBool = 10;
constexpr std::uint16_t FmlaError = 11;
// The short forms (written by newer versions) leave the column out: it is the one after the
// previous cell's.
constexpr std::uint16_t ShortBlank = 12;
constexpr std::uint16_t ShortRk = 13;
constexpr std::uint16_t ShortError = 14;
constexpr std::uint16_t ShortBool = 15;
constexpr std::uint16_t ShortReal = 16;
constexpr std::uint16_t ShortSt = 17;
constexpr std::uint16_t ShortIsst = 18;
constexpr std::uint16_t CellRString = 62;
constexpr std::uint16_t BeginSheetData = 145;
constexpr std::uint16_t EndSheetData = 146;
constexpr std::uint16_t WsDim = 148;
constexpr std::uint16_t MergeCell = 176;
// The formula of a range of cells, which the first cell's formula record is followed by; the
// other cells' formulas point to that cell.
constexpr std::uint16_t ArrFmla = 426;
constexpr std::uint16_t ShrFmla = 427;

// Blocks of records of later versions, whose types may mean something else inside
constexpr std::uint16_t FrtBegin = 35;
constexpr std::uint16_t FrtEnd = 36;

// Workbook part
constexpr std::uint16_t WbProp = 153;
constexpr std::uint16_t BundleSh = 156;
constexpr std::uint16_t BookView = 158;
constexpr std::uint16_t Name = 39;
constexpr std::uint16_t CalcProp = 157;
// The supporting links of 3-D references and external names, and the sheet ranges through them
constexpr std::uint16_t SupBookSrc = 355;
constexpr std::uint16_t SupSelf = 357;
constexpr std::uint16_t SupSame = 358;
constexpr std::uint16_t ExternSheet = 362;
constexpr std::uint16_t SupNameStart = 577;
constexpr std::uint16_t SupAddin = 667;

// Table parts
constexpr std::uint16_t BeginList = 343;
constexpr std::uint16_t BeginListCol = 347;

// Shared strings part
constexpr std::uint16_t SstItem = 19;
constexpr std::uint16_t BeginSst = 159;

// Styles part
constexpr std::uint16_t Fmt = 44;
constexpr std::uint16_t Xf = 47;
constexpr std::uint16_t BeginCellXFs = 617;
constexpr std::uint16_t EndCellXFs = 618;

} // namespace sheets::xlsb::rt

namespace sheets::xlsb {

constexpr std::uint32_t kMaxRow = 1048575; // 0-based: row 1,048,576
constexpr std::uint32_t kMaxCol = 16383;   // 0-based: column XFD

} // namespace sheets::xlsb
