// Draws the options dialog and the about box as the user sees them and saves them as PNG
// pictures for the user guide: dialog_screenshots OUTPUT_FOLDER. Run it on a real display
// (scripts/dialog-screenshots.sh starts one under Xvfb), so fonts and styles are the desktop's.

#include "core/TpzApp.h"
#include "core/TpzInfo.h"
#include "core/TpzProject.h"
#include "ui/TpzFrmCfg.h"
#include "ui/TpzFrmMorvelAbout.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

bool Save(QWidget& widget, const QString& path)
{
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget)) {
        std::fprintf(stderr, "dialog_screenshots: %s was never shown\n", qPrintable(path));
        return false;
    }
    QTest::qWait(200); // let the style finish its first paint
    if (!widget.grab().save(path, "PNG")) {
        std::fprintf(stderr, "dialog_screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    widget.hide();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: dialog_screenshots OUTPUT_FOLDER\n", stderr);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir home; // the process's own files go here, not beside this tool
    TpzProcess process(home.filePath(QStringLiteral("tabulix")), QString());
    if (!process.StartUp()) {
        return 1;
    }
    pzProject->SetSettingsLines({
        QStringLiteral("Source=/home/ann/reports/*.xls?"),
        QStringLiteral("Subdir=True"),
        QStringLiteral("Target=/home/ann/text/"),
        QStringLiteral("ThreadsCount=2"),
        QStringLiteral("IsOverwrite=skip"),
        QStringLiteral("KeepFileTime=True"),
        QStringLiteral("LogFile=/home/ann/text/run.log"),
    });
    TpzFrmCfg options(*pzProject, *pzInfo);
    TpzFrmMorvelAbout about(pzProject->Title(), pzProject->Version());
    QWidget window;
    about.ShowAbout(&window, false); // the start-up call, so the box shows as the About command's
    const bool ok = Save(options, out.filePath(QStringLiteral("options.png"))) &&
                    Save(about, out.filePath(QStringLiteral("about.png")));
    return ok ? 0 : 1;
}
