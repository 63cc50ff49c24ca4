#pragma once

#include <QString>
#include <cstdint>

// The application context: the executable's path, the first command-line argument and the
// millisecond clock. Both texts are fixed at creation.
class TpzApp {
public:
    // Tests pass an executable path inside a temporary folder, so that the default project, the
    // history file and the usage store land there.
    TpzApp(QString exeName, QString firstParam);

    const QString& ExeName() const { return FExeName; }
    const QString& FirstParam() const { return FFirstParam; }
    // The path the program's own files are named from: the default project (its extension
    // replaced), the history (".log" appended) and the usage store (".ext"). It is ExeName for
    // a program in a folder where a file can be created (a build tree, a copy unpacked into the
    // user's own folder). An installed program, and one whose folder takes no new file, gets
    // the executable's name in the user's configuration folder ($XDG_CONFIG_HOME/tabulix/,
    // created when missing): a system folder must not collect one user's files, even when that
    // user is root or installed into a writable prefix.
    const QString& FilesBase() const { return FFilesBase; }
    static QString FilesBaseFor(const QString& exeName);
    // Where the user guide of the program at exeName lies when the program is installed:
    // PREFIX/share/doc/tabulix/tabulix.html for PREFIX/bin/tabulix. The program counts as
    // installed when that file exists.
    static QString InstalledHelpFile(const QString& exeName);

    // The product's name and version, as the window's caption and --version show them.
    static QString ProductTitle();
    static QString ProductVersion();
    // What --help prints: the argument forms, an example, the exit codes and where the user
    // guide is (helpFile, empty when none was found).
    static QString UsageText(const QString& helpFile);

    // 32-bit milliseconds since an arbitrary start; a duration is t1 - t0 in uint32_t arithmetic,
    // which stays right across the wrap. Any thread.
    static uint32_t TickCount();

private:
    QString FExeName;
    QString FFirstParam;
    QString FFilesBase;
};

#include <memory>

class TpzInfo;
class TpzProject;
class TpzMain;
class TpzMatchBase;

// The process-wide objects, created in this order and freed in the reverse order by TpzProcess.
extern TpzApp* pzApp;
extern TpzInfo* pzInfo;
extern TpzProject* pzProject;
extern TpzMain* pzMain;

// One program run's process objects. The constructor creates TpzApp, TpzInfo, TpzProject and
// TpzMain and sets the global pointers; StartUp adds the file-name matcher (pzMatch). The
// destructor frees them in the reverse order (the matcher first; the project writes its history
// file, the product information its store) and clears the pointers. Only one may exist at a
// time.
class TpzProcess {
public:
    TpzProcess(const QString& exeName, const QString& firstParam);
    ~TpzProcess();
    TpzProcess(const TpzProcess&) = delete;
    TpzProcess& operator=(const TpzProcess&) = delete;

    // The product's start-up step: fills the product constants of the project, sets the
    // application name to the title, switches on the leaving-out of "~$" owner files, reads the
    // command line and loads the start-up project, then creates the file-name matcher. False
    // when the command line asked for a notice (-I, -U) or set the quiet flag (-Q), and the
    // process is to end now (no matcher is created then).
    bool StartUp();

    // The run-mode decision: console when the project's PureConsole is true and its Source holds
    // no "http"; window otherwise.
    static bool IsConsoleRun();

    // Writes the history file now and says what of the program's own files could not be
    // written (the history, the usage store), one message each, or one for both when their
    // folder takes no file (an installed program whose home cannot be written would otherwise
    // say two lines on every run); their old files are kept. The end of the process writes
    // them again, silently.
    static QStringList SaveState();

    // The message refusing `logFile` when it names one of the program's own files (the
    // history, the usage store), which the end of the process would write over the log, or
    // the log over them; empty otherwise.
    static QString OwnFileAsLog(const QString& logFile);

private:
    void FreeAll();

    std::unique_ptr<TpzMatchBase> FMatch;
};
