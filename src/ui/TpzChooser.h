#pragma once

// The file and folder choosers the window and the project commands use: a folder chooser, an
// open chooser and a save chooser on QFileDialog. Every chooser first turns its arguments into
// a TpzChooserRequest; a test answers that request through SetChooserHook without any dialog,
// and sees exactly what the user would have been offered.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct TpzChooserRequest {
    enum Kind { Folder, OpenFiles, SaveFile };
    Kind kind = Folder;
    QString folder;        // where the chooser opens; empty: its default place
    QString name;          // the proposed file name (OpenFiles, SaveFile)
    QStringList filters;   // Qt's "Description (*.a *.b)" entries
    QString defaultSuffix; // SaveFile: appended to a name typed without extension, no dot
    bool multiple = false; // OpenFiles: several files may be chosen
};

class TpzChooser {
public:
    // The folder chooser: the chosen folder without a trailing delimiter (the root excepted),
    // or path unchanged when cancelled. The chooser opens at path when it names a folder.
    static QString SelectFolder(const QString& path);
    // The open chooser for existing files. filter is "Description|pattern;pattern|..."; in the
    // proposed name every "?" becomes "*", so a mask offers every file it could match. When
    // confirmed, path becomes the chosen name or, with multiple, the full paths one per line,
    // each ended by CR LF. Answers whether it was confirmed; a cancel leaves path alone.
    static bool SelectFiles(const QString& filter, QString& path, bool multiple);
    // The save chooser; it asks before replacing an existing file. defaultExt may carry its
    // dot (".log"). When confirmed, path becomes the chosen name.
    static bool SelectSaveFile(const QString& filter, const QString& defaultExt, QString& path);

    // "Log File|*.log|Any|*" as Qt filters: "Log File (*.log)", "Any (*)". A description that
    // already ends in its patterns in parentheses keeps them only once.
    static QStringList QtFilters(const QString& filter);

    // What answers the requests: the chosen paths, or nothing for a cancel. An empty hook
    // restores the real dialogs. Returns the hook set before.
    using Hook = std::function<std::optional<QStringList>(const TpzChooserRequest&)>;
    static Hook SetHook(Hook hook);

private:
    static std::optional<QStringList> Ask(const TpzChooserRequest& request);
};
