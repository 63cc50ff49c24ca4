/*
 * Creates and frees the process-wide objects, and supplies the product's fixed texts and the place
 * its own files live. TpzProcess builds TpzApp, TpzInfo, TpzProject and TpzMain in that order,
 * because each later one reads FilesBase from pzApp. It points the lower layers' pzOptions and
 * pzUsage at the project and the info object. StartUp must follow construction: it fills in the
 * product constants, acts on the command line and installs the matcher. FreeAll undoes all of this
 * in reverse order, from the destructor or from a constructor that failed part-way.
 */
#include "core/TpzApp.h"

#include "batch/TpzMatch.h"
#include "batch/pzBatch.h"
#include "core/TpzInfo.h"
#include "core/TpzMain.h"
#include "core/TpzProject.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "platform/Paths.h"
#include "platform/ProcessInfo.h"
#include "platform/Wording.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <utility>

TpzApp* pzApp = nullptr;
TpzInfo* pzInfo = nullptr;
TpzProject* pzProject = nullptr;
TpzMain* pzMain = nullptr;

TpzApp::TpzApp(QString exeName, QString firstParam)
    : FExeName(std::move(exeName)), FFirstParam(std::move(firstParam)),
      FFilesBase(FilesBaseFor(FExeName))
{}

// Picks where the program's own files go. An uninstalled build in a folder that takes new files
// keeps exeName. Otherwise the executable's file name goes under the configuration folder, so
// /usr/bin/tabulix gives <config>/tabulix/tabulix. That folder is created before the path is
// returned.
QString TpzApp::FilesBaseFor(const QString& exeName)
{
    const QString folder = platform::ExtractFilePath(exeName);
    const bool installed = QFileInfo(InstalledHelpFile(exeName)).isFile();
    if (!installed && platform::CanCreateFileIn(folder)) {
        return exeName;
    }
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty()) {
        return exeName; // nowhere better: the files are then given up as unwritable
    }
    const QString own = platform::IncludeTrailingPathDelimiter(config) + QStringLiteral("tabulix");
    platform::ForceDirectories(own);
    return platform::IncludeTrailingPathDelimiter(own) + platform::ExtractFileName(exeName);
}

QString TpzApp::InstalledHelpFile(const QString& exeName)
{
    // cleanPath folds the relative steps the build-time path adds to the executable's folder, so
    // /usr/bin/tabulix gives /usr/share/doc/tabulix/tabulix.html.
    return QDir::cleanPath(platform::ExtractFilePath(exeName) +
                           QStringLiteral(TABULIX_HELP_FROM_BIN "/tabulix.html"));
}

QString TpzApp::ProductTitle()
{
    return QStringLiteral("Tabulix Converter");
}

QString TpzApp::ProductVersion()
{
    return QStringLiteral(TABULIX_VERSION);
}

QString TpzApp::UsageText(const QString& helpFile)
{
    QString text = QStringLiteral(
        "Usage: tabulix [-P:SETTINGS | PROJECT.batch-morvel | WORKBOOK | --help | --version]\n"
        "\n"
        "Converts spreadsheet workbooks (.xls, .xlsx and their kin) into plain text files.\n"
        "Only the first argument is read.\n"
        "\n"
        "  (none)                  open the default project\n"
        "  -P:name=value,...       settings given inline, \",\" or \";\" between them;\n"
        "                          with PureConsole=1 the program converts without a window\n"
        "  PROJECT.batch-morvel    open a saved project\n"
        "  WORKBOOK                an unnamed project converting that workbook into its folder\n"
        "  --help                  print this text and exit\n"
        "  --version               print the version and exit\n"
        "  -Q, -Q0                 turn the failure notice of a run off for good, or on again\n"
        "\n"
        "Example:\n"
        "  tabulix \"-P:Source=/data/in/*.xls?,Target=/data/out,PureConsole=1,"
        "LogFile=/data/out/run.log\"\n"
        "\n"
        "Exit codes: 0 the run took place (failed workbooks are in the log file), 1 an error\n"
        "stopped the program, 2 the project names no Source or no Target.\n"
        "\n");
    text +=
        helpFile.isEmpty()
            ? QStringLiteral("User guide: not found here; see also the manual page tabulix(1).\n")
            : QStringLiteral("User guide: %1\n").arg(helpFile);
    return text;
}

uint32_t TpzApp::TickCount()
{
    return platform::TickCount();
}

TpzProcess::TpzProcess(const QString& exeName, const QString& firstParam)
{
    // The check comes before the try, so a second process object is refused without freeing the
    // first one's objects.
    if (pzApp != nullptr) {
        throw Exception(wording::processObjectsExist());
    }
    // Each object may rely on the ones before it, so a failure part-way frees what was made.
    try {
        pzApp = new TpzApp(exeName, firstParam);
        pzInfo = new TpzInfo(pzApp->ExeName(), pzApp->FilesBase());
        pzProject = new TpzProject(pzApp->FilesBase());
        pzMain = new TpzMain();
        // The layers below the core read the options and count through these.
        pzOptions = pzProject;
        pzUsage = pzInfo;
    } catch (...) {
        FreeAll();
        throw;
    }
}

TpzProcess::~TpzProcess()
{
    FreeAll();
}

void TpzProcess::FreeAll()
{
    // Only the matcher this process made is withdrawn; a test may have put in one of its own.
    TpzMatchBase* mine = FMatch.get();
    // This clears pzMatch only while it still holds this process's matcher. When a test has put in
    // another one, the exchange fails and leaves it in place.
    pzMatch.compare_exchange_strong(mine, nullptr);
    FMatch.reset();
    // This undoes the switch StartUp turned on, so a later process starts as this one did.
    SkipOwnerFiles.store(false);
    // The lower layers lose their pointers before the objects behind them are deleted, so nothing
    // reads a freed project or store.
    pzUsage = nullptr;
    pzOptions = nullptr;
    // Deleting in the reverse of creation order means no object outlives one it was made from. A
    // pointer that is still null after a failed constructor is deleted harmlessly.
    delete std::exchange(pzMain, nullptr);
    delete std::exchange(pzProject, nullptr);
    delete std::exchange(pzInfo, nullptr);
    delete std::exchange(pzApp, nullptr);
}

bool TpzProcess::StartUp()
{
    TpzProject& project = *pzProject;
    project.SetConverterClass(QStringLiteral("TpzMorvel"));
    project.SetSourceMask(QStringLiteral("*.xls?"));
    project.SetSourceFilter(QStringLiteral("Excel Workbook (*.xls;*.xlsx)|*.xls;*.xlsx"));
    project.SetTargetExt(QStringLiteral(".txt"));
    project.SetShortName(QStringLiteral("morvel"));
    // This gives ".batch-morvel", which the project filter and the default project's name follow.
    project.SetProjectExt(QStringLiteral(".batch-") + project.ShortName());
    project.SetProjectFilter(QStringLiteral("Tabulix Project|*") + project.ProjectExt());
    project.SetTitle(TpzApp::ProductTitle());
    QCoreApplication::setApplicationName(project.Title());
    SkipOwnerFiles.store(true);
    project.SetVersion(TpzApp::ProductVersion());
    const TpzProject::CommandLine command = project.ParseCommandLine(pzApp->FirstParam());
    // -Q and -Q0 only store their flag under "+" and end the process without a window or a run.
    if (command.Action == QStringLiteral("quiet")) {
        pzInfo->SetStoreValue(QStringLiteral("+"), command.Extra);
        return false;
    }
    if (!command.Action.isEmpty()) {
        pzInfo->OpenLink(QString(), command.Action, command.Extra);
        return false;
    }
    // A project the user named that cannot be read leaves the settings empty; without a word
    // the run that follows would look like the project's own.
    if (const QString error = project.LoadError();
        !error.isEmpty() && !pzApp->FirstParam().startsWith(u'-')) {
        std::fprintf(stderr, "tabulix: %s\n",
                     wording::projectNotRead(error).toLocal8Bit().constData());
    }
    FMatch = std::make_unique<TpzMatch>();
    pzMatch.store(FMatch.get());
    return true;
}

QStringList TpzProcess::SaveState()
{
    QStringList failures;
    try {
        pzProject->WriteHistory();
    } catch (const Exception& error) {
        failures.append(error.Message());
    }
    const QString store = pzInfo->StoreError();
    if (!store.isEmpty()) {
        failures.append(store);
    }
    const QString folder = platform::ExtractFilePath(pzProject->HistoryFile());
    // The two failures merge into one message only when both files share a folder that takes no
    // new file. The reason is EACCES when the folder exists and ENOENT when it does not.
    if (failures.size() == 2 && platform::ExtractFilePath(pzInfo->StoreFile()) == folder &&
        !platform::CanCreateFileIn(folder)) {
        const QString reason =
            platform::IsFolder(folder) ? qt_error_string(EACCES) : qt_error_string(ENOENT);
        return {wording::ownFilesNotSaved(folder, reason)};
    }
    return failures;
}

namespace {

// One file under two names: the same path once made absolute, or the same file on the disk.
bool SameFile(const QString& a, const QString& b)
{
    // An empty name never matches, so an unset log file is not taken for an own file.
    if (a.isEmpty() || b.isEmpty()) {
        return false;
    }
    if (QDir::cleanPath(QFileInfo(a).absoluteFilePath()) ==
        QDir::cleanPath(QFileInfo(b).absoluteFilePath())) {
        return true;
    }
    // The stat fallback catches one file reached by two different paths, such as a symbolic or
    // hard link. Two paths match when the device and inode numbers are equal, and never when
    // either file is missing.
    struct stat sa {};
    struct stat sb {};
    return ::stat(platform::EncodeFileName(a).constData(), &sa) == 0 &&
           ::stat(platform::EncodeFileName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace

QString TpzProcess::OwnFileAsLog(const QString& logFile)
{
    // The null checks let this work before the process objects exist or after they are freed; it
    // then answers empty.
    if ((pzProject != nullptr && SameFile(logFile, pzProject->HistoryFile())) ||
        (pzInfo != nullptr && SameFile(logFile, pzInfo->StoreFile()))) {
        return wording::logFileIsOwnFile(logFile);
    }
    return {};
}

bool TpzProcess::IsConsoleRun()
{
    return pzProject->PureConsole() && !pzProject->Source().contains(QStringLiteral("http"));
}
