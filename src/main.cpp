// Tabulix Converter: start-up, run-mode decision and the last-resort error handling.

#include "convert/pzMorvel.h"
#include "core/TpzApp.h"
#include "core/TpzInfo.h"
#include "core/TpzMain.h"
#include "core/TpzProject.h"
#include "platform/Exception.h"
#include "platform/ProcessInfo.h"
#include "platform/Wording.h"
#include "ui/TpzWindowMode.h"

#include <QCoreApplication>
#include <clocale>
#include <cstdio>
#include <memory>

namespace {

int Fail(const QString& message)
{
    std::fprintf(stderr, "tabulix: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// Standard output may be a closed pipe or a full disk: say so and fail rather than exit 0
// with the text lost.
int Print(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    if (std::fwrite(bytes.constData(), 1, bytes.size(), stdout) != size_t(bytes.size()) ||
        std::fflush(stdout) != 0) {
        return Fail(wording::cannotWriteStandardOutput());
    }
    return 0;
}

// A history or usage store that could not be written is said on standard error (their old
// files are kept). The exit code stays: the run's own record is the log, and a folder the
// counters cannot be saved in must not turn every good run into a failed one.
int Saved(int exitCode)
{
    for (const QString& failure : TpzProcess::SaveState()) {
        Fail(failure);
    }
    return exitCode;
}

int Run(int& argc, char** argv)
{
    // Asked before any process object exists: printing the usage neither counts a start nor
    // touches the history.
    const QString first = platform::FirstArgument(argc, argv);
    if (first == u"--help") {
        return Print(TpzApp::UsageText(TpzInfo::HelpFile(platform::ExecutablePath())));
    }
    if (first == u"--version") {
        return Print(TpzApp::ProductTitle() + u' ' + TpzApp::ProductVersion() + u'\n');
    }
    // Declared first so it is destroyed last: the process objects are freed while the
    // application object still exists.
    std::unique_ptr<QCoreApplication> application;
    RegisterMorvel(); // the product's converter class and the spreadsheet engine's server
    TpzProcess process(platform::ExecutablePath(), first);
    if (!process.StartUp()) {
        return Saved(0); // -I or -U: the notice is open, nothing else to do
    }
    // Every PureConsole project runs here, a web-address source included: the console runner
    // fetches it itself, so such a run never needs a display.
    if (TpzProcess::IsConsoleRun() || pzProject->PureConsole()) {
        application = std::make_unique<QCoreApplication>(argc, argv);
        return Saved(pzMain->Run());
    }
    return TpzWindowMode::Run(argc, argv);
}

} // namespace

int main(int argc, char** argv)
{
    // Text files without a byte-order mark use the locale's character set.
    std::setlocale(LC_ALL, "");
    // Numbers are read and written the same way whatever the user's locale says.
    std::setlocale(LC_NUMERIC, "C");
    try {
        return Run(argc, argv);
    } catch (const Exception& error) {
        return Fail(error.Message());
    } catch (const std::exception& error) {
        return Fail(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        return Fail(wording::unknownError());
    }
}
