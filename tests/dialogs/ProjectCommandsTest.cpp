// The window's project and product commands: Open, New, Config, Save, Save As, the recent
// projects on the Open button's arrow, Help, Check Update, Home, Support and About, driven
// through the window's actions with the choosers answered by the test.

#include "UiTestSupport.h"
#include "platform/Exception.h"
#include "ui/TpzFrmCfg.h"
#include "ui/TpzFrmMorvelAbout.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>

namespace {

using namespace uitest;

// Tests the main window's project and product commands by triggering its actions and checking the
// fields, the caption, the written project bytes and what each chooser was asked. An answer is
// queued in Answers before a trigger, and the chooser that command opens takes it; std::nullopt
// stands for a cancel. Requests records each chooser's kind, filters and suffix, so a test can
// count how often a command asked. Modal dialogs are driven from WhenShown, whose handler runs
// from the event loop once the dialog's own loop is spinning.
class ProjectCommands : public WindowTest {
protected:
    // Builds a path in Exe's folder, the same folder whose *.batch-morvel entries the Save test
    // lists to prove a cancel wrote nothing.
    QString Project(const char* name) const { return Exe.Path(QString::fromLatin1(name)); }
    QCheckBox* Subdir() const { return Find<QCheckBox>("cSubdir"); }
    // The recent-projects menu as the arrow of the Open button shows it: caption (as Qt
    // draws it, "&&" for one "&"), path and whether it can be chosen.
    QStringList Recent() const
    {
        // Fills pm2 as opening the arrow would, so a project file deleted since its save already
        // shows as disabled when the actions are read.
        Window->pm2Popup();
        QStringList items;
        for (const QAction* item : Window->pm2->actions()) {
            // The text is Qt's caption and the data is the path the item opens, so the two differ
            // only where the name holds an "&".
            items << item->text() + " | " + item->data().toString() +
                         (item->isEnabled() ? "" : " | disabled");
        }
        return items;
    }
    // Save As under path, confirmed in the chooser.
    void SaveAs(const QString& path)
    {
        // Queued before the trigger, because the chooser opened inside trigger() takes its answer
        // from this queue.
        Answers.push_back(QStringList{path});
        Action("aSaveAs")->trigger();
    }
    // Runs act once the modal dialog or box that the command opens is up.
    static void WhenShown(const std::function<void()>& act) { QTimer::singleShot(0, act); }
};

} // namespace

TEST_F(ProjectCommands, NewEmptiesTheFieldsAndTheCaptionSaysNone)
{
    WriteBytes(Project("tabulix.batch-morvel"),
               "Source=/in/*.xls?\r\nSubdir=True\r\nTarget=/out/\r\nThreadsCount=3\r\n");
    // With no command line the window loads tabulix.batch-morvel from Exe's folder, which is why
    // the Source field holds that file's value.
    TpzFrmMain& window = Open();
    ASSERT_EQ(Source()->text(), "/in/*.xls?");
    Action("aNew")->trigger();
    EXPECT_EQ(Source()->text(), "");
    EXPECT_EQ(Target()->text(), "");
    EXPECT_FALSE(Subdir()->isChecked());
    // New also leaves the project with no settings lines, not just empty widgets.
    EXPECT_EQ(pzProject->SettingsLines(), QStringList());
    EXPECT_EQ(window.windowTitle(), "Tabulix Converter - None");
}

TEST_F(ProjectCommands, SaveWithoutANameAsksForOneAndACancelWritesNothing)
{
    TpzFrmMain& window = Open("-P:Source=/in/*.xls?,Target=/out/");
    // A cancel: the first Save below must write no file, keep the project unnamed and leave the
    // caption at None.
    Answers.push_back(std::nullopt);
    Action("aSave")->trigger();
    ASSERT_EQ(Requests.size(), 1U);
    EXPECT_EQ(Requests[0].kind, TpzChooserRequest::SaveFile);
    EXPECT_EQ(Requests[0].filters, QStringList{"Tabulix Project (*.batch-morvel)"});
    EXPECT_EQ(Requests[0].defaultSuffix, "batch-morvel");
    EXPECT_EQ(QDir(Exe.Folder()).entryList({"*.batch-morvel"}), QStringList());
    EXPECT_EQ(pzProject->ProjectFile(), "");
    EXPECT_EQ(window.windowTitle(), "Tabulix Converter - None");

    // Confirmed, the same command writes the project and names the window after it.
    Answers.push_back(QStringList{Project("job.batch-morvel")});
    Action("aSave")->trigger();
    // Saved in the order Source, Target, Subdir with CRLF endings; Subdir=False is written though
    // the command line never gave it.
    EXPECT_EQ(ReadBytes(Project("job.batch-morvel")),
              "Source=/in/*.xls?\r\nTarget=/out/\r\nSubdir=False\r\n");
    EXPECT_EQ(window.windowTitle(), "Tabulix Converter - " + Project("job.batch-morvel"));
    Source()->setText("/elsewhere/*.xls");
    Action("aSave")->trigger();
    // Two requests: the cancelled one and the confirmed one; the third Save reuses the name
    // without asking.
    EXPECT_EQ(Requests.size(), 2U) << "a named project is saved without asking";
    EXPECT_TRUE(ReadBytes(Project("job.batch-morvel")).startsWith("Source=/elsewhere/*.xls\r\n"));
}

TEST_F(ProjectCommands, SaveAsThatCannotWriteKeepsTheFormerName)
{
    TpzFrmMain& window = Open("-P:Source=/in/*.xls?,Target=/out/");
    SaveAs(Project("job.batch-morvel"));
    // The second Save As names a folder that does not exist, so the write fails with an Exception
    // out of trigger().
    Answers.push_back(QStringList{Project("missing/folder/job.batch-morvel")});
    EXPECT_THROW(Action("aSaveAs")->trigger(), Exception);
    EXPECT_EQ(pzProject->ProjectFile(), Project("job.batch-morvel"));
    EXPECT_EQ(window.windowTitle(), "Tabulix Converter - " + Project("job.batch-morvel"));
}

TEST_F(ProjectCommands, OpenTakesAProjectOrAWorkbookFromOneChooser)
{
    WriteBytes(Project("job.batch-morvel"), "Source=/in/*.xls?\r\nSubdir=True\r\nTarget=/out/\r\n");
    WriteBytes(Project("book.xlsx"), "");
    const struct {
        const char* name;
        QString start;                     // the command line
        std::optional<QStringList> chosen; // nullopt: cancelled
        const char* source;
        bool subdir;
        QString target;
        QString projectFile;
    } cases[] = {
        {"a project", "", QStringList{Project("job.batch-morvel")}, "/in/*.xls?", true, "/out/",
         Project("job.batch-morvel")},
        {"a workbook", "", QStringList{Project("book.xlsx")}, "", false, "", ""},
        {"a workbook after -P settings", "-P:Source=/p/*.xls,Target=/q/",
         QStringList{Project("book.xlsx")}, "", false, "/q/", ""},
        {"cancelled", "-P:Source=/p/*.xls,Target=/q/", std::nullopt, "/p/*.xls", false, "/q/", ""},
    };
    for (const auto& c : cases) {
        // Each case opens a fresh window and expects exactly one request, so the previous case's
        // requests are dropped.
        Requests.clear();
        TpzFrmMain& window = Open(c.start);
        Answers.push_back(c.chosen);
        Action("aOpen")->trigger();
        ASSERT_EQ(Requests.size(), 1U) << c.name;
        EXPECT_EQ(Requests[0].kind, TpzChooserRequest::OpenFiles) << c.name;
        EXPECT_FALSE(Requests[0].multiple) << c.name;
        EXPECT_EQ(Requests[0].filters, QStringList({"Tabulix Project (*.batch-morvel)",
                                                    "Excel Workbook (*.xls *.xlsx)"}))
            << c.name;
        // An empty source in a case means the expected Source is the chosen workbook's own path.
        const QString source = *c.source ? QString(c.source) : Project("book.xlsx");
        EXPECT_EQ(Source()->text(), source) << c.name;
        EXPECT_EQ(Subdir()->isChecked(), c.subdir) << c.name;
        // An empty target means the folder of Exe plus "/"; the -P case keeps "/q/" even after a
        // workbook is opened.
        EXPECT_EQ(Target()->text(), c.target.isEmpty() ? Exe.Folder() + "/" : c.target) << c.name;
        EXPECT_EQ(pzProject->ProjectFile(), c.projectFile) << c.name;
        EXPECT_EQ(window.windowTitle(),
                  "Tabulix Converter - " + (c.projectFile.isEmpty() ? "None" : c.projectFile))
            << c.name;
    }
}

TEST_F(ProjectCommands, RecentProjectsLastFirstByPathWithTheirAmpersands)
{
    Open("-P:Source=/in/*.xls?,Target=/out/");
    // Saved in the order a, b, R&D, so R&D is the newest and heads the list.
    for (const char* name : {"a.batch-morvel", "b.batch-morvel", "R&D.batch-morvel"}) {
        SaveAs(Project(name));
    }
    // a is saved again but stays last, and b is deleted, so its item is kept but disabled.
    SaveAs(Project("a.batch-morvel")); // saved again: keeps its place
    QFile::remove(Project("b.batch-morvel"));
    const QString rd = Project("R&D.batch-morvel");
    // The caption doubles the "&" so that Qt does not take it as a mnemonic, while the data keeps
    // the single "&".
    EXPECT_EQ(
        Recent(),
        QStringList({Project("R&&D.batch-morvel") + " | " + rd,
                     Project("b.batch-morvel") + " | " + Project("b.batch-morvel") + " | disabled",
                     Project("a.batch-morvel") + " | " + Project("a.batch-morvel")}));

    // The item with "&" opens the file of that name.
    WriteBytes(rd, "Source=/rd/*.xlsx\r\n");
    Action("aNew")->trigger();
    // Item 0 is R&D; opening it must use the data path, not the doubled caption.
    Window->pm2->actions().at(0)->trigger();
    EXPECT_EQ(pzProject->ProjectFile(), rd);
    EXPECT_EQ(Source()->text(), "/rd/*.xlsx");
    EXPECT_EQ(Window->windowTitle(), "Tabulix Converter - " + rd);
}

TEST_F(ProjectCommands, ConfigIsMadeOnceAndEachShowStartsFromTheProject)
{
    Open("-P:Source=/in/*.xls?,Target=/out/");
    QStringList memos;
    // Cancel first, then Ok; both passes replace the text with the Source line alone.
    for (const char* button : {"btnCancel", "btnOk"}) {
        WhenShown([&memos, button] {
            auto* dialog = qobject_cast<TpzFrmCfg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            memos << dialog->txtCfg->toPlainText();
            dialog->txtCfg->setPlainText("Source=/in/*.xls?"); // the Target line deleted
            QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
        });
        Action("aConfig")->trigger();
    }
    // Both shows start from the project's settings, so the edit discarded by Cancel is gone on the
    // second show.
    EXPECT_EQ(memos, QStringList({"Source=/in/*.xls?\nTarget=/out/\nSubdir=False",
                                  "Source=/in/*.xls?\nTarget=/out/\nSubdir=False"}))
        << "the cancelled edit is not seen again";
    // One TpzFrmCfg child after two commands: the dialog is built once and shown again.
    EXPECT_EQ(Window->findChildren<TpzFrmCfg*>().size(), 1);
    EXPECT_EQ(Target()->text(), "") << "Ok without the Target line";
    EXPECT_EQ(pzProject->SettingsLines(), QStringList{"Source=/in/*.xls?"});
}

TEST_F(ProjectCommands, ProductCommandsOpenTheirLinksAndHelpIsCounted)
{
    Open();
    const QString site = QLatin1String(TpzInfo::WebSite);
    const struct {
        const char* action;
        QString linkStart;
        const char* helpCount;
    } cases[] = {
        {"aHelp", Exe.Path("tabulix.pdf"), "1"}, // no guide: the PDF's name, still counted
        {"aUpdate", site + "/en/morvel/download.htm?p=morvel&v=", "1"},
        {"aHomePage", site + "?p=morvel&v=", "1"},
        {"aSupports", "mailto:" + QLatin1String(TpzInfo::SupportMail) + "?subject=", "1"},
        {"aHelp", Exe.Path("tabulix.html"), "2"},
    };
    // The HTML guide is written only before the last case, so the first aHelp falls back to the
    // PDF name.
    for (const auto& c : cases) {
        if (c.linkStart.endsWith(".html")) {
            WriteBytes(Exe.Path("tabulix.html"), "guide");
        }
        // The link count is taken before each trigger so that each command must open exactly one
        // link.
        const qsizetype before = Links.Links().size();
        Action(c.action)->trigger();
        ASSERT_EQ(Links.Links().size(), before + 1) << c.action;
        EXPECT_TRUE(Links.Links().back().startsWith(c.linkStart))
            << c.action << ": " << Links.Links().back().toStdString();
        // Only aHelp raises the H counter, so its value goes from 1 to 2 only at the second aHelp.
        EXPECT_EQ(Counter("H"), c.helpCount) << c.action;
    }
}

TEST_F(ProjectCommands, AboutShowsTheBoxUntilAKey)
{
    Open();
    // The about box already exists before any About command, hidden after the call made at
    // start-up.
    auto* about = Window->findChild<TpzFrmMorvelAbout*>();
    ASSERT_NE(about, nullptr) << "made with the window";
    EXPECT_FALSE(about->isVisible());
    EXPECT_EQ(about->ShowCount(), 1) << "the start-up call was made";
    EXPECT_EQ(Window->windowOpacity(), 1.0);
    bool shown = false;
    // Runs while the box is modal: it records that the box is visible, then a space key closes it
    // so trigger() returns.
    WhenShown([about, &shown] {
        shown = about->isVisible();
        QTest::keyClick(about, Qt::Key_Space);
    });
    Action("aAbout")->trigger();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(about->isVisible());
}
