#pragma once

// A push button that shows an action, as the window's command buttons do: caption, hint,
// enabled and visible state follow the action, a click triggers it, and the action can be
// swapped during a run (the Convert button shows Pause, the hidden Start button shows Stop).

#include <QMetaObject>
#include <QPointer>
#include <QPushButton>

class QAction;

class TpzActionButton : public QPushButton {
    Q_OBJECT
public:
    explicit TpzActionButton(QWidget* parent = nullptr);

    void SetAction(QAction* action);
    QAction* Action() const { return FAction; }

private:
    void Sync();

    QPointer<QAction> FAction;
    QMetaObject::Connection FChanged;
};
