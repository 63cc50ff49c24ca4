/*
 * Keeps the project's settings as key=value lines guarded by one mutex; the "Locked" helpers
 * assume the caller holds it, so compound steps such as a lookup followed by a replace happen
 * under a single lock. Start-up goes ParseCommandLine, then LoadProject, then Open, which fills
 * the settings from a project file, from OptionText, or from the named file taken as Source, and
 * then pushes them to the bound controls through TpzPropList. Store goes the other way through
 * ReadFromControls. The history is read in the constructor, grown by AddToHistory, and written by
 * WriteHistory or by the destructor.
 */
#include "core/TpzProject.h"

#include "batch/pzBatch.h"
#include "core/TpzPropList.h"
#include "platform/Exception.h"
#include "platform/OptionValues.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "platform/Wording.h"

#include <QFileInfo>

namespace {

// A line without "=" has an empty key. SetOptionLocked uses this to keep the key as it was
// written: "SOURCE=a" set to "b" through key "Source" becomes "SOURCE=b".
QString KeyOf(const QString& line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.left(eq);
}

} // namespace

TpzProject::TpzProject(const QString& filesBase) : FFilesBase(filesBase)
{
    // Catching here leaves the history empty instead of failing the construction.
    try {
        const QString historyFile = HistoryFile();
        if (QFileInfo::exists(historyFile)) {
            // Every line is kept as the user had it, blank ones and ones with tabs included:
            // the file is written back from this list, and an entry is never removed.
            FHistory = platform::ReadTextFile(historyFile);
        }
    } catch (const std::exception&) {
        FHistory.clear();
    }
}

TpzProject::~TpzProject()
{
    // Only controls that are still alive and tagged 1 by TpzPropList::Of are unbound; Unbind
    // deletes their binding child and sets the tag to -1.
    for (const QPointer<QObject>& control : std::as_const(FControls)) {
        if (control && control->property("tag").toInt() > 0) {
            TpzPropList::Unbind(control);
        }
    }
    try {
        const QMutexLocker locker(&FLock);
        // Writes if this object never wrote the file, or if the history differs from what was last
        // written. A history that was loaded and never saved is therefore written once here.
        if (!FHistoryWritten || FHistory != FWrittenHistory) {
            WriteHistoryLocked();
        }
    } catch (const std::exception&) {
        // Reported by WriteHistory where somebody can still hear it; the old file stays.
    }
}

void TpzProject::WriteHistory()
{
    const QMutexLocker locker(&FLock);
    WriteHistoryLocked();
}

void TpzProject::WriteHistoryLocked()
{
    // The two assignments below run only if the write does not throw. A failed write leaves
    // FHistoryWritten and FWrittenHistory unchanged, so the destructor tries again.
    platform::WriteTextFile(HistoryFile(), FHistory);
    FWrittenHistory = FHistory;
    FHistoryWritten = true;
}

// --- settings ------------------------------------------------------------------------------

int TpzProject::IndexOfKey(const QString& key) const
{
    // An empty key never matches, so a line beginning with "=" can be neither read nor changed.
    if (key.isEmpty()) {
        return -1;
    }
    for (qsizetype i = 0; i < FSettings.size(); ++i) {
        const QString& line = FSettings.at(i);
        const qsizetype eq = line.indexOf(u'=');
        // The line's first "=" must sit exactly at the key's length. "Src" therefore does not
        // match "Source=x", and "source" matches "Source=x" with eq 6. A key that contains "=" can
        // never match.
        if (eq == key.size() && QStringView(line).left(eq).compare(key, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QString TpzProject::OptionLocked(const QString& key) const
{
    const int index = IndexOfKey(key);
    // Skips the key and the "=". This is valid because a match means the key length equals eq:
    // with "Source=C:\x" and key "Source" the value is "C:\x", untrimmed.
    return index < 0 ? QString() : FSettings.at(index).mid(key.size() + 1);
}

QString TpzProject::GetOption(const QString& key) const
{
    const QMutexLocker locker(&FLock);
    return OptionLocked(key);
}

void TpzProject::SetOptionLocked(const QString& key, const QString& value)
{
    if (key.isEmpty()) {
        return;
    }
    const int index = IndexOfKey(key);
    // Only the first matching line is removed; a later line with the same key then becomes the one
    // that is read.
    if (value.isEmpty()) {
        if (index >= 0) {
            FSettings.removeAt(index);
        }
    } else if (index >= 0) {
        // The line keeps the key as it was written; only the value changes.
        FSettings[index] = KeyOf(FSettings.at(index)) + u'=' + value;
    } else {
        // A new key goes at the end, so the existing lines keep their order.
        FSettings.append(key + u'=' + value);
    }
}

void TpzProject::SetOption(const QString& key, const QString& value)
{
    const QMutexLocker locker(&FLock);
    SetOptionLocked(key, value);
}

QString TpzProject::SettingsText() const
{
    return platform::JoinLines(SettingsLines());
}

void TpzProject::SetSettingsText(const QString& text)
{
    SetSettingsLines(platform::SplitLines(text));
}

QStringList TpzProject::SettingsLines() const
{
    const QMutexLocker locker(&FLock);
    // Returns a copy taken under the lock, so the caller never sees a half-replaced list.
    return FSettings;
}

void TpzProject::SetSettingsLines(const QStringList& lines)
{
    const QMutexLocker locker(&FLock);
    FSettings = lines;
}

// --- typed options -------------------------------------------------------------------------

QString TpzProject::TargetDir() const
{
    // Returning early here means an empty Target creates no folder.
    if (Target().isEmpty()) {
        return {};
    }
    // Taken as it is, a "file:" address would leave a folder named "file:" in the current one.
    const QString target = TpzBatch::NormalizePath(Target());
    // The folder and its missing parents are created before the trailing delimiter is added.
    platform::ForceDirectories(target);
    return platform::IncludeTrailingPathDelimiter(target);
}

// --- product constants ---------------------------------------------------------------------

#define TPZ_CONSTANT(Name)                                                                         \
    QString TpzProject::Name() const                                                               \
    {                                                                                              \
        const QMutexLocker locker(&FLock);                                                         \
        return F##Name;                                                                            \
    }                                                                                              \
    void TpzProject::Set##Name(const QString& value)                                               \
    {                                                                                              \
        const QMutexLocker locker(&FLock);                                                         \
        F##Name = value;                                                                           \
    }

// Each use expands to a getter and a setter that copy the field under FLock; TPZ_CONSTANT(Title)
// gives Title() and SetTitle().
TPZ_CONSTANT(ConverterClass)
TPZ_CONSTANT(SourceMask)
TPZ_CONSTANT(SourceFilter)
TPZ_CONSTANT(TargetExt)
TPZ_CONSTANT(ShortName)
TPZ_CONSTANT(ProjectExt)
TPZ_CONSTANT(ProjectFilter)
TPZ_CONSTANT(Title)
TPZ_CONSTANT(Version)
TPZ_CONSTANT(ProjectFile)
TPZ_CONSTANT(OptionText)

#undef TPZ_CONSTANT

QStringList TpzProject::History() const
{
    const QMutexLocker locker(&FLock);
    QStringList entries;
    for (const QString& line : FHistory) {
        // Blank and whitespace-only lines are dropped only from the returned copy. FHistory keeps
        // them, so the file is written back as it was read.
        if (!line.trimmed().isEmpty()) {
            entries.append(line);
        }
    }
    return entries;
}

QString TpzProject::DefaultProjectFile() const
{
    return platform::ChangeFileExt(FFilesBase, ProjectExt());
}

QString TpzProject::HistoryFile() const
{
    // The extension is appended, not replaced: a files base of "app" gives "app.log".
    return FFilesBase + QStringLiteral(".log");
}

bool TpzProject::IsProjectFile(const QString& name) const
{
    const QString ext = ProjectExt();
    if (ext.isEmpty()) {
        return false;
    }
    // Only the first occurrence of the extension counts, and letter case matters. With ProjectExt
    // ".tpz", "a.tpz.tpz" finds the extension at index 1, and 1+4 is not 9, so the name is no
    // project file.
    const qsizetype at = name.indexOf(ext);
    return at >= 0 && at + ext.size() == name.size();
}

// --- command line and project files --------------------------------------------------------

TpzProject::CommandLine TpzProject::ParseCommandLine(const QString& firstParam)
{
    const QString& arg = firstParam;
    // "/" begins an absolute path on this system, so only "-" marks a switch.
    if (arg.size() >= 2 && arg.at(0) == u'-') {
        const QChar letter = arg.at(1).toUpper();
        if (letter == u'I') {
            // The -I and -U notices, and -Q below, return before LoadProject, so no project is
            // loaded for them.
            return {QStringLiteral("ins"), arg.mid(2)};
        }
        if (letter == u'U') {
            return {QStringLiteral("uni"), QString()};
        }
        if (letter == u'Q') {
            // Nothing else turns the failure notices off, so the switch sets the stored quiet
            // flag: -Q (or -Q1) for quiet, -Q0 for notices again.
            const bool quiet = platform::ParseBoolean(arg.mid(2), true);
            // The default of true makes a bare "-Q" mean quiet.
            return {QStringLiteral("quiet"),
                    quiet ? QStringLiteral("True") : QStringLiteral("False")};
        }
        if (letter == u'P') {
            QString text = arg.mid(2);
            if (text.startsWith(u':')) {
                text.remove(0, 1);
            }
            // Commas and semicolons both become line breaks: "-P:a=1,b=2" gives "a=1\r\nb=2". A
            // value given this way can hold neither character.
            text.replace(u',', u';');
            text.replace(QStringLiteral(";"), QStringLiteral("\r\n"));
            SetOptionText(text);
        }
    } else if (arg.size() >= 2) {
        // Kept as a full path so the history entry still works from another folder.
        SetProjectFile(QFileInfo(arg).absoluteFilePath());
    }
    // Reached after -P, after an unknown switch, after a file name and for empty or short
    // arguments.
    LoadProject();
    return {};
}

void TpzProject::LoadProject()
{
    {
        const QMutexLocker locker(&FLock);
        // The default project file is used only when the command line named neither a file nor
        // settings.
        if (FProjectFile.isEmpty() && FOptionText.isEmpty()) {
            FProjectFile = platform::ChangeFileExt(FFilesBase, FProjectExt);
        }
    }
    Open();
}

void TpzProject::Open()
{
    // The name is read before the lock is taken for the error. Each step locks on its own, so the
    // lock is never held across the file read.
    const QString name = ProjectFile();
    {
        const QMutexLocker locker(&FLock);
        FLoadError.clear();
    }
    if (IsProjectFile(name)) {
        try {
            const QStringList lines = platform::ReadTextFile(name);
            SetSettingsLines(lines);
            // Added to the history only after the file was read and the settings wholly replaced.
            AddToHistory();
        } catch (const std::exception&) {
            // A missing or locked project leaves the settings as they were; start-up tells the
            // user when the file was named on the command line.
            const QString reason = CurrentExceptionMessage();
            const QMutexLocker locker(&FLock);
            FLoadError = reason;
        }
    } else {
        const QMutexLocker locker(&FLock);
        // Clearing ProjectFile makes a later Store(true) throw instead of writing settings over
        // the file that was named, such as a workbook.
        FProjectFile.clear();
        if (!FOptionText.isEmpty()) {
            // OptionText replaces the settings entirely.
            FSettings = platform::SplitLines(FOptionText);
            // A web address has no folder to fill in: its "folder" would be taken for a local
            // one named "http:".
            if (OptionLocked(QStringLiteral("Target")).isEmpty() &&
                !platform::IsWebAddress(OptionLocked(QStringLiteral("Source")))) {
                // Target defaults to Source's folder only when Target is unset and Source is a
                // local path.
                SetOptionLocked(QStringLiteral("Target"),
                                platform::ExtractFilePath(OptionLocked(QStringLiteral("Source"))));
            }
        } else {
            // Any other file, such as a workbook, becomes the source of an unnamed project.
            SetOptionLocked(QStringLiteral("Source"), name);
            if (OptionLocked(QStringLiteral("Target")).isEmpty()) {
                SetOptionLocked(QStringLiteral("Target"), platform::ExtractFilePath(name));
            }
        }
    }
    // Runs on every path, including a failed read; the controls then show the settings as they
    // were before.
    ApplyToControls();
}

QString TpzProject::LoadError() const
{
    const QMutexLocker locker(&FLock);
    return FLoadError;
}

void TpzProject::New()
{
    {
        const QMutexLocker locker(&FLock);
        FProjectFile.clear();
        FSettings.clear();
    }
    ApplyToControls();
}

void TpzProject::Store(bool saveFile)
{
    // The controls are copied into the settings even when nothing is saved.
    ReadFromControls();
    if (!saveFile) {
        return;
    }
    const QString file = ProjectFile();
    if (file.isEmpty()) {
        // Thrown before anything is written, so no file is touched.
        throw Exception(wording::projectHasNoFileName());
    }
    platform::WriteTextFile(file, SettingsLines());
    // Reached only after the write succeeded, so a file that failed to write never enters the
    // history.
    AddToHistory();
}

void TpzProject::AddToHistory()
{
    const QMutexLocker locker(&FLock);
    // contains compares exactly. An entry already present keeps its place instead of moving to the
    // head.
    if (!FProjectFile.isEmpty() && !FHistory.contains(FProjectFile)) {
        FHistory.prepend(FProjectFile);
    }
}

// --- bound controls ------------------------------------------------------------------------

void TpzProject::BindControl(QObject* control)
{
    if (control == nullptr) {
        return;
    }
    const QMutexLocker locker(&FLock);
    // The same control bound twice is listed twice. A destroyed control leaves a null QPointer
    // that the loops skip.
    FControls.append(control);
}

void TpzProject::ApplyToControls()
{
    QList<QPointer<QObject>> controls;
    {
        const QMutexLocker locker(&FLock);
        // The list is copied under the lock and walked without it, so a control's change signal
        // may call back into the project.
        controls = FControls;
    }
    for (const QPointer<QObject>& control : std::as_const(controls)) {
        if (!control) {
            continue;
        }
        // Of creates the binding if it is missing and sets tag 1, which the destructor later
        // checks.
        TpzPropList* binding = TpzPropList::Of(control);
        const QString key = control->objectName().mid(1);
        const QString prop = TpzPropList::HintOf(control);
        QString value = GetOption(key);
        // The old "name.property" line is read, then deleted by SetOption with an empty value. If
        // it is also empty, an empty value is written to the property; for a bool that means
        // False.
        if (value.isEmpty()) {
            // Older projects kept the value under "control.property"; it is taken over once.
            const QString oldKey = control->objectName() + u'.' + prop;
            value = GetOption(oldKey);
            SetOption(oldKey, QString());
        }
        binding->WriteProp(prop, value);
    }
}

void TpzProject::ReadFromControls()
{
    QList<QPointer<QObject>> controls;
    {
        const QMutexLocker locker(&FLock);
        controls = FControls;
    }
    for (const QPointer<QObject>& control : std::as_const(controls)) {
        if (!control) {
            continue;
        }
        const TpzPropList* binding = TpzPropList::Of(control);
        // An empty read removes the setting's line, because SetOption deletes a key on an empty
        // value.
        const QString value = binding->ReadProp(TpzPropList::HintOf(control));
        SetOption(control->objectName().mid(1), value);
    }
}
