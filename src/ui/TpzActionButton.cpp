// A push button bound to a QAction; see TpzActionButton.h.

#include "ui/TpzActionButton.h"

#include <QAction>

// Connects the button's own click, so the action is triggered from here rather than by a separate
// wiring of the action to the button.
TpzActionButton::TpzActionButton(QWidget* parent) : QPushButton(parent)
{
    connect(this, &QPushButton::clicked, this, [this] {
        // FAction is a QPointer, so an action destroyed after SetAction reads as null and the
        // click does nothing; enabled is checked at click time as well.
        if (FAction && FAction->isEnabled()) {
            FAction->trigger();
        }
    });
}

void TpzActionButton::SetAction(QAction* action)
{
    // Drops the old action's changed connection first, so a swapped-out action no longer rewrites
    // this button.
    disconnect(FChanged);
    FAction = action;
    if (action != nullptr) {
        FChanged = connect(action, &QAction::changed, this, &TpzActionButton::Sync);
    }
    Sync();
}

void TpzActionButton::Sync()
{
    if (!FAction) {
        return;
    }
    setText(FAction->text());
    // A hint that only repeats the caption without its "&" marks is cleared: caption "&Pause" with
    // tooltip "Pause" gives no tooltip.
    setToolTip(FAction->toolTip() == FAction->text().remove(u'&') ? QString() : FAction->toolTip());
    setEnabled(FAction->isEnabled());
    setVisible(FAction->isVisible());
}
