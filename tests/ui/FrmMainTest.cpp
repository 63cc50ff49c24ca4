// The main window without runs: its components, caption, choosers, drops, list menu, the View
// command, the target cleaning and the export of the list.

#include "UiTestSupport.h"
#include "platform/TextFile.h"
#include "ui/TpzActionButton.h"
#include "ui/TpzWindowMode.h"

#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QThread>
#include <QToolButton>
#include <QUrl>

using namespace uitest;

namespace {

// Adds nothing to WindowTest, so every helper the tests below use (Open, Find, Action, Answers,
// Requests, Links, Rows) comes from there unchanged.
class FrmMainTest : public WindowTest {};

// Sends a drop of names onto the middle of widget, as the desktop would.
void DropOn(TpzFrmMain& window, QWidget* widget, const QStringList& names)
{
    // Each name becomes a file URL, the form a desktop drag carries for local files.
    QList<QUrl> urls;
    for (const QString& name : names) {
        urls.append(QUrl::fromLocalFile(name));
    }
    QMimeData data;
    data.setUrls(urls);
    // Both events go to the window, not to the widget, so the point is mapped into window
    // coordinates; the window must work out from the position alone which control lies under the
    // drop.
    const QPointF pos = widget->mapTo(&window, widget->rect().center());
    // The enter event goes first, as in a real drag, so the drop follows an enter the window has
    // already seen.
    QDragEnterEvent enter(pos.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    // QDropEvent takes the QPointF as it is, while the enter event above needs it rounded with
    // toPoint().
    QDropEvent drop(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
}

// Makes any missing parent folders, then a one-byte file, and returns the path so that a call can
// stand inside an expression.
QString Touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    WriteBytes(path, "x");
    return path;
}

} // namespace

TEST_F(FrmMainTest, ComponentsCarryTheirNamesCaptionsAndHints)
{
    TpzFrmMain& w = Open();
    struct Case {
        const char* name;
        const char* caption;
    };
    const Case actions[] = {
        {"aConvert", "&Convert"},
        {"aStop", "Sto&p"},
        {"aOpen", "&Open"},
        {"aNew", "&New"},
        {"aConfig", "Config"},
        {"aSave", "Sa&ve"},
        {"aSaveAs", "Save &As"},
        {"aUpdate", "Check &Update"},
        {"aHelp", "&Help"},
        {"aHomePage", "Home"},
        {"aSupports", "Support"},
        {"aAbout", "About"},
        {"aSearch", "Search"},
        {"aView", "View"},
        {"aSearchConvert", "Start"},
        {"aPause", "Pause"},
        {"BrowseFiles1", "Browse Files"},
        {"ViewSource1", "View  Source"},
        {"OpenSource1", "Open Source"},
        {"ViewOutput1", "View  Output"},
        {"ExportList1", "Export the List"},
    };
    for (const Case& c : actions) {
        // ASSERT_NE ends the test before a missing action could be dereferenced on the next line.
        const QAction* action = Action(c.name);
        ASSERT_NE(action, nullptr) << c.name;
        // Captions are compared exactly, with their '&' mnemonic marks and the double space in
        // "View  Source" and "View  Output".
        EXPECT_EQ(action->text(), QString::fromLatin1(c.caption)) << c.name;
    }
    const Case buttons[] = {
        {"bSource", "Folder"}, {"bSourceFile", "Files"}, {"bTarget", "Folder"},
        {"bSearch", "Search"}, {"bView", "View"},        {"bCreate", "&Convert"},
    };
    for (const Case& c : buttons) {
        const auto* button = Find<QPushButton>(c.name);
        ASSERT_NE(button, nullptr) << c.name;
        EXPECT_EQ(button->text(), QString::fromLatin1(c.caption)) << c.name;
    }
    EXPECT_EQ(Find<QCheckBox>("cSubdir")->text(), QStringLiteral("Su&b folders"));
    EXPECT_EQ(w.objectName(), QStringLiteral("pzFrmMain"));
    // The bound controls carry their binding name, never shown as a hint.
    for (const char* name : {"eSource", "cSubdir", "eTarget"}) {
        // These controls must show no tooltip, yet must carry a non-empty "hint" property.
        EXPECT_TRUE(Find(name)->toolTip().isEmpty()) << name;
        EXPECT_FALSE(Find(name)->property("hint").toString().isEmpty()) << name;
    }
    for (const char* name :
         {"ToolBar", "tbOpen", "tbNew", "tbConfig", "tbSave", "tbSaveAs", "tbUpdate", "tbHelp",
          "tbHomePage", "tbSupports", "tbAbout", "pAction", "pViewer", "lViewer", "pm1", "pm2"}) {
        // findChild<QObject*> matches any type, so toolbars, menus and panels are found by name
        // alone.
        EXPECT_NE(w.findChild<QObject*>(QString::fromLatin1(name)), nullptr) << name;
    }
    // The Open toolbar button drops down the pm2 menu.
    EXPECT_EQ(Find<QToolButton>("tbOpen")->menu(), Find<QMenu>("pm2"));
    EXPECT_FALSE(Action("aSearchConvert")->isVisible()); // Start is hidden in this layout
}

TEST_F(FrmMainTest, TabOrderFollowsTheRows)
{
    TpzFrmMain& w = Open();
    // Before show() no widget is visible, and the loop below would skip every one of them.
    w.show();
    const char* order[] = {"eSource", "bSource", "bSourceFile", "cSubdir", "bSearch",
                           "eTarget", "bTarget", "bCreate",     "bView",   "lViewer"};
    QWidget* widget = Find("eSource");
    // Starts at 1 because order[0] is the widget the walk begins from.
    for (size_t i = 1; i < std::size(order); ++i) {
        widget = widget->nextInFocusChain();
        // The hidden Start button is skipped by the focus chain's users, not by the chain.
        while (!widget->isVisible() || widget->focusPolicy() == Qt::NoFocus) {
            widget = widget->nextInFocusChain();
        }
        EXPECT_EQ(widget->objectName(), QString::fromLatin1(order[i])) << i;
    }
}

TEST_F(FrmMainTest, CaptionNamesTheProjectOrNone)
{
    struct Case {
        bool withProject;
        QString expectedEnd;
    };
    // The project file lies beside the test program, where Exe.Path puts it.
    const QString project = Exe.Path(QStringLiteral("work.batch-morvel"));
    WriteBytes(project, "Source=/in/*.xls?\r\nTarget=/out/\r\n");
    // Without a project the caption ends in " - None"; with one it ends in the project's full
    // path.
    for (const Case& c : {Case{false, QStringLiteral(" - None")}, Case{true, " - " + project}}) {
        // Settings given inline have no file name; without any argument the default project
        // file beside the program names the project.
        Open(c.withProject ? project : QStringLiteral("-P:Source=/x/*.xls?"));
        EXPECT_EQ(Window->windowTitle(), QStringLiteral("Tabulix Converter") + c.expectedEnd);
        if (c.withProject) {
            EXPECT_EQ(Source()->text(), QStringLiteral("/in/*.xls?"));
            EXPECT_EQ(Target()->text(), QStringLiteral("/out/"));
        }
        // Destroys the window so the next case opens a fresh one.
        Window.reset();
    }
}

TEST_F(FrmMainTest, SourceFolderCancelledReplacesAFileByTheMask)
{
    Open();
    Source()->setText(QStringLiteral("/data/book.xlsx"));
    // A nullopt answer makes the chooser act as if the user cancelled it.
    Answers.push_back(std::nullopt);
    Window->bSourceClick();
    ASSERT_EQ(Requests.size(), 1u);
    EXPECT_EQ(Requests[0].kind, TpzChooserRequest::Folder);
    // The chooser opens at the folder of the current source: "/data/book.xlsx" gives "/data/".
    EXPECT_EQ(Requests[0].folder, QStringLiteral("/data/"));
    EXPECT_EQ(Source()->text(), QStringLiteral("/data/*.xls?"));
    EXPECT_EQ(Target()->text(), QStringLiteral("/data/"));

    // A chosen folder gets the delimiter and the mask; a target already set stays.
    Answers.push_back(QStringList{QStringLiteral("/other")});
    Window->bSourceClick();
    EXPECT_EQ(Source()->text(), QStringLiteral("/other/*.xls?"));
    EXPECT_EQ(Target()->text(), QStringLiteral("/data/"));
}

TEST_F(FrmMainTest, FilesCommandListsTheChosenFiles)
{
    struct Case {
        QStringList chosen;
        QString sourceAfter; // the field after the command
    };
    const QString dir = Exe.Folder() + QStringLiteral("/in/");
    // One chosen file replaces the field with that file. Several keep the mask, and their rows
    // follow the chooser's order (c, a, b), not a sorted one.
    const Case cases[] = {
        {{dir + "one.xlsx"}, dir + "one.xlsx"},
        {{dir + "c.xls", dir + "a.xls", dir + "b.xlsx"}, dir + "*.xls?"},
    };
    for (const Case& c : cases) {
        Open();
        Source()->setText(dir + QStringLiteral("*.xls?"));
        // Leaves only this click's request in Requests, whatever the last case left behind.
        Requests.clear();
        Answers.push_back(c.chosen);
        Window->bSourceFileClick();
        ASSERT_EQ(Requests.size(), 1u);
        EXPECT_EQ(Requests[0].kind, TpzChooserRequest::OpenFiles);
        EXPECT_TRUE(Requests[0].multiple);
        // The mask is offered with "?" as "*", in its folder.
        EXPECT_EQ(Requests[0].name, QStringLiteral("*.xls*"));
        EXPECT_EQ(Requests[0].folder, dir);
        EXPECT_EQ(Requests[0].filters,
                  QStringList{QStringLiteral("Excel Workbook (*.xls *.xlsx)")});
        EXPECT_EQ(Source()->text(), c.sourceAfter);
        EXPECT_EQ(Target()->text(), dir);
        QStringList expected;
        for (const QString& file : c.chosen) {
            // A listed file that has not run yet shows "[Running]" and an empty result after the
            // last " => ".
            expected.append(QStringLiteral("[Running] => ") + file + QStringLiteral(" => "));
        }
        EXPECT_EQ(Rows(), expected);
        Window.reset();
    }
}

TEST_F(FrmMainTest, FilesCommandCancelledChangesNothing)
{
    Open();
    Source()->setText(QStringLiteral("/in/*.xls?"));
    Answers.push_back(std::nullopt);
    Window->bSourceFileClick();
    EXPECT_EQ(Source()->text(), QStringLiteral("/in/*.xls?"));
    // A cancelled chooser makes no list.
    EXPECT_EQ(Window->Batch(), nullptr);
}

TEST_F(FrmMainTest, TargetFolderCommandAppendsTheDelimiter)
{
    Open();
    Target()->setText(QStringLiteral("/out"));
    // Even when the chooser is cancelled, the folder already typed in gets its trailing "/".
    Answers.push_back(std::nullopt);
    Window->bTargetClick();
    EXPECT_EQ(Target()->text(), QStringLiteral("/out/"));
    Answers.push_back(QStringList{QStringLiteral("/chosen")});
    Window->bTargetClick();
    EXPECT_EQ(Target()->text(), QStringLiteral("/chosen/"));
}

TEST_F(FrmMainTest, DropsFollowTheControlUnderThem)
{
    const QString dir = Exe.Folder() + QStringLiteral("/drop/");
    const QString a = Touch(dir + "a.xlsx");
    const QString b = Touch(dir + "b.xls");
    const QString c = Touch(dir + "c.xls");
    const QString project = dir + QStringLiteral("p.batch-morvel");
    WriteBytes(project, "Source=/from/project/*.xls?\r\n");
    const QString project2 = dir + QStringLiteral("q.batch-morvel");
    WriteBytes(project2, "Source=/q/*.xls?\r\n");

    struct Case {
        const char* onto;
        QStringList names;
        QString source;    // expected eSource afterwards
        QString target;    // expected eTarget afterwards
        int rows;          // -1: no list made
        bool titleProject; // the caption names the dropped project
    };
    // Projects dropped on the list or on eTarget are opened. Two projects on the list, or three
    // workbooks there, are listed as files instead. Files on eTarget set it to the first name, and
    // one file on eSource sets both fields. Drops on the other controls change nothing.
    const Case cases[] = {
        {"lViewer", {project}, "/from/project/*.xls?", "", -1, true},
        {"eTarget", {project}, "/from/project/*.xls?", "", -1, true},
        {"lViewer", {project, project2}, "", dir, 2, false},
        {"lViewer", {a, b, c}, "", dir, 3, false},
        {"eTarget", {a, b, c}, "", a, -1, false},
        {"eSource", {b}, b, dir, -1, false},
        {"bSearch", {a}, "", "", -1, false},
        {"bSource", {a}, "", "", -1, false},
        {"cSubdir", {a}, "", "", -1, false},
        {"ToolBar", {a}, "", "", -1, false},
    };
    for (const Case& k : cases) {
        Open();
        // Once the window is shown, its layout has placed each control, so the centre that DropOn
        // maps lands on that control.
        Window->show();
        DropOn(*Window, Find(k.onto), k.names);
        EXPECT_EQ(Source()->text(), k.source) << k.onto;
        EXPECT_EQ(Target()->text(), k.target) << k.onto;
        if (k.rows < 0) {
            EXPECT_EQ(Window->Batch(), nullptr) << k.onto;
        } else {
            EXPECT_EQ(RowCount(), k.rows) << k.onto;
        }
        // Only the cases that opened the first project end with its path in the caption.
        EXPECT_EQ(Window->windowTitle().endsWith(project), k.titleProject) << k.onto;
        Window.reset();
    }
}

TEST_F(FrmMainTest, ListMenuEnablesSourceCommandsOnlyWithASelection)
{
    Open();
    const QString dir = Exe.Folder() + QStringLiteral("/m/");
    const QString file = Touch(dir + QStringLiteral("book.xlsx"));
    Answers.push_back(QStringList{file});
    Window->bSourceFileClick();
    auto* list = Find<QTreeView>("lViewer");
    for (const bool selected : {false, true}) {
        list->clearSelection();
        if (selected) {
            // Ensures index(0, 1) below refers to an existing row.
            RowCount(); // published
            // Selects the whole row, although the index given is column 1.
            list->selectionModel()->select(list->model()->index(0, 1),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // Computes the menu's enabled states, as opening the menu would.
        Window->pm1Popup();
        EXPECT_EQ(Action("OpenSource1")->isEnabled(), selected);
        EXPECT_EQ(Action("ViewSource1")->isEnabled(), selected);
        EXPECT_TRUE(Action("BrowseFiles1")->isEnabled());
        EXPECT_TRUE(Action("ViewOutput1")->isEnabled());
        EXPECT_TRUE(Action("ExportList1")->isEnabled());
    }
    Action("ViewSource1")->trigger();
    Action("OpenSource1")->trigger();
    // View Source opened the file's folder and Open Source the file itself, in the order they were
    // triggered.
    EXPECT_EQ(Links.Links(), (QStringList{dir, file}));
}

TEST_F(FrmMainTest, ViewOpensTheTargetOrFocusesTheEmptyField)
{
    Open();
    Window->show();
    // hasFocus() only becomes true in the active window, so the window is made active first.
    QApplication::setActiveWindow(Window.get());
    Source()->setFocus();
    Action("aView")->trigger();
    EXPECT_TRUE(Links.Links().isEmpty());
    // The focus moves through the event loop, so the test waits for it instead of checking at
    // once.
    EXPECT_TRUE(WaitUntil([this] { return Target()->hasFocus(); }));
    Target()->setText(QStringLiteral("/out/"));
    Action("ViewOutput1")->trigger();
    // With the target filled in, View Output opens that folder.
    EXPECT_EQ(Links.Links(), QStringList{QStringLiteral("/out/")});
}

TEST_F(FrmMainTest, TargetCleaningDropsPatternsAndFileNames)
{
    const QString dir = Exe.Folder() + QStringLiteral("/t/");
    const QString file = Touch(dir + QStringLiteral("existing.txt"));
    struct Case {
        QString target;
        QString cleaned;
    };
    // A mask is cut back to its folder, and a wildcard in a middle folder cuts back to the folder
    // before it. A path to an existing file, with or without a trailing "/", gives that file's
    // folder. Folders are kept as they are, even ones not yet made. A mask with no folder gives
    // "".
    const Case cases[] = {
        {dir + "*.txt", dir},
        {dir + "sub/a?.txt", dir + "sub/"},
        {dir + "*/x/", dir},
        {file, dir},
        {file + "/", dir},
        {dir, dir},
        {dir + "new/", dir + "new/"},
        {"*.txt", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TpzFrmMain::CleanTarget(c.target), c.cleaned) << c.target.toStdString();
    }
}

TEST_F(FrmMainTest, WebAddressSourceIsOneRow)
{
    Open();
    Source()->setText(QStringLiteral("https://example.invalid/book.xlsx"));
    Target()->setText(Exe.Folder() + QStringLiteral("/out/"));
    Action("aSearch")->trigger();
    // A web address is not searched as a folder: it becomes the list's only row.
    EXPECT_EQ(Rows(),
              QStringList{QStringLiteral("[Running] => https://example.invalid/book.xlsx => ")});
    // The target is left as it was typed.
    EXPECT_EQ(Target()->text(), Exe.Folder() + QStringLiteral("/out/"));
}

TEST_F(FrmMainTest, EmptyFieldsTakeTheFocusAndStartNothing)
{
    Open();
    Window->show();
    QApplication::setActiveWindow(Window.get());
    Target()->setFocus();
    // With no source, Search moves the focus to the source field and starts nothing.
    Action("aSearch")->trigger();
    EXPECT_TRUE(WaitUntil([this] { return Source()->hasFocus(); }));
    EXPECT_EQ(Window->Batch(), nullptr);
    Source()->setText(QStringLiteral("/in/*.xls?"));
    // With a source but no target, Convert moves the focus to the target field.
    Action("aConvert")->trigger();
    EXPECT_TRUE(WaitUntil([this] { return Target()->hasFocus(); }));
    EXPECT_EQ(Window->Batch(), nullptr);
    EXPECT_EQ(Window->Running(), 0);
}

TEST_F(FrmMainTest, SearchWithoutTargetGoesToTheErrorHandler)
{
    Open();
    Source()->setText(Exe.Folder() + QStringLiteral("/*.xls?"));
    // Unlike Convert above, Search with a source but no target reports an error through the error
    // handler. It counts under "E".
    Action("aSearch")->trigger();
    EXPECT_EQ(Errors.size(), 1);
    EXPECT_EQ(Counter("E"), QStringLiteral("1"));
}

TEST_F(FrmMainTest, ExportWritesOneLinePerRowAfterTheSaveChooser)
{
    Open();
    const QString dir = Exe.Folder() + QStringLiteral("/x/");
    const QString a = Touch(dir + "a.xlsx");
    const QString b = Touch(dir + "b.xlsx");
    Answers.push_back(QStringList{a, b});
    Window->bSourceFileClick();
    const QString log = Exe.Folder() + QStringLiteral("/list.log");
    Answers.push_back(QStringList{log});
    Action("ExportList1")->trigger();
    // The export's request is the latest one, after the file chooser's.
    const TpzChooserRequest& request = Requests.back();
    EXPECT_EQ(request.kind, TpzChooserRequest::SaveFile);
    EXPECT_EQ(request.filters, QStringList{QStringLiteral("Log File (*.log)")});
    EXPECT_EQ(request.defaultSuffix, QStringLiteral("log"));
    // One line per row, each ended by CRLF, written as UTF-8.
    EXPECT_EQ(ReadBytes(log),
              ("[Running] => " + a + " => \r\n[Running] => " + b + " => \r\n").toUtf8());
    // Cancelled: nothing is written.
    QFile::remove(log);
    Answers.push_back(std::nullopt);
    Action("ExportList1")->trigger();
    EXPECT_FALSE(QFile::exists(log));
}

TEST(ChooserTest, FiltersAndMultipleResults)
{
    // Alternating "name|pattern" pairs become Qt filter strings of the form "name (pattern)".
    EXPECT_EQ(TpzChooser::QtFilters(QStringLiteral("Log File|*.log|Any|*")),
              (QStringList{QStringLiteral("Log File (*.log)"), QStringLiteral("Any (*)")}));
    // SetHook returns the hook it replaces; that hook is put back at the end so other tests keep
    // their own.
    const TpzChooser::Hook before =
        TpzChooser::SetHook([](const TpzChooserRequest&) -> std::optional<QStringList> {
            return QStringList{QStringLiteral("/a/1.xls"), QStringLiteral("/b/2.xls")};
        });
    QString path = QStringLiteral("/a/*.xls?");
    EXPECT_TRUE(TpzChooser::SelectFiles(QString(), path, true));
    // With multiple set, every chosen path is written into the string with a trailing CRLF, the
    // last one included.
    EXPECT_EQ(path, QStringLiteral("/a/1.xls\r\n/b/2.xls\r\n"));
    path = QStringLiteral("/a/*.xls?");
    EXPECT_TRUE(TpzChooser::SelectFiles(QString(), path, false));
    // Without multiple, only the first answer is kept.
    EXPECT_EQ(path, QStringLiteral("/a/1.xls"));
    // SelectFolder takes the hook's first answer, whatever it is.
    EXPECT_EQ(TpzChooser::SelectFolder(QStringLiteral("/x")), QStringLiteral("/a/1.xls"));
    // A hook that answers nothing acts like a cancelled chooser.
    TpzChooser::SetHook([](const TpzChooserRequest&) { return std::optional<QStringList>(); });
    path = QStringLiteral("/keep");
    EXPECT_FALSE(TpzChooser::SelectSaveFile(QString(), QStringLiteral(".log"), path));
    EXPECT_EQ(path, QStringLiteral("/keep"));
    // On cancel, SelectFolder hands back the folder it was given.
    EXPECT_EQ(TpzChooser::SelectFolder(QStringLiteral("/x")), QStringLiteral("/x"));
    TpzChooser::SetHook(before);
}

TEST(WindowModeTest, ADisplayIsNeededUnlessAPlatformIsChosen)
{
    struct Case {
        const char* platform;
        const char* wayland;
        const char* display;
        bool missing;
    };
    const Case cases[] = {
        {"", "", "", true},
        {"", "", ":4711", true}, // a local display whose server is not there
        {"", "", "unix:4711.0", true},
        // Over TCP, as a forwarding that has ended leaves it: nobody listens on port 10711.
        {"", "", "localhost:4711.0", true},
        // xcb chosen by name needs its display as much, Wayland or not.
        {"xcb", "", "", true},
        {"xcb", "wayland-0", ":4711", true},
        {"", "wayland-0", "", false},
        {"offscreen", "", "", false},
    };
    // The three variables are saved here and restored at the end, so later tests see the
    // environment as before.
    const QByteArray saved[] = {qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"),
                                qgetenv("DISPLAY")};
    const char* names[] = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"};
    for (const Case& c : cases) {
        const char* values[] = {c.platform, c.wayland, c.display};
        for (int i = 0; i < 3; ++i) {
            // qputenv sets even an empty value, so in those cases the variable exists but is
            // empty.
            qputenv(names[i], values[i]);
        }
        // An empty message means a usable display was found.
        EXPECT_EQ(TpzWindowMode::MissingDisplay().isEmpty(), !c.missing) << c.display;
    }
    // A server that answers, where Xvfb is at hand.
    QProcess xvfb;
    // Xvfb is started on :4712 with -nolisten tcp, so it can be reached only through its local
    // socket.
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral(":4712"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    // If Xvfb cannot be started, for example when it is not installed, this part is skipped
    // without failing.
    if (xvfb.waitForStarted(5000)) {
        qputenv("QT_QPA_PLATFORM", "");
        qputenv("WAYLAND_DISPLAY", "");
        qputenv("DISPLAY", ":4712");
        // Starts non-empty so the loop runs at least once.
        QString missing = QStringLiteral("not tried");
        // Up to 100 tries 100 ms apart gives the server about ten seconds.
        for (int tries = 0; tries < 100 && !missing.isEmpty(); ++tries) {
            QThread::msleep(100); // until the server has made its socket
            missing = TpzWindowMode::MissingDisplay();
        }
        EXPECT_EQ(missing, QString());
        xvfb.kill();
        // Waiting after kill() leaves no Xvfb process behind for later tests.
        xvfb.waitForFinished();
    }
    for (int i = 0; i < 3; ++i) {
        // A variable that was set but empty before the test ends up unset.
        if (saved[i].isEmpty()) {
            qunsetenv(names[i]);
        } else {
            qputenv(names[i], saved[i]);
        }
    }
}
