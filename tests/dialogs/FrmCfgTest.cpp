// The options dialog: what the memo shows, and what each button does to the settings and the
// bound fields.

#include "DialogFixture.h"
#include "ui/TpzFrmCfg.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

namespace {

class FrmCfg : public DialogFixture {
protected:
    std::unique_ptr<TpzFrmCfg> dialog;

    void SetUp() override
    {
        DialogFixture::SetUp();
        Reset();
    }
    // The project of every case, and a dialog that has never been shown.
    void Reset()
    {
        pzProject->SetSettingsLines(
            {"Source=/in/*.xls?", "Subdir=True", "Target=/out/", "ThreadsCount=2"});
        pzProject->ApplyToControls();
        dialog = std::make_unique<TpzFrmCfg>(*pzProject, *pzInfo);
    }
    void TearDown() override
    {
        dialog.reset();
        DialogFixture::TearDown();
    }
    QString Memo() const { return dialog->txtCfg->toPlainText(); }
};

} // namespace

TEST_F(FrmCfg, ShowListsTheSettingsInOrderWithTheFieldsAsTyped)
{
    eSource.setText("/typed/*.xlsx");
    cSubdir.setChecked(false);
    dialog->show();
    EXPECT_EQ(Memo(), "Source=/typed/*.xlsx\nSubdir=False\nTarget=/out/\nThreadsCount=2");
    EXPECT_EQ(pzProject->GetOption("Source"), "/typed/*.xlsx") << "the fields went in";
    EXPECT_EQ(dialog->windowTitle(), "Config");
}

TEST_F(FrmCfg, Buttons)
{
    const QString bound = "Source=/in/*.xls?\nSubdir=True\nTarget=/out/\nThreadsCount=2";
    const struct {
        const char* name;
        std::function<QString(QString)> edit;
        QPushButton* TpzFrmCfg::*button;
        QStringList seen;
    } cases[] = {
        {"cancel after editing",
         [](QString) { return QString("Source=/else/"); },
         &TpzFrmCfg::btnCancel,
         {"Source=/in/*.xls?", "Subdir=True", "Target=/out/", "ThreadsCount=2",
          "[/in/*.xls?|x|/out/]"}},
        {"Target deleted",
         [](QString t) { return t.remove("Target=/out/\n"); },
         &TpzFrmCfg::btnOk,
         {"Source=/in/*.xls?", "Subdir=True", "ThreadsCount=2", "[/in/*.xls?|x|]"}},
        {"unknown key and a line without '=' kept as they stand",
         [](QString t) { return t + "\nColour=blue\nno value here\n"; },
         &TpzFrmCfg::btnOk,
         {"Source=/in/*.xls?", "Subdir=True", "Target=/out/", "ThreadsCount=2", "Colour=blue",
          "no value here", "[/in/*.xls?|x|/out/]"}},
        {"fields follow changed lines",
         [](QString) { return QString("Subdir=False\r\nsource=/a/b.xls\r\nTarget=/c/"); },
         &TpzFrmCfg::btnOk,
         {"Subdir=False", "source=/a/b.xls", "Target=/c/", "[/a/b.xls|-|/c/]"}},
        {"everything deleted", [](QString) { return QString(); }, &TpzFrmCfg::btnOk, {"[|-|]"}},
    };
    for (const auto& c : cases) {
        Reset();
        dialog->show();
        ASSERT_EQ(Memo(), bound) << c.name;
        dialog->txtCfg->setPlainText(c.edit(Memo()));
        QTest::mouseClick(dialog.get()->*c.button, Qt::LeftButton);
        EXPECT_FALSE(dialog->isVisible()) << c.name;
        EXPECT_EQ(Seen(), c.seen) << c.name;
    }
}

TEST_F(FrmCfg, EditsCancelledAreNotSeenAtTheNextShow)
{
    dialog->show();
    QTest::keyClicks(dialog->txtCfg, "Colour=blue");
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    dialog->show();
    EXPECT_FALSE(Memo().contains("Colour")) << Memo().toStdString();
}

TEST_F(FrmCfg, AnUnknownKeyIsSavedWithTheProject)
{
    pzProject->SetProjectFile(exe.Path("job.batch-morvel"));
    dialog->show();
    dialog->txtCfg->setPlainText(Memo() + "\nColour=blue");
    QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
    EXPECT_FALSE(QFileInfo::exists(exe.Path("job.batch-morvel"))) << "Ok writes nothing";
    pzProject->Store(true);
    EXPECT_EQ(ReadBytes(exe.Path("job.batch-morvel")),
              "Source=/in/*.xls?\r\nSubdir=True\r\nTarget=/out/\r\nThreadsCount=2\r\n"
              "Colour=blue\r\n");
}

TEST_F(FrmCfg, HelpOpensTheGuideAndStaysOpen)
{
    WriteBytes(exe.Path("tabulix.html"), "guide");
    dialog->show();
    QTest::mouseClick(dialog->btnHelp, Qt::LeftButton);
    EXPECT_EQ(opened.Links(), QStringList{exe.Path("tabulix.html")});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(pzInfo->StoreValue("H"), "") << "only the window's Help command counts";
}
