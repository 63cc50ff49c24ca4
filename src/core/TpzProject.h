#pragma once

#include "convert/TpzOptions.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

// The current project: its settings as an ordered list of key=value lines, the product
// constants, the project file's name, the history of recent projects and the window controls
// bound to settings.
//
// Settings lines: the key is everything before the first "=", the value everything after it,
// neither trimmed. Keys compare without letter case and the first matching line wins. Lines
// without "=" and keys nobody reads stay in place. Options are parsed at every read; nothing is
// cached, so a change is seen by the next read.
//
// Threads: worker threads read options while the main thread may replace the settings (the
// options dialog can be used during a run). Every member takes the project's lock for the
// moment it touches the data and returns copies, so each read sees one consistent state. The
// lock is never held while a bound control is called, so a control's change signal may read
// the project again.
//
// The typed options (Source, Subdir, ThreadsCount, IsOverwrite, ...) are those of TpzOptions,
// which the workers read through pzOptions.
class TpzProject : public TpzOptions {
public:
    // Reads the history file (filesBase with ".log" appended), silently ignoring a missing or
    // unreadable one. filesBase is the path the program's own files are named from
    // (TpzApp::FilesBase: the executable's path, or its name in the user's configuration folder).
    explicit TpzProject(const QString& filesBase);
    // Gives bound controls their -1 tag again and writes the history file, ignoring errors.
    ~TpzProject() override;
    TpzProject(const TpzProject&) = delete;
    TpzProject& operator=(const TpzProject&) = delete;

    // --- settings -------------------------------------------------------------------------
    // The value of the first line whose key matches, or empty.
    QString GetOption(const QString& key) const override;
    // Replaces the value of the key's first line in place, appends a line when there is none,
    // deletes the first line when value is empty.
    void SetOption(const QString& key, const QString& value);
    // The settings as one text, CR LF after every line; replacing it splits on CR, LF, CR LF.
    QString SettingsText() const;
    void SetSettingsText(const QString& text);
    QStringList SettingsLines() const;
    void SetSettingsLines(const QStringList& lines);

    // Target made ready as a folder: a "file:" address made a path first (see
    // TpzBatch::NormalizePath, which throws for another host), created with its missing
    // parents when absent (errors ignored) and ending in "/". An empty Target gives an empty
    // text and creates nothing:
    // completing it to "/" would make the file-system root the target, so the caller has to
    // refuse the run instead.
    QString TargetDir() const;

    // --- product constants (set once at start-up) -------------------------------------------
    // ConverterClass is the name under which the product's converter class is registered.
    QString ConverterClass() const override;
    QString SourceMask() const;
    QString SourceFilter() const;
    QString TargetExt() const override;
    QString ShortName() const override;
    QString ProjectExt() const;
    QString ProjectFilter() const;
    QString Title() const;
    QString Version() const;
    void SetConverterClass(const QString& value);
    void SetSourceMask(const QString& value);
    void SetSourceFilter(const QString& value);
    void SetTargetExt(const QString& value);
    void SetShortName(const QString& value);
    void SetProjectExt(const QString& value);
    void SetProjectFilter(const QString& value);
    void SetTitle(const QString& value);
    void SetVersion(const QString& value);

    // --- project file, command line, history ----------------------------------------------
    QString ProjectFile() const;
    void SetProjectFile(const QString& fileName);
    QString OptionText() const;
    void SetOptionText(const QString& text);
    // The recent projects as a menu lists them: the history file's lines without the blank ones
    // (which stay in the file).
    QStringList History() const;
    // Writes the history file now, replacing it only once the new content is wholly written.
    // Throws Exception naming the file when it cannot be written; the destructor writes it
    // too, silently, when it has changed since.
    void WriteHistory();
    // The files base with its extension replaced by ProjectExt.
    QString DefaultProjectFile() const;
    // The files base with ".log" appended.
    QString HistoryFile() const;

    // True when ProjectExt occurs in name (letter case counts) and its first occurrence ends it.
    bool IsProjectFile(const QString& name) const;

    // What the command line asked for besides a project: a notice to open and then end (-I,
    // -U), given as the action and extra text of TpzInfo::OpenLink; Action is empty when the
    // project was loaded and the program goes on.
    struct CommandLine {
        QString Action; // "ins" or "uni"; "quiet" for -Q; empty: go on
        QString Extra;  // the text after -I; for -Q the quiet flag's new value, True or False
    };
    // Acts on the first command-line argument: -I text and -U return their notice and load
    // nothing (the caller opens it and ends the process); -Q sets the quiet flag likewise
    // (-Q0 clears it); -P settings become OptionText;
    // another "-" switch is ignored; any other argument of two characters or more becomes
    // ProjectFile. Then, unless a notice was found, LoadProject. A "/" at the start is a path
    // here, not a switch.
    CommandLine ParseCommandLine(const QString& firstParam);

    // Uses the default project file when neither ProjectFile nor OptionText is set, then Open.
    void LoadProject();
    // Opens ProjectFile: a project file is read into the settings (an unreadable one is
    // ignored); otherwise OptionText becomes the settings; otherwise ProjectFile is taken as the
    // source. Then ApplyToControls.
    void Open();
    // Why the last Open could not read its project file (the error's message); empty when it
    // read it or there was none to read.
    QString LoadError() const;
    // No project file, empty settings, controls refreshed. OptionText stays.
    void New();
    // Copies the bound controls into the settings; with saveFile also writes ProjectFile and
    // adds it to the history. Throws Exception naming the file when it cannot be written.
    void Store(bool saveFile);
    // Puts ProjectFile at the head of the history unless the history holds it already.
    void AddToHistory();

    // --- bound controls -------------------------------------------------------------------
    // A bound control's settings key is its objectName without the first letter ("eSource" ->
    // "Source"); the property carrying its value is named by its dynamic property "hint" (see
    // TpzPropList). Controls are not owned.
    void BindControl(QObject* control);
    void ApplyToControls();
    void ReadFromControls();

private:
    // Index of the first line whose key matches; -1 when none. Caller holds FLock.
    int IndexOfKey(const QString& key) const;
    QString OptionLocked(const QString& key) const;
    void SetOptionLocked(const QString& key, const QString& value);
    void WriteHistoryLocked();

    mutable QMutex FLock;
    QString FFilesBase;
    QStringList FSettings;
    QString FProjectFile;
    QString FOptionText;
    QString FLoadError;
    QStringList FHistory; // the history file's lines, blank ones included
    QStringList FWrittenHistory;
    bool FHistoryWritten = false;
    QList<QPointer<QObject>> FControls;

    QString FConverterClass;
    QString FSourceMask;
    QString FSourceFilter;
    QString FTargetExt;
    QString FShortName;
    QString FProjectExt;
    QString FProjectFilter;
    QString FTitle;
    QString FVersion;
};
