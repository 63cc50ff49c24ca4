// The forms' common base; see TpzFrmBase.h.

#include "ui/TpzFrmBase.h"

#include "ui/TpzImages.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

TpzFrmBase::TpzFrmBase(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowIcon(TpzImages::AppIcon());
    resize(1200, 600);
}

void TpzFrmBase::showEvent(QShowEvent* event)
{
    if (!FCentred) {
        FCentred = true;
        if (const QScreen* screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            // A small screen gets the form smaller rather than cut off.
            resize(size().boundedTo(area.size()));
            QRect frame = geometry();
            frame.moveCenter(area.center());
            move(frame.topLeft());
        }
    }
    QWidget::showEvent(event);
}
