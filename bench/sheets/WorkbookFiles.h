#pragma once

#include <string>
#include <vector>

// The workbooks a timing program of the engine works on, and the work it times on them: both
// programs take files and folders alike, and convert the same way the converter does.
namespace bench {

// Adds `path` to `files`: a file as it is, a folder as the files in it whose names end in
// `extension`, in name order. A path that cannot be read ends the program with a message that
// starts with `program`.
void addFiles(const char* program, const std::string& path, const std::string& extension,
              std::vector<std::string>& files);

// Opens each workbook and saves its active sheet as text to OUT/I.txt, I its place in `files`.
// Throws what the engine throws.
void saveActiveSheets(const std::vector<std::string>& files, const std::string& out);

} // namespace bench
