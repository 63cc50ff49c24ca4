// The main window; see TpzFrmMain.h.

#include "ui/TpzFrmMain.h"

#include "batch/pzBatch.h"
#include "convert/pzConvertor.h"
#include "core/TpzApp.h"
#include "core/TpzInfo.h"
#include "core/TpzMain.h"
#include "core/TpzProject.h"
#include "platform/Exception.h"
#include "platform/Paths.h"
#include "platform/ShellOpen.h"
#include "platform/TextFile.h"
#include "ui/TpzActionButton.h"
#include "ui/TpzApplication.h"
#include "ui/TpzChooser.h"
#include "ui/TpzImages.h"
#include "ui/TpzProductCommands.h"
#include "ui/TpzProjectCommands.h"
#include "ui/TpzResultModel.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Runs fn and hands an error it raises to the application-wide handler: the window's commands
// end there rather than in the event loop.
template <class Fn> void Guarded(Fn&& fn)
{
    // Only std::exception and its subclasses are caught, so each handler wrapped here reports the
    // error and returns normally to its caller.
    try {
        fn();
    } catch (const std::exception& error) {
        TpzApplication::ReportError(error);
    }
}

// Builds a line edit that BindControls later hands to pzProject->BindControl; every field made
// this way starts unbound.
QLineEdit* NewBoundEdit(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    // The project binds the control through these two: "tag" -1 (not yet bound) and "hint"
    // naming the property that carries the value.
    edit->setProperty("tag", -1);
    edit->setProperty("hint", QStringLiteral("Text"));
    edit->setAcceptDrops(false); // drops reach the window, which decides (dropEvent)
    edit->setClearButtonEnabled(false);
    return edit;
}

} // namespace

// Construction order matters: BuildActions must come first, because BuildControls hands its
// actions and the pm2 menu to the toolbar and run buttons, and BindControls and SetIdle both need
// the controls that BuildControls makes.
TpzFrmMain::TpzFrmMain(QWidget* parent) : TpzFrmBase(parent)
{
    setObjectName(QStringLiteral("pzFrmMain"));
    FModel = new TpzResultModel(this);
    BuildActions();
    BuildControls();
    // FormCreate: bind, load the start-up project, caption, accept drops.
    BindControls();
    if (pzProject != nullptr) {
        // The project is loaded only after the controls are bound.
        pzProject->LoadProject();
    }
    UpdateTitle();
    if (pzProject != nullptr && pzInfo != nullptr) {
        // Both command objects need the project and the info object; without either they stay null
        // and Forward turns their toolbar actions into no-ops. The callback lets the project
        // commands refresh the caption whenever they call it.
        FProjectCommands =
            new TpzProjectCommands(*pzProject, *pzInfo, this, [this] { UpdateTitle(); });
        // The about box comes with the window, and its start-up call decides whether the window
        // is to be seen at all.
        FProductCommands = new TpzProductCommands(*pzProject, *pzInfo, this);
        FProductCommands->StartUp();
    }
    setAcceptDrops(true);
    SetIdle();
    // AfterRun restarts this single-shot timer after each run, so daemon repetitions are spaced by
    // the interval counted from a run's end, not its start.
    FDaemonTimer.setSingleShot(true);
    // A repeated run goes through Guarded, so its error is reported without leaving the event
    // loop.
    connect(&FDaemonTimer, &QTimer::timeout, this, [this] { Guarded([this] { AutoRun(); }); });
}

TpzFrmMain::~TpzFrmMain()
{
    // Shutdown runs here too, so a window destroyed without a close event still stops its workers
    // before their batches are freed; after closeEvent it runs a second time, with FConvertor
    // already reset, so that part is skipped.
    Shutdown();
    // The batch is freed only after Shutdown has waited for it.
    FBatch.reset();
    FRetired.clear();
}

// --- building ---------------------------------------------------------------------------------

QAction* TpzFrmMain::NewAction(const char* name, const QString& caption, const QString& hint,
                               int image, void (TpzFrmMain::*handler)())
{
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    // An empty hint leaves both tips unset, and a negative image index leaves the action without
    // an icon, as for aConvert and aSearch.
    if (!hint.isEmpty()) {
        action->setToolTip(hint);
        action->setStatusTip(hint);
    }
    if (image >= 0) {
        action->setIcon(TpzImages::Icon(image));
    }
    connect(action, &QAction::triggered, this, handler);
    return action;
}

void TpzFrmMain::BuildActions()
{
    // Convert, Stop, Search, View, Start and Pause have no icon; they appear on the
    // TpzActionButton run buttons, whose shown action SetIdle and aConvertExecute swap.
    aConvert = NewAction("aConvert", QStringLiteral("&Convert"),
                         QStringLiteral("Convert the file(s) instantly"), -1,
                         &TpzFrmMain::aConvertExecute);
    aStop = NewAction("aStop", QStringLiteral("Sto&p"), {}, -1, &TpzFrmMain::aStopExecute);
    aOpen = NewAction("aOpen", QStringLiteral("&Open"), QStringLiteral("Open a batch project"),
                      TpzImages::Open, &TpzFrmMain::aOpenExecute);
    aNew = NewAction("aNew", QStringLiteral("&New"), QStringLiteral("New a batch project"),
                     TpzImages::New, &TpzFrmMain::aNewExecute);
    aConfig = NewAction("aConfig", QStringLiteral("Config"),
                        QStringLiteral("Config the options of the batch project"),
                        TpzImages::Config, &TpzFrmMain::aConfigExecute);
    aSave = NewAction("aSave", QStringLiteral("Sa&ve"), QStringLiteral("Save the batch project"),
                      TpzImages::Save, &TpzFrmMain::aSaveExecute);
    aSaveAs = NewAction("aSaveAs", QStringLiteral("Save &As"),
                        QStringLiteral("Save the batch project as ..."), TpzImages::SaveAs,
                        &TpzFrmMain::aSaveAsExecute);
    aUpdate = NewAction("aUpdate", QStringLiteral("Check &Update"), {}, TpzImages::Update,
                        &TpzFrmMain::aUpdateExecute);
    aHelp =
        NewAction("aHelp", QStringLiteral("&Help"), {}, TpzImages::Help, &TpzFrmMain::aHelpExecute);
    aHomePage = NewAction("aHomePage", QStringLiteral("Home"), {}, TpzImages::Home,
                          &TpzFrmMain::aHomePageExecute);
    aSupports = NewAction("aSupports", QStringLiteral("Support"),
                          QStringLiteral("Send us e-mail for support"), TpzImages::Support,
                          &TpzFrmMain::aSupportsExecute);
    aAbout = NewAction("aAbout", QStringLiteral("About"), {}, TpzImages::About,
                       &TpzFrmMain::aAboutExecute);
    aSearch = NewAction("aSearch", QStringLiteral("Search"),
                        QStringLiteral("Search files from the source folder"), -1,
                        &TpzFrmMain::aSearchExecute);
    aView = NewAction("aView", QStringLiteral("View"), QStringLiteral("View the convert result"),
                      -1, &TpzFrmMain::aViewExecute);
    aSearchConvert = NewAction("aSearchConvert", QStringLiteral("Start"), {}, -1,
                               &TpzFrmMain::aSearchConvertExecute);
    aSearchConvert->setVisible(false);
    aPause = NewAction("aPause", QStringLiteral("Pause"), {}, -1, &TpzFrmMain::aPauseExecute);

    // pm1 is the list's context menu, popped up by lViewer's customContextMenuRequested handler;
    // pm1Popup updates its items each time it opens.
    pm1 = new QMenu(this);
    pm1->setObjectName(QStringLiteral("pm1"));
    BrowseFiles1 =
        pm1->addAction(QStringLiteral("Browse Files"), this, &TpzFrmMain::bSourceFileClick);
    BrowseFiles1->setObjectName(QStringLiteral("BrowseFiles1"));
    pm1->addSeparator()->setObjectName(QStringLiteral("N1"));
    ViewSource1 =
        pm1->addAction(QStringLiteral("View  Source"), this, &TpzFrmMain::ViewSource1Click);
    ViewSource1->setObjectName(QStringLiteral("ViewSource1"));
    OpenSource1 =
        pm1->addAction(QStringLiteral("Open Source"), this, &TpzFrmMain::OpenSource1Click);
    OpenSource1->setObjectName(QStringLiteral("OpenSource1"));
    pm1->addSeparator()->setObjectName(QStringLiteral("N2"));
    // View Output triggers aView, so it takes the same path as the View button: it opens the
    // target folder, or focuses an empty target field.
    ViewOutput1 = pm1->addAction(QStringLiteral("View  Output"), aView, &QAction::trigger);
    ViewOutput1->setObjectName(QStringLiteral("ViewOutput1"));
    pm1->addSeparator()->setObjectName(QStringLiteral("N3"));
    ExportList1 =
        pm1->addAction(QStringLiteral("Export the List"), this, &TpzFrmMain::ExportList1Click);
    ExportList1->setObjectName(QStringLiteral("ExportList1"));
    connect(pm1, &QMenu::aboutToShow, this, &TpzFrmMain::pm1Popup);

    // pm2 starts empty, and pm2Popup has the project commands fill it each time it opens; it drops
    // down from the Open toolbar button.
    pm2 = new QMenu(this);
    pm2->setObjectName(QStringLiteral("pm2"));
    connect(pm2, &QMenu::aboutToShow, this, &TpzFrmMain::pm2Popup);
}

void TpzFrmMain::BuildControls()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setIconSize(QSize(16, 16));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    // Each toolbar button shows its action through setDefaultAction, so the action's enabled
    // state, caption and icon carry over to the button.
    auto addButton = [this](const char* name, QAction* action) {
        auto* button = new QToolButton(ToolBar);
        button->setObjectName(QString::fromLatin1(name));
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        ToolBar->addWidget(button);
        return button;
    };
    QToolButton* tbOpen = addButton("tbOpen", aOpen);
    // With MenuButtonPopup, a click on the button runs aOpen and its arrow drops down pm2.
    tbOpen->setMenu(pm2);
    tbOpen->setPopupMode(QToolButton::MenuButtonPopup);
    addButton("tbNew", aNew);
    addButton("tbConfig", aConfig);
    addButton("tbSave", aSave);
    addButton("tbSaveAs", aSaveAs);
    ToolBar->addSeparator()->setObjectName(QStringLiteral("tb1"));
    addButton("tbUpdate", aUpdate);
    ToolBar->addSeparator()->setObjectName(QStringLiteral("tb2"));
    addButton("tbHelp", aHelp);
    addButton("tbHomePage", aHomePage);
    addButton("tbSupports", aSupports);
    addButton("tbAbout", aAbout);
    root->addWidget(ToolBar);

    auto panel = [this](const char* name) {
        auto* frame = new QFrame(this);
        frame->setObjectName(QString::fromLatin1(name));
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFrameShadow(QFrame::Sunken);
        return frame;
    };
    // The work's two fields, in one grid so that the buttons of both rows line up.
    QFrame* pAction = panel("pAction");
    auto* grid = new QGridLayout(pAction);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(6);
    // Plain push buttons call their handler directly; actionButton instead binds a TpzActionButton
    // to an action, which SetIdle and aConvertExecute later rebind.
    auto button = [this, pAction](const char* name, const QString& caption, const QString& hint,
                                  void (TpzFrmMain::*handler)()) {
        auto* b = new QPushButton(caption, pAction);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    auto actionButton = [pAction](const char* name, QAction* action) {
        auto* b = new TpzActionButton(pAction);
        b->setObjectName(QString::fromLatin1(name));
        b->SetAction(action);
        return b;
    };

    auto* sourceLabel = new QLabel(QStringLiteral("&Source"), pAction);
    sourceLabel->setToolTip(QStringLiteral("Choose or drag & drop source folder or file(s)"));
    eSource = NewBoundEdit("eSource", pAction);
    sourceLabel->setBuddy(eSource);
    bSource = button("bSource", QStringLiteral("Folder"),
                     QStringLiteral("Choose a folder and click \"Search\" to list files"),
                     &TpzFrmMain::bSourceClick);
    // Files chooses workbooks and lists them at once (bSourceFileClick), while Folder only fills
    // the source pattern for a later search.
    bSourceFile = button("bSourceFile", QStringLiteral("Files"),
                         QStringLiteral("Choose file(s) and click \"Convert\" to convert them"),
                         &TpzFrmMain::bSourceFileClick);
    // The check box is marked for binding like the line edits, with its value in the Checked
    // property.
    cSubdir = new QCheckBox(QStringLiteral("Su&b folders"), pAction);
    cSubdir->setObjectName(QStringLiteral("cSubdir"));
    cSubdir->setProperty("tag", -1);
    cSubdir->setProperty("hint", QStringLiteral("Checked"));
    cSubdir->setLayoutDirection(Qt::RightToLeft); // caption left of the box
    bSearch = actionButton("bSearch", aSearch);

    auto* targetLabel = new QLabel(QStringLiteral("&Target"), pAction);
    targetLabel->setToolTip(QStringLiteral("Choose or drag & drop target folder"));
    eTarget = NewBoundEdit("eTarget", pAction);
    targetLabel->setBuddy(eTarget);
    bTarget = button("bTarget", QStringLiteral("Folder"),
                     QStringLiteral("Choose a target folder to save the converted file(s)"),
                     &TpzFrmMain::bTargetClick);
    bView = actionButton("bView", aView);
    bSearchConvert = actionButton("bSearchConvert", aSearchConvert);
    bCreate = actionButton("bCreate", aConvert);

    // Run buttons keep one width whichever action they show, so nothing jumps during a run.
    const int runWidth = bSearch->fontMetrics().horizontalAdvance(QStringLiteral("Convert")) * 2;
    for (QPushButton* b : {static_cast<QPushButton*>(bSearch), static_cast<QPushButton*>(bCreate),
                           static_cast<QPushButton*>(bSearchConvert)}) {
        b->setMinimumWidth(runWidth);
    }

    // Row 0 holds the source field with its two choosers, the subfolder box and Search; row 1
    // holds the target field with its chooser, View, Start and Convert. Only column 1, the field
    // column, takes extra width.
    grid->addWidget(sourceLabel, 0, 0);
    grid->addWidget(eSource, 0, 1);
    grid->addWidget(bSource, 0, 2);
    grid->addWidget(bSourceFile, 0, 3);
    grid->addWidget(cSubdir, 0, 4);
    grid->addWidget(bSearch, 0, 5);
    grid->addWidget(targetLabel, 1, 0);
    grid->addWidget(eTarget, 1, 1);
    grid->addWidget(bTarget, 1, 2);
    grid->addWidget(bView, 1, 3);
    grid->addWidget(bSearchConvert, 1, 4);
    grid->addWidget(bCreate, 1, 5);
    grid->setColumnStretch(1, 1);
    // Room for the fields' values rather than the 500 pixels of a fixed layout: they stretch.
    eSource->setMinimumWidth(eSource->fontMetrics().averageCharWidth() * 40);
    root->addWidget(pAction);

    auto* pSpacer = new QWidget(this);
    pSpacer->setObjectName(QStringLiteral("pSpacer"));
    pSpacer->setFixedHeight(2);
    root->addWidget(pSpacer);

    QFrame* pViewer = panel("pViewer");
    auto* viewerLayout = new QVBoxLayout(pViewer);
    viewerLayout->setContentsMargins(0, 0, 0, 0);
    lViewer = new QTreeView(pViewer);
    lViewer->setObjectName(QStringLiteral("lViewer"));
    lViewer->setFrameShape(QFrame::NoFrame);
    // The model is a flat list, so tree decoration and expansion are switched off.
    lViewer->setRootIsDecorated(false);
    lViewer->setItemsExpandable(false);
    lViewer->setUniformRowHeights(true); // a 100,000-row list is laid out without measuring
    lViewer->setAllColumnsShowFocus(true);
    lViewer->setSelectionBehavior(QAbstractItemView::SelectRows);
    lViewer->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lViewer->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lViewer->setIconSize(QSize(16, 16));
    lViewer->setToolTip(
        QStringLiteral("Drag & drop file(s) here and click \"Convert\" to convert them"));
    // The list and its viewport refuse drops themselves, as the line edits do, so drags reach the
    // window; DropTarget then maps a drop position on the viewport back to the list.
    lViewer->setAcceptDrops(false);
    lViewer->viewport()->setAcceptDrops(false);
    lViewer->setModel(FModel);
    QHeaderView* header = lViewer->header();
    header->setStretchLastSection(true);
    // The status column keeps a fixed 30 pixels, the file and result columns start at 370, and the
    // last section stretches to the view's width.
    header->setSectionResizeMode(TpzResultModel::StatusColumn, QHeaderView::Fixed);
    header->setMinimumSectionSize(16);
    header->resizeSection(TpzResultModel::StatusColumn, 30);
    header->resizeSection(TpzResultModel::FileColumn, 370);
    header->resizeSection(TpzResultModel::ResultColumn, 370);
    lViewer->setContextMenuPolicy(Qt::CustomContextMenu);
    // pos comes in viewport coordinates, hence the viewport's mapToGlobal, so the menu opens at
    // the click point.
    connect(lViewer, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pm1->popup(lViewer->viewport()->mapToGlobal(pos)); });
    viewerLayout->addWidget(lViewer);
    root->addWidget(pViewer, 1);

    // The window filters the two fields' events, so that a double-click opens their chooser
    // (eventFilter).
    eSource->installEventFilter(this);
    eTarget->installEventFilter(this);

    // The tab order follows the grid, except that Start and Convert come before View.
    setTabOrder(eSource, bSource);
    setTabOrder(bSource, bSourceFile);
    setTabOrder(bSourceFile, cSubdir);
    setTabOrder(cSubdir, bSearch);
    setTabOrder(bSearch, eTarget);
    setTabOrder(eTarget, bTarget);
    setTabOrder(bTarget, bSearchConvert);
    setTabOrder(bSearchConvert, bCreate);
    setTabOrder(bCreate, bView);
    setTabOrder(bView, lViewer);
}

void TpzFrmMain::BindControls()
{
    // Without a project nothing is bound, and the fields keep their defaults.
    if (pzProject == nullptr) {
        return;
    }
    pzProject->BindControl(eSource);
    pzProject->BindControl(cSubdir);
    pzProject->BindControl(eTarget);
}

// --- window events ----------------------------------------------------------------------------

void TpzFrmMain::showEvent(QShowEvent* event)
{
    TpzFrmBase::showEvent(event);
    // showEvent comes each time the window is shown; FShown limits the automatic run to the first
    // time.
    if (!FShown) {
        FShown = true;
        // From the event loop, so that the window is drawn before an automatic run starts.
        QTimer::singleShot(0, this, [this] { Guarded([this] { AutoRun(); }); });
    }
}

void TpzFrmMain::closeEvent(QCloseEvent* event)
{
    // Workers are stopped before the close is accepted; since the close is always accepted, a
    // running conversion never keeps the window open.
    Shutdown();
    event->accept();
}

void TpzFrmMain::Shutdown()
{
    // FClosing keeps AfterRun from saving a log, closing or scheduling another repetition during
    // shutdown, and the timer is stopped so a pending repetition cannot fire.
    FClosing = true;
    FDaemonTimer.stop();
    if (FConvertor) {
        // Every worker ends after the item in hand, so no target is left half written; their
        // end notices run inside WaitForChain, which never waits for a worker that waits for
        // this thread.
        if (FRunBatch != nullptr) {
            FRunBatch->Terminate();
        }
        FConvertor->Stop();
        FConvertor->WaitForChain();
        // After WaitForChain no worker is left, so freeing the convertor here cannot pull it from
        // under one.
        FConvertor.reset();
    }
    // No worker is left after the wait, so the run count is cleared.
    FRunning = 0;
    if (FBatch) {
        // A batch may still be listing; it is terminated and waited for before it and the retired
        // batches are freed.
        FBatch->Terminate();
        FBatch->WaitFor();
    }
    FRetired.clear();
}

bool TpzFrmMain::eventFilter(QObject* watched, QEvent* event)
{
    // A double-click on a field opens a chooser instead of the edit's own word selection: Files
    // for the source and Folder for the target. Returning true keeps the event from the line edit.
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == eSource) {
            Guarded([this] { bSourceFileClick(); });
            return true;
        }
        if (watched == eTarget) {
            Guarded([this] { bTargetClick(); });
            return true;
        }
    }
    return TpzFrmBase::eventFilter(watched, event);
}

// --- title, fields, choosers ------------------------------------------------------------------

void TpzFrmMain::UpdateTitle()
{
    const QString title = pzProject != nullptr ? pzProject->Title() : QString();
    const QString file = pzProject != nullptr ? pzProject->ProjectFile() : QString();
    // For example, a project titled T with no project file gives the caption "T - None".
    setWindowTitle(title + QStringLiteral(" - ") +
                   (file.isEmpty() ? QStringLiteral("None") : file));
}

void TpzFrmMain::SuggestTarget(const QString& folder)
{
    // Only an empty target is filled, so a target that was typed or loaded is never replaced by a
    // source folder.
    if (eTarget->text().isEmpty()) {
        eTarget->setText(folder);
    }
}

void TpzFrmMain::FocusField(QWidget* field)
{
    field->setFocus(Qt::OtherFocusReason);
}

void TpzFrmMain::bSourceClick()
{
    const QString start = platform::ExtractFilePath(eSource->text());
    const QString folder = platform::IncludeTrailingPathDelimiter(TpzChooser::SelectFolder(start));
    const QString mask = pzProject != nullptr ? pzProject->SourceMask() : QStringLiteral("*.xls?");
    eSource->setText(folder + mask);
    SuggestTarget(folder);
}

void TpzFrmMain::bSourceFileClick()
{
    // The current source text goes into the chooser and comes back through the same variable; if
    // the chooser returns false, the field and the list stay as they were.
    QString chosen = eSource->text();
    const QString filter = pzProject != nullptr ? pzProject->SourceFilter() : QString();
    if (!TpzChooser::SelectFiles(filter, chosen, true)) {
        return;
    }
    // The chooser returns names separated by newlines. A single name is shown in the source field,
    // while several leave the field as it was. Either way the list becomes a new batch holding
    // exactly the chosen names, with empty pieces skipped.
    chosen = chosen.trimmed();
    if (!chosen.contains(u'\n')) {
        eSource->setText(chosen);
    }
    NewBatch();
    for (const QString& piece : chosen.split(u'\n')) {
        const QString name = piece.trimmed();
        if (!name.isEmpty()) {
            AddByHand(name);
        }
    }
}

void TpzFrmMain::bTargetClick()
{
    // The folder chooser starts from the current target, and its result gets a trailing delimiter.
    eTarget->setText(
        platform::IncludeTrailingPathDelimiter(TpzChooser::SelectFolder(eTarget->text())));
}

// --- the list ---------------------------------------------------------------------------------

void TpzFrmMain::NewBatch()
{
    // The old batch is retired rather than freed, since workers of a run may still hold it. The
    // model is reset to the new batch before any item can be listed, and PostListed and PostDone
    // carry the batch pointer with each item.
    RetireBatch();
    FBatch = std::make_unique<TpzBatch>();
    FModel->Reset(FBatch.get());
    FBatch->OnAddNode = [this](TpzBatch* batch, TpzNode* item) { ItemListed(batch, item); };
}

void TpzFrmMain::RetireBatch()
{
    if (FBatch) {
        // The batch is moved, not destroyed; FreeRetired then frees all retired batches at once if
        // no run is going on, or leaves them for the deferred call that OnFinish schedules.
        FRetired.push_back(std::move(FBatch));
    }
    FreeRetired();
}

void TpzFrmMain::FreeRetired()
{
    // A batch is freed only when no worker can reach it: no run is going on, and the last
    // worker's end notice (which reports that end on the batch right after OnFinish) is over.
    if (FRunning > 0 || FInFinish) {
        return;
    }
    // The convertor is freed together with the batches, since its workers referred to one of them.
    FConvertor.reset();
    FRetired.clear();
}

void TpzFrmMain::AddByHand(const QString& path)
{
    // Chosen or dropped names may arrive before any batch exists.
    if (!FBatch) {
        NewBatch();
    }
    // A web address has no folder that could take the converted file.
    if (!platform::IsWebAddress(path)) {
        SuggestTarget(platform::ExtractFilePath(path));
    }
    FBatch->AddFile(path);
}

void TpzFrmMain::ItemListed(TpzBatch* batch, TpzNode* item)
{
    // On the thread that listed the item; its name and index never change.
    FModel->PostListed(batch, item->Index, item->FileName);
}

void TpzFrmMain::ItemDone(TpzBatch* batch, TpzNode* item)
{
    // On the worker that processed the item, which alone writes it. A notice (formulas that
    // could not be calculated) travels beside the result: the list shows the result, its
    // tooltip both, and the exported list a line of its own.
    FModel->PostDone(batch, item->Index, item->Status, item->FileName, item->ResultText,
                     item->Notice);
}

void TpzFrmMain::aViewExecute()
{
    // With no target there is nothing to open, so focus moves to the field that needs filling.
    if (eTarget->text().isEmpty()) {
        FocusField(eTarget);
        return;
    }
    platform::ShellOpen(eTarget->text());
}

void TpzFrmMain::pm1Popup()
{
    // Viewing or opening a source needs a selected row; View Output and Export stay enabled either
    // way.
    const bool selected = lViewer->selectionModel()->hasSelection();
    OpenSource1->setEnabled(selected);
    ViewSource1->setEnabled(selected);
}

void TpzFrmMain::ViewSource1Click()
{
    OpenSelected(true);
}

void TpzFrmMain::OpenSource1Click()
{
    OpenSelected(false);
}

void TpzFrmMain::OpenSelected(bool folderOnly)
{
    // Publish runs first, so the model's rows and Count are current before the selection is read.
    FModel->Publish();
    const QModelIndexList rows = lViewer->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        return;
    }
    // The lowest selected row is opened, whatever order selectedRows lists them in: rows 7, 2 and
    // 5 open row 2, and only that one file.
    int first = rows.first().row();
    for (const QModelIndex& index : rows) {
        first = std::min(first, index.row());
    }
    // A selected row beyond the model's Count is ignored.
    if (first >= FModel->Count()) {
        return;
    }
    QString path = FModel->At(first).FileName;
    // View Source opens the folder holding the source file, and Open Source opens the file itself.
    if (folderOnly) {
        path = platform::ExtractFilePath(path);
    }
    platform::ShellOpen(path);
}

// --- drag and drop ----------------------------------------------------------------------------

QWidget* TpzFrmMain::DropTarget(const QPoint& pos) const
{
    // childAt gives the deepest child under the point, which for the list is its viewport, hence
    // the second test.
    QWidget* w = childAt(pos);
    if (w == eSource || w == eTarget || w == lViewer) {
        return w;
    }
    if (w == lViewer->viewport()) {
        return lViewer;
    }
    return nullptr; // buttons, labels, panels, the check box, the toolbar
}

void TpzFrmMain::dragEnterEvent(QDragEnterEvent* event)
{
    // Any drag carrying URLs is accepted on entry, so that dragMoveEvent is asked at each
    // position; DropTarget decides there.
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void TpzFrmMain::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls() && DropTarget(event->position().toPoint()) != nullptr) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TpzFrmMain::dropEvent(QDropEvent* event)
{
    QWidget* control = DropTarget(event->position().toPoint());
    QStringList names;
    // Local files become native paths, and other valid URLs, such as web addresses, are kept as
    // text for AddByHand; invalid URLs are dropped.
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            names.append(url.toLocalFile());
        } else if (url.isValid()) {
            names.append(url.toString());
        }
    }
    // A drop outside the three targets, or one with no usable name, is refused.
    if (control == nullptr || names.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    Guarded([&] { DropFiles(control, names); });
}

void TpzFrmMain::DropFiles(QWidget* control, const QStringList& names)
{
    // A single project file opens that project instead of being listed, whichever target it was
    // dropped on.
    if (names.size() == 1 && pzProject != nullptr && pzProject->IsProjectFile(names.first())) {
        pzProject->SetProjectFile(names.first());
        pzProject->Open();
        UpdateTitle();
        return;
    }
    // On a field only the first name is used; dropping three files on Target sets the first of
    // them. Its folder is suggested as the target, which has an effect only when the drop was on
    // Source and the target is empty.
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(names.first());
        SuggestTarget(platform::ExtractFilePath(names.first()));
        return;
    }
    // A drop on the list replaces the list with a new batch of all dropped names.
    NewBatch();
    for (const QString& name : names) {
        AddByHand(name);
    }
}

// --- runs -------------------------------------------------------------------------------------

QString TpzFrmMain::CleanTarget(const QString& target)
{
    QString text = target;
    auto needsCut = [](const QString& t) {
        if (t.contains(u'?') || t.contains(u'*')) {
            return true;
        }
        // The trailing delimiter is removed, so that a folder written with one is tested as the
        // folder itself.
        const QFileInfo info(platform::ExcludeTrailingPathDelimiter(t));
        return info.exists() && !info.isDir();
    };
    // An empty text ends the loop; aConvertExecute treats an empty result as no target.
    while (!text.isEmpty() && needsCut(text)) {
        const QString cut = platform::ExtractFilePath(platform::ExcludeTrailingPathDelimiter(text));
        if (cut == text) {
            break; // nothing left to drop ("/" naming a file cannot happen; guard anyway)
        }
        text = cut;
    }
    return text;
}

// Sets the idle state: the run actions are enabled, the run buttons go back to Convert and Start,
// and Pause and Stop are off. It runs at construction and when the last worker finishes.
void TpzFrmMain::SetIdle()
{
    aConvert->setEnabled(true);
    bCreate->SetAction(aConvert);
    aSearchConvert->setEnabled(true);
    bSearchConvert->SetAction(aSearchConvert);
    aSearch->setEnabled(true);
    aPause->setEnabled(false);
    aStop->setEnabled(false);
}

bool TpzFrmMain::Search()
{
    const QString source = eSource->text();
    // An empty source ends the attempt like a finished run, so in auto-run mode AfterRun may still
    // save the log, close or reschedule.
    if (source.isEmpty()) {
        FocusField(eSource);
        AfterRun();
        return false;
    }
    // Every search starts a new batch, retiring the old list.
    NewBatch();
    // A source beginning with "http" is taken as one web address and listed directly, without a
    // search.
    if (source.startsWith(QStringLiteral("http"))) {
        AddByHand(source); // a web address names one workbook
        return true;
    }
    const TpzSearchOptions options =
        pzProject != nullptr ? pzProject->SearchOptions() : TpzSearchOptions{};
    // The pattern goes to the batch's search together with the target and the subfolder box;
    // without a project, default options are used.
    FBatch->Search(source, eTarget->text(), cSubdir->isChecked(), options);
    return true;
}

void TpzFrmMain::aSearchExecute()
{
    // A search is refused while workers run.
    if (FRunning > 0) {
        return;
    }
    Guarded([this] { Search(); });
}

void TpzFrmMain::aSearchConvertExecute()
{
    if (FRunning > 0) {
        return;
    }
    // Convert follows only when Search had a source. A failing Search throws, and Guarded reports
    // the error, so no conversion starts.
    Guarded([this] {
        if (Search()) {
            aConvertExecute();
        }
    });
}

void TpzFrmMain::aConvertExecute()
{
    if (FRunning > 0) {
        return; // a repetition or a second click while a run goes on
    }
    // An empty target ends the attempt like a finished run, so in auto-run mode AfterRun still
    // saves the log and closes or reschedules.
    if (eTarget->text().isEmpty()) {
        FocusField(eTarget);
        Guarded([this] { AfterRun(); });
        return;
    }
    QString target = CleanTarget(eTarget->text());
    // The field is rewritten only when cutting changed the text.
    if (target != eTarget->text()) {
        eTarget->setText(target);
    }
    if (target.isEmpty()) {
        // A bare pattern leaves no folder: treated like an empty target.
        FocusField(eTarget);
        Guarded([this] { AfterRun(); });
        return;
    }
    try {
        platform::ForceDirectories(TpzBatch::NormalizePath(target));
    } catch (...) {
        // The workers report a folder they cannot write to, item by item.
    }
    // The workers get a folder path with a trailing delimiter, so d/out becomes d/out/ both in the
    // target and in the field.
    if (!target.endsWith(platform::PathDelimiter)) {
        target += platform::PathDelimiter;
        eTarget->setText(target);
    }
    if (pzProject != nullptr) {
        pzProject->Store(false);
    }
    // A new list is made only when there is no batch or Exhausted() reports true. Otherwise the
    // current list, for example files chosen or dropped by hand, is converted as it stands,
    // without a search.
    if (!FBatch || FBatch->Exhausted()) {
        bool listed = false;
        try {
            listed = Search();
        } catch (const std::exception& error) {
            // AfterRun runs before the error is reported, so that auto-run mode still saves the
            // log and closes or reschedules; no run starts.
            Guarded([this] { AfterRun(); });
            TpzApplication::ReportError(error);
            return;
        }
        if (!listed) {
            return; // Search has run AfterRun
        }
    }
    aConvert->setEnabled(false);
    aSearchConvert->setEnabled(false);
    aSearch->setEnabled(false);
    // FRunBatch keeps hold of the batch being converted, because FBatch can be replaced by a new
    // list while workers still use this one.
    FRunBatch = FBatch.get();
    FConvertor = TpzConvertor::CreateWorkers(
        FRunBatch, target, [this](TpzBatch* batch, TpzNode* item) { ItemDone(batch, item); });
    // For example, four workers set FRunning to 4: OnFinish returns early three times, and the
    // fourth call ends the run. When Count() is 0 the value is still 1.
    FRunning = std::max(1, FConvertor->Count());
    RunningWorkers.fetch_add(FRunning);
    QPointer<TpzFrmMain> self(this);
    // The finish callback holds a QPointer, so a notice that arrives after the window is destroyed
    // calls nothing.
    FConvertor->SetOnFinish([self] {
        if (self) {
            self->OnFinish();
        }
    });
    // During the run bCreate shows Pause and bSearchConvert shows Stop; SetIdle swaps them back.
    aStop->setEnabled(true);
    bCreate->SetAction(aPause);
    aPause->setEnabled(true);
    bSearchConvert->SetAction(aStop);
    FConvertor->Start();
    if (pzInfo != nullptr) {
        // One count is added for each started run.
        pzInfo->AddCount(QStringLiteral("C"), 0, 1);
    }
    // FStopped is cleared for the new run; only aStopExecute sets it.
    FStopped = false;
}

void TpzFrmMain::aPauseExecute()
{
    // Pause stops the workers without terminating the batch and leaves FStopped false, so OnFinish
    // keeps the batch and AfterRun may schedule the next repetition.
    aPause->setEnabled(false);
    aStop->setEnabled(false);
    if (FConvertor) {
        FConvertor->Stop();
    }
}

void TpzFrmMain::aStopExecute()
{
    // FStopped makes OnFinish retire the batch and makes AfterRun skip the next repetition. The
    // batch is terminated before the workers are stopped.
    FStopped = true;
    aPause->setEnabled(false);
    aStop->setEnabled(false);
    if (FRunBatch != nullptr) {
        FRunBatch->Terminate();
    }
    if (FConvertor) {
        FConvertor->Stop();
    }
}

void TpzFrmMain::OnFinish()
{
    // Each worker's end calls this once; only the call that brings FRunning to 0 goes on.
    if (--FRunning > 0) {
        return;
    }
    // The count is reset, so that it cannot stay below 0 after an extra call.
    FRunning = 0;
    // While FInFinish is set, FreeRetired, which RetireBatch reaches below, keeps the convertor
    // and the batches alive as the finishing worker is still inside its notice.
    FInFinish = true;
    SetIdle();
    TpzBatch* batch = FRunBatch;
    // The batch is detached from FRunBatch before reporting, so a Stop during the report does not
    // reach it.
    FRunBatch = nullptr;
    try {
        if (batch != nullptr && pzInfo != nullptr) {
            // The batch's item count, successes and failures are added to pzInfo under their three
            // keys.
            pzInfo->AddCount(QStringLiteral("A"), 0, batch->Count());
            pzInfo->AddCount(QStringLiteral("S"), 0, batch->Successes());
            pzInfo->AddCount(QStringLiteral("F"), 0, batch->Failures());
            if (batch->Failures() > 0) {
                // The notice escapes its query itself, "?" included.
                pzInfo->OpenLink(QString(),
                                 QStringLiteral("err&e=") + TpzMain::CommaText(batch->Messages()),
                                 QString());
            }
        }
    } catch (const std::exception& error) {
        // An error while reporting is shown, and it keeps neither the idle state nor AfterRun from
        // following.
        TpzApplication::ReportError(error);
    }
    // A stopped run retires its batch only when that batch is still the current one; a batch
    // already replaced by a new list is in FRetired already.
    if (FStopped && batch != nullptr && FBatch.get() == batch) {
        RetireBatch(); // the next Convert lists the source again
    }
    FInFinish = false;
    // The ending worker reports its end on the batch right after this returns; the batches
    // left behind are freed once it has.
    QTimer::singleShot(0, this, &TpzFrmMain::FreeRetired);
    if (!FClosing) {
        // AfterRun is skipped while closing, so a run ended by Shutdown does not save, close or
        // reschedule.
        Guarded([this] { AfterRun(); });
    }
}

void TpzFrmMain::AutoRun()
{
    // In auto-run mode a conversion starts on the first show and on each daemon timeout; otherwise
    // the window waits for the user.
    if (pzProject != nullptr && pzProject->IsAutoRun()) {
        aConvertExecute();
    }
}

void TpzFrmMain::AfterRun()
{
    // Only auto-run mode continues after a run; interactive runs end here.
    if (pzProject == nullptr || !pzProject->IsAutoRun() || FClosing) {
        return;
    }
    // After each auto run the list is saved to the project's LogFile option, when it is set. A
    // save error is reported, and the rest still runs.
    const QString logFile = pzProject->GetOption(QStringLiteral("LogFile"));
    if (!logFile.isEmpty()) {
        Guarded([&] { SaveList(logFile); });
    }
    // Daemon is the interval in milliseconds handed to QTimer::start. Zero or less means a single
    // run and then closing.
    const int daemon = pzProject->Daemon();
    if (daemon <= 0) {
        // The close is queued, so it happens after the current handler, such as OnFinish, has
        // returned.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    // A stopped run ends the daemon repetitions, but the window stays open.
    if (!FStopped) {
        // The next repetition comes from the event loop: the window stays responsive while it
        // waits, and repetitions that find nothing to do never nest.
        FDaemonTimer.start(daemon);
    }
}

void TpzFrmMain::SaveList(const QString& fileName)
{
    // Over the history or the usage store the list would be written over again at the end.
    if (const QString own = TpzProcess::OwnFileAsLog(fileName); !own.isEmpty()) {
        // When OwnFileAsLog names the file as one of the process's own stores, its message is
        // thrown and nothing is written.
        throw Exception(own);
    }
    // Rows still pending are published first, so that they appear in the export.
    FModel->Publish();
    platform::WriteTextFile(fileName, FModel->ExportLines());
}

void TpzFrmMain::ExportList1Click()
{
    QString fileName;
    // If the save chooser returns false, nothing is written.
    if (TpzChooser::SelectSaveFile(QStringLiteral("Log File|*.log"), QStringLiteral(".log"),
                                   fileName)) {
        Guarded([&] { SaveList(fileName); });
    }
}

// --- project and product commands -------------------------------------------------------------

namespace {

// The commands exist only when the window was made with the process objects.
template <class Commands> void Forward(Commands* commands, void (Commands::*handler)())
{
    if (commands != nullptr) {
        (commands->*handler)();
    }
}

} // namespace

void TpzFrmMain::aOpenExecute()
{
    // The project commands handle open, new, config, save and save as; without them these actions
    // do nothing.
    Forward(FProjectCommands, &TpzProjectCommands::aOpenExecute);
}

void TpzFrmMain::aNewExecute()
{
    Forward(FProjectCommands, &TpzProjectCommands::aNewExecute);
}

void TpzFrmMain::aConfigExecute()
{
    Forward(FProjectCommands, &TpzProjectCommands::aConfigExecute);
}

void TpzFrmMain::aSaveExecute()
{
    Forward(FProjectCommands, &TpzProjectCommands::aSaveExecute);
}

void TpzFrmMain::aSaveAsExecute()
{
    Forward(FProjectCommands, &TpzProjectCommands::aSaveAsExecute);
}

void TpzFrmMain::pm2Popup()
{
    if (FProjectCommands != nullptr) {
        // The project commands fill pm2 each time it opens.
        FProjectCommands->pm2Popup(pm2);
    }
}

void TpzFrmMain::aUpdateExecute()
{
    // The product commands handle update, help, home page, support and about; without them these
    // actions do nothing.
    Forward(FProductCommands, &TpzProductCommands::aUpdateExecute);
}

void TpzFrmMain::aHelpExecute()
{
    Forward(FProductCommands, &TpzProductCommands::aHelpExecute);
}

void TpzFrmMain::aHomePageExecute()
{
    Forward(FProductCommands, &TpzProductCommands::aHomePageExecute);
}

void TpzFrmMain::aSupportsExecute()
{
    Forward(FProductCommands, &TpzProductCommands::aSupportsExecute);
}

void TpzFrmMain::aAboutExecute()
{
    Forward(FProductCommands, &TpzProductCommands::aAboutExecute);
}
