#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "sheets/BookReader.h"
#include "sheets/xlsx/ZipPackage.h"

// The reader of OpenDocument spreadsheets: .ods packages (and their templates) and flat .fods
// documents.
namespace sheets::ods {

// The mimetype entry of a package marks a spreadsheet (or its template).
bool isSpreadsheetType(std::string_view mimetype);

// Opens a zip package whose mimetype entry names a spreadsheet. Throws sheets::Error; an
// encrypted package is protected by a password.
std::unique_ptr<BookReader> openPackage(std::unique_ptr<xlsx::ZipPackage> zip);

// The first bytes of a file look like a flat OpenDocument file (an office:document root).
bool looksFlat(std::string_view head);

// Opens a flat OpenDocument spreadsheet. Throws sheets::Error; a flat document of another
// kind is named as such.
std::unique_ptr<BookReader> openFlat(const std::string& path);

} // namespace sheets::ods
