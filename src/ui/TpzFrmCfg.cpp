// The options dialog: the memo of settings lines and its three buttons.

#include "ui/TpzFrmCfg.h"

#include "core/TpzInfo.h"
#include "core/TpzProject.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Centring is QDialog's own: over the window that owns the dialog, on the screen without one.
TpzFrmCfg::TpzFrmCfg(TpzProject& project, TpzInfo& info, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      FProject(project), FInfo(info)
{
    setObjectName(QStringLiteral("pzFrmCfg"));
    setWindowTitle(QStringLiteral("Config"));

    txtCfg = new QPlainTextEdit(this);
    txtCfg->setObjectName(QStringLiteral("txtCfg"));
    txtCfg->setToolTip(QStringLiteral("Please add/delete/modify the options by yourself"));
    // One setting per line: a long path scrolls sideways rather than wrapping into what would
    // look like a second line. A fixed-pitch font keeps the "=" of similar lines aligned.
    txtCfg->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtCfg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtCfg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtCfg->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    txtCfg->setTabChangesFocus(true);

    btnHelp = new QPushButton(QStringLiteral("Help"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnHelp->setToolTip(QStringLiteral("Click here to see the details about the options"));
    btnHelp->setAutoDefault(false);
    btnOk = new QPushButton(QStringLiteral("&Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    for (QPushButton* button : {btnHelp, btnOk, btnCancel}) {
        button->setMinimumSize(72, 25);
    }

    // The memo takes every pixel the buttons leave, so a larger dialog shows longer lines.
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnHelp);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    layout->addWidget(txtCfg, 1);
    layout->addLayout(buttons);
    resize(292, 273);

    connect(btnOk, &QPushButton::clicked, this, &TpzFrmCfg::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, &TpzFrmCfg::btnHelpClick);
}

void TpzFrmCfg::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TpzFrmCfg::FormShow()
{
    FProject.Store(false);
    txtCfg->setPlainText(FProject.SettingsLines().join(u'\n'));
    txtCfg->setFocus();
}

void TpzFrmCfg::btnOkClick()
{
    FProject.SetSettingsText(txtCfg->toPlainText());
    FProject.ApplyToControls();
    accept();
}

void TpzFrmCfg::btnHelpClick()
{
    FInfo.OpenLink(QStringLiteral("h"), QString(), QString());
}
