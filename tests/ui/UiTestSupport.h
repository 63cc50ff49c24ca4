#pragma once

// What the window tests share: a QApplication on the offscreen platform, the process objects
// of one program run in a temporary folder, answers for the choosers and the error handler,
// the links that would have been opened, and a window found by its components' object names.

#include "TestSupport.h"
#include "convert/pzMorvel.h"
#include "core/TpzApp.h"
#include "core/TpzInfo.h"
#include "core/TpzProject.h"
#include "ui/TpzApplication.h"
#include "ui/TpzChooser.h"
#include "ui/TpzFrmMain.h"
#include "ui/TpzResultModel.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace uitest {

inline const QString SamplesDir = QStringLiteral(TABULIX_SOURCE_DIR "/samples/");
inline const QString FixturesDir = QStringLiteral(TABULIX_SOURCE_DIR "/tests/convert/fixtures/");

// Processes events until done() holds; a generous limit only keeps a broken test from hanging.
inline bool WaitUntil(const std::function<bool()>& done, int limitMs = 60000)
{
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(1);
    }
    return true;
}

// One program run: its process objects (executable in a temporary folder, so the project,
// history and usage store land there), the chooser answers, the reported errors, the opened
// links; the window is made by Open() once the test has set the start-up project.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterMorvel();
        FChooser = TpzChooser::SetHook([this](const TpzChooserRequest& request) {
            Requests.push_back(request);
            if (Answers.empty()) {
                return std::optional<QStringList>();
            }
            std::optional<QStringList> answer = Answers.front();
            Answers.pop_front();
            return answer;
        });
        FErrors = TpzApplication::SetErrorHook([this](const QString& m) { Errors.append(m); });
    }
    void TearDown() override
    {
        Window.reset();
        FProcess.reset();
        TpzChooser::SetHook(FChooser);
        TpzApplication::SetErrorHook(FErrors);
    }

    // The process objects with firstParam as the command line (a -P: settings text, say), and
    // the window on them. The default project file, when the test wrote one, is read too.
    TpzFrmMain& Open(const QString& firstParam = QString())
    {
        Window.reset();
        FProcess.reset();
        FProcess = std::make_unique<TpzProcess>(Exe.Exe(), firstParam);
        FProcess->StartUp();
        Window = std::make_unique<TpzFrmMain>();
        return *Window;
    }

    template <class T = QWidget> T* Find(const char* name) const
    {
        T* found = Window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QLineEdit* Source() const { return Find<QLineEdit>("eSource"); }
    QLineEdit* Target() const { return Find<QLineEdit>("eTarget"); }
    QAction* Action(const char* name) const { return Find<QAction>(name); }

    // The rows as the list shows them, after the pending reports are published.
    QStringList Rows() const
    {
        Window->Model()->Publish();
        QStringList rows = Window->Model()->ExportLines();
        rows.removeIf([](const QString& line) { return line.startsWith(u"Notice => "); });
        return rows;
    }
    int RowCount() const
    {
        Window->Model()->Publish();
        return Window->Model()->Count();
    }
    QString Counter(const char* name) const
    {
        return pzInfo->StoreValue(QString::fromLatin1(name));
    }
    // Waits for the end of the current run (the last worker's end notice has run).
    bool WaitForIdle() const
    {
        return WaitUntil([this] { return Window->Running() == 0; });
    }

    TempExe Exe;
    OpenedLinks Links;
    std::unique_ptr<TpzFrmMain> Window;
    std::deque<std::optional<QStringList>> Answers; // nullopt: the user cancels
    std::vector<TpzChooserRequest> Requests;
    QStringList Errors;

private:
    std::unique_ptr<TpzProcess> FProcess;
    TpzChooser::Hook FChooser;
    TpzApplication::ErrorHook FErrors;
};

} // namespace uitest
