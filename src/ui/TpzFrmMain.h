#pragma once

// The main window: the source and target fields, the sub-folder switch, the toolbar of project
// and product commands, and the result list of the current batch, with the run commands Search,
// Convert, Start, Pause and Stop. Closing it ends the program.
//
// Components and actions carry the object names the project and the tests look for (eSource,
// cSubdir, eTarget, lViewer, aConvert, pm1, ...). Handlers are public slots named after their
// component and event; the project commands (with the options dialog) and the product commands
// (with the about box) live in their own classes, and their handlers here forward to them.
//
// Threads: every slot runs on the UI thread. The batch thread and the workers report items to
// the list model, which publishes them on the UI thread; a worker's end reaches OnFinish on the
// UI thread through the worker chain.

#include "ui/TpzFrmBase.h"

#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolBar;
class QToolButton;
class QTreeView;
class TpzActionButton;
class TpzBatch;
class TpzConvertor;
class TpzNode;
class TpzProductCommands;
class TpzProjectCommands;
class TpzResultModel;

class TpzFrmMain : public TpzFrmBase {
    Q_OBJECT
public:
    explicit TpzFrmMain(QWidget* parent = nullptr);
    // Stops a run that is still going (the items in hand are finished) and frees the batch.
    ~TpzFrmMain() override;

    // Target cleaning of Convert: while the text holds "?" or "*", or names an existing file,
    // it loses its last path component (a trailing delimiter first). May give an empty text.
    static QString CleanTarget(const QString& target);

    TpzBatch* Batch() const { return FBatch.get(); }
    TpzResultModel* Model() const { return FModel; }
    // Workers of the current run that have not reported their end yet.
    int Running() const { return FRunning; }
    bool Stopped() const { return FStopped; }

public slots:
    // --- run control ---
    void aSearchExecute();
    void aConvertExecute();
    void aSearchConvertExecute();
    void aPauseExecute();
    void aStopExecute();
    void ExportList1Click();
    void AutoRun();
    void AfterRun();
    // Writes the list, one "[status] => file => result" line per row. Throws Exception naming
    // the file when it cannot be written.
    void SaveList(const QString& fileName);

    // --- sources, targets, list ---
    void bSourceClick();
    void bSourceFileClick();
    void bTargetClick();
    void aViewExecute();
    void pm1Popup();
    void ViewSource1Click();
    void OpenSource1Click();
    void OpenSelected(bool folderOnly);
    void UpdateTitle();
    void SuggestTarget(const QString& folder);
    void NewBatch();
    // Adds a file by hand to the current batch (which gets the next row), suggesting its
    // folder as target.
    void AddByHand(const QString& path);

    // --- project commands (TpzProjectCommands) and product commands (TpzProductCommands) ---
    void aOpenExecute();
    void aNewExecute();
    void aConfigExecute();
    void aSaveExecute();
    void aSaveAsExecute();
    void pm2Popup();
    void aUpdateExecute();
    void aHelpExecute();
    void aHomePageExecute();
    void aSupportsExecute();
    void aAboutExecute();

    // A worker's end, on the UI thread; the run is over when the last one has reported.
    void OnFinish();

protected:
    // Registers eSource, cSubdir and eTarget with the project, in this order.
    virtual void BindControls();

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void BuildActions();
    QAction* NewAction(const char* name, const QString& caption, const QString& hint, int image,
                       void (TpzFrmMain::*handler)());
    // Search proper: false when the source field is empty (AfterRun has run then).
    bool Search();
    void ItemListed(TpzBatch* batch, TpzNode* item);
    void ItemDone(TpzBatch* batch, TpzNode* item);
    void SetIdle();
    void FocusField(QWidget* field);
    // Keeps a batch that workers may still use until the run is over; frees those that no
    // run uses any more.
    void RetireBatch();
    void FreeRetired();
    // Stops a run still going and waits for its workers and the batch's search.
    void Shutdown();
    // The control a drop at pos (window coordinates) lands on: lViewer, eSource, eTarget or
    // none.
    QWidget* DropTarget(const QPoint& pos) const;
    void DropFiles(QWidget* control, const QStringList& names);

public:
    // The window's components, named as the project and the tests know them.
    QToolBar* ToolBar = nullptr;
    QLineEdit* eSource = nullptr;
    QPushButton* bSource = nullptr;
    QPushButton* bSourceFile = nullptr;
    QCheckBox* cSubdir = nullptr;
    TpzActionButton* bSearch = nullptr;
    QLineEdit* eTarget = nullptr;
    QPushButton* bTarget = nullptr;
    TpzActionButton* bView = nullptr;
    TpzActionButton* bSearchConvert = nullptr;
    TpzActionButton* bCreate = nullptr;
    QTreeView* lViewer = nullptr;
    QMenu* pm1 = nullptr;
    QMenu* pm2 = nullptr;
    QAction* aConvert = nullptr;
    QAction* aStop = nullptr;
    QAction* aOpen = nullptr;
    QAction* aNew = nullptr;
    QAction* aConfig = nullptr;
    QAction* aSave = nullptr;
    QAction* aSaveAs = nullptr;
    QAction* aUpdate = nullptr;
    QAction* aHelp = nullptr;
    QAction* aHomePage = nullptr;
    QAction* aSupports = nullptr;
    QAction* aAbout = nullptr;
    QAction* aSearch = nullptr;
    QAction* aView = nullptr;
    QAction* aSearchConvert = nullptr;
    QAction* aPause = nullptr;
    QAction* BrowseFiles1 = nullptr;
    QAction* ViewSource1 = nullptr;
    QAction* OpenSource1 = nullptr;
    QAction* ViewOutput1 = nullptr;
    QAction* ExportList1 = nullptr;

private:
    TpzResultModel* FModel = nullptr;
    std::unique_ptr<TpzBatch> FBatch;
    // The batch the current run's workers take items from; FBatch unless a new list was made
    // during the run.
    TpzBatch* FRunBatch = nullptr;
    std::vector<std::unique_ptr<TpzBatch>> FRetired;
    std::shared_ptr<TpzConvertor> FConvertor;
    int FRunning = 0;
    bool FStopped = false;
    bool FShown = false;
    bool FClosing = false;
    bool FInFinish = false;
    QTimer FDaemonTimer; // the wait before the next repetition of a Daemon project
    // Made with the window when the process objects exist; owned by the window.
    TpzProjectCommands* FProjectCommands = nullptr;
    TpzProductCommands* FProductCommands = nullptr;
};
