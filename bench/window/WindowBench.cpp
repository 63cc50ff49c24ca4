// tabulix-bench-window listing [--dir DIR]
// tabulix-bench-window run --source DIR --exe TABULIX [--runs N]
// tabulix-bench-window shot OUT.png SETTINGS
//
// The window under load, with the real window, project and engine:
// - listing: Search on the listing benchmark's tree (100,000 files, 90,000 listed; made by
//   tabulix-bench-listing). Prints the time until every row is shown and the longest pause of
//   the event loop meanwhile, measured by a 1 ms timer: the longest gap between two of its
//   ticks.
// - run: Convert of every *.xlsx of DIR (the 300 small workbooks) from the window, beside the
//   console run of the same project by the program TABULIX; best of N runs (default 3) each.
// - shot: the window on the project given as a -P: settings text, converted, then saved as a
//   PNG picture of the window (scripts/screenshot.sh runs it under Xvfb).

#include "convert/pzMorvel.h"
#include "core/TpzApp.h"
#include "core/TpzProject.h"
#include "ui/TpzApplication.h"
#include "ui/TpzFrmMain.h"
#include "ui/TpzResultModel.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// The process objects and the window on a project given as settings text.
struct Session {
    QTemporaryDir Dir;
    std::unique_ptr<TpzProcess> Process;
    std::unique_ptr<TpzFrmMain> Window;

    explicit Session(const QString& settings)
    {
        RegisterMorvel();
        Process = std::make_unique<TpzProcess>(Dir.filePath(QStringLiteral("tabulix")),
                                               QStringLiteral("-P:") + settings);
        Process->StartUp();
        Window = std::make_unique<TpzFrmMain>();
        Window->show();
    }
    ~Session()
    {
        Window.reset();
        Process.reset();
    }
};

// Runs the event loop until done() holds; answers the longest gap between two ticks of a 1 ms
// timer meanwhile, in milliseconds. A run that has not ended after ten minutes ends the
// benchmark: a figure from a wrong setup must not be waited for for ever.
double LoopUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (clock.elapsed() > 600'000) {
            std::fprintf(stderr, "gave up after ten minutes: the window never got there\n");
            std::exit(1);
        }
    }
    return static_cast<double>(std::max(longest, clock.nsecsElapsed() - last)) / 1e6;
}

int Listing(const QString& dir)
{
    if (!QFileInfo::exists(dir + QStringLiteral("/.layout"))) {
        std::fprintf(stderr, "no tree in %s: run tabulix-bench-listing --dir %s first\n",
                     qPrintable(dir), qPrintable(dir));
        return 2;
    }
    QTemporaryDir out;
    // The window's check box takes the value name only (Subdir=1 would leave it unticked).
    Session s(QStringLiteral("Source=%1/*.xls?;Subdir=True;Target=%2/").arg(dir, out.path()));
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    s.Window->aSearch->trigger();
    TpzFrmMain* w = s.Window.get();
    const double pause = LoopUntil([w] {
        return w->Batch()->SearchDone() && w->Model()->Count() == w->Batch()->Count() &&
               w->Model()->Count() > 0;
    });
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    std::printf("window listing: %d rows shown in %.2f s; longest event-loop pause %.1f ms\n",
                w->Model()->Count(), seconds, pause);
    return 0;
}

double WindowRun(const QString& source, const QString& target)
{
    QDir(target).removeRecursively();
    Session s(QStringLiteral("Source=%1/*.xlsx;Target=%2/").arg(source, target));
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    s.Window->aConvert->trigger();
    TpzFrmMain* w = s.Window.get();
    LoopUntil([w] { return w->Running() == 0; });
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

double ConsoleRun(const QString& exe, const QString& source, const QString& target)
{
    QDir(target).removeRecursively();
    QElapsedTimer clock;
    clock.start();
    QProcess p;
    p.start(exe,
            {QStringLiteral("-P:Source=%1/*.xlsx;Target=%2/;PureConsole=1").arg(source, target)});
    p.waitForFinished(-1);
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

int Run(const QString& source, const QString& exe, int runs)
{
    QTemporaryDir out;
    const int files = QDir(source).entryList({QStringLiteral("*.xlsx")}, QDir::Files).size();
    double window = 1e9;
    double console = 1e9;
    for (int i = 0; i < runs; ++i) {
        console = std::min(console, ConsoleRun(exe, source, out.path() + QStringLiteral("/c")));
        window = std::min(window, WindowRun(source, out.path() + QStringLiteral("/w")));
    }
    std::printf("%d workbooks, best of %d: window run %.2f s, console run %.2f s (window/console "
                "%.2f)\n",
                files, runs, window, console, window / console);
    return 0;
}

int Shot(const QString& file, const QString& settings)
{
    Session s(settings);
    s.Window->resize(980, 420);
    TpzFrmMain* w = s.Window.get();
    QCoreApplication::processEvents();
    w->aConvert->trigger();
    LoopUntil([w] { return w->Running() == 0; });
    w->Model()->Publish();
    // Wait one more repaint so that the last rows are drawn.
    QElapsedTimer settle;
    settle.start();
    LoopUntil([&] { return settle.elapsed() > 300; });
    if (!w->grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    TpzApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    auto option = [&](const QString& name, const QString& fallback) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    const QString mode = args.value(0);
    if (mode == QStringLiteral("listing")) {
        return Listing(
            option(QStringLiteral("--dir"), QStringLiteral("/tmp/tabulix-bench-listing")));
    }
    if (mode == QStringLiteral("run")) {
        return Run(option(QStringLiteral("--source"), QString()),
                   option(QStringLiteral("--exe"), QString()),
                   option(QStringLiteral("--runs"), QStringLiteral("3")).toInt());
    }
    if (mode == QStringLiteral("shot") && args.size() >= 3) {
        return Shot(args[1], args[2]);
    }
    std::fprintf(stderr, "usage: tabulix-bench-window listing [--dir DIR] | run --source DIR "
                         "--exe TABULIX [--runs N] | shot OUT.png SETTINGS\n");
    return 2;
}
