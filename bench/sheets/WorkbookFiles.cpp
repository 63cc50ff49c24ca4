/*
 * Collects workbook paths from arguments and runs the timed conversion. A folder is listed one
 * level deep, without descending into sub-folders. Output files are named by their index in the
 * list.
 */
#include "WorkbookFiles.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sheets/Workbook.h"

namespace bench {

void addFiles(const char* program, const std::string& path, const std::string& extension,
              std::vector<std::string>& files)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        std::fprintf(stderr, "%s: %s: %s\n", program, path.c_str(), std::strerror(errno));
        std::exit(2);
    }
    if (!S_ISDIR(info.st_mode)) {
        files.push_back(path);
        return;
    }
    std::vector<std::string> found;
    // A folder that stat accepts but opendir cannot open adds nothing, with no message.
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // Entries are not checked with stat, so a sub-folder named like "x.xlsx" is listed
            // too.
            if (name.size() > extension.size() &&
                name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
                found.push_back(path + "/" + name);
            }
        }
        closedir(dir);
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
}

void saveActiveSheets(const std::vector<std::string>& files, const std::string& out)
{
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto book = sheets::Workbook::open(files[i]);
        book->saveSheetAsText(book->activeSheet(), out + "/" + std::to_string(i) + ".txt");
    }
}

} // namespace bench
