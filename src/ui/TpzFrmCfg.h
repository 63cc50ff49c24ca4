#pragma once

// The options dialog: every setting of the current project as plain name=value lines, for the
// settings that have no field of their own in the window (and for those that have one).

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class TpzInfo;
class TpzProject;

// Shown modally by the Config command. Each show first copies the bound window controls into
// the settings, then fills the memo with the settings' lines in their order, so edits that were
// cancelled are never seen again. "&Ok" replaces the settings as a whole with the memo's lines,
// unchecked (lines deleted are gone, unknown keys and malformed lines are kept as they stand)
// and fills the bound controls from them; nothing is written to disk, Save does that. "Cancel"
// changes nothing. "Help" opens the user guide and leaves the dialog open.
class TpzFrmCfg : public QDialog {
    Q_OBJECT
public:
    TpzFrmCfg(TpzProject& project, TpzInfo& info, QWidget* parent = nullptr);

    QPlainTextEdit* txtCfg;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void btnOkClick();
    void btnHelpClick();

    TpzProject& FProject;
    TpzInfo& FInfo;
};
