#pragma once

// The product's converter: one workbook in, one text file out, saved by the worker's
// spreadsheet application in its text format.

#include "convert/pzExcelOle.h"

class TpzMorvel : public TpzExcelOle {
public:
    using TpzExcelOle::TpzExcelOle;

    // The file format numbers of text for the current platform (xlCurrentPlatformText), the
    // default, and of CSV in the locale's character set (xlCSV) and in UTF-8 (xlCSVUTF8).
    static constexpr int16_t TextFormat = -4158;
    static constexpr int16_t CsvFormat = 6;
    static constexpr int16_t CsvUtf8Format = 62;

protected:
    // Target path, then open, save as text over the old target (the whole workbook, the
    // active sheet or the sheet numbered by Sheet), close, AfterConvert and the record of the
    // item. Every failure of the program's error class is recorded on the item and counted;
    // the workbook is closed in every case.
    void Convert(TpzBatch* batch, TpzNode* node) override;

    // AllSheets (default true): the whole workbook is saved.
    bool IsAllSheets() const;
    // Sheet (default 0): the 1-based number of the sheet to save; below 1, the active sheet.
    int32_t SheetIndex() const;
    // FileFormat (default TextFormat): the format number given to SaveAs.
    int32_t SaveFormat() const;
    // ".csv" for the CSV formats; otherwise the product's ".txt".
    QString TargetExtension() const override;
};

// Makes the product's converter class known as "TpzMorvel" and, unless a class is registered
// under "Excel.Application" already, installs the spreadsheet engine's automation server under
// that name. The program calls it once at start; calling it again does no harm.
void RegisterMorvel();
