/*
 * Builds the about box as a fixed 472 x 243 frameless dialog whose labels sit at fixed positions
 * and let clicks through to the dialog. FShowCount ties the calls together: ShowAbout's first call
 * only marks start-up, setting it to 1. Each later call runs exec(), during which showEvent's
 * FormShow fills the title and version while the title label is empty and adds one; exec's return
 * adds another. Mouse releases and keys other than modifiers close the box only while the count is
 * above 1.
 */
#include "ui/TpzFrmAbout.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <utility>

namespace {

// Verdana where the system has it; the usual sans-serif fonts of a Linux desktop otherwise.
QFont AboutFont(int pixelSize, bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("sans-serif")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QLabel* MakeLabel(QWidget* parent, const char* name, QRect geometry, const QFont& font)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setFont(font);
    // Plain text: a title with "<" or "&" is shown, never taken for markup or a shortcut.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(221, 221, 221));
    label->setPalette(palette);
    // Clicks go through to the box, which closes on any of them.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

TpzFrmAbout::TpzFrmAbout(QString title, QString version, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), FTitle(std::move(title)),
      FVersion(std::move(version))
{
    setObjectName(QStringLiteral("pzFrmAbout"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(472, 243);
    // Opacity is given out of 255, and Qt wants 0 to 1: 200 / 255 is about 0.78.
    setWindowOpacity(Opacity / 255.0);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0, 85, 255));
    setPalette(palette);

    img = new QLabel(this);
    img->setObjectName(QStringLiteral("img"));
    img->setGeometry(40, 40, 80, 80);
    img->setAttribute(Qt::WA_TransparentForMouseEvents);

    lblProduct = MakeLabel(this, "lblProduct", QRect(163, 40, 250, 50), AboutFont(21, true));
    lblProduct->setAlignment(Qt::AlignCenter);
    lblProduct->setWordWrap(true);
    lblVersion = MakeLabel(this, "lblVersion", QRect(176, 96, 224, 16), AboutFont(13, true));
    lblVersion->setAlignment(Qt::AlignCenter);
    lblCopright = MakeLabel(this, "lblCopright", QRect(184, 208, 264, 16), AboutFont(13, false));
    lblCopright->setText(QStringLiteral("Copyright © 2019-2026 Tabulix"));
}

void TpzFrmAbout::ShowAbout(QWidget* mainWindow, bool pureConsole)
{
    if (FShowCount == 0) {
        // The start-up call shows no dialog; the main window is only made fully transparent for a
        // pure console run.
        if (pureConsole && mainWindow != nullptr) {
            mainWindow->setWindowOpacity(0.0);
        }
        FShowCount = 1;
        return;
    }
    exec();
    // exec() returns once the box has closed: a first About goes 1 to 2 on show, then 2 to 3 here.
    ++FShowCount;
}

void TpzFrmAbout::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TpzFrmAbout::FormShow()
{
    if (lblProduct->text().isEmpty()) {
        lblProduct->setText(FTitle);
        lblVersion->setText(FVersion);
    }
    ++FShowCount;
}

void TpzFrmAbout::CloseIfShown()
{
    // At 0 or 1 the box was never shown by the About command, so clicks and keys leave it alone.
    if (FShowCount > 1) {
        close();
    }
}

void TpzFrmAbout::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    CloseIfShown();
}

void TpzFrmAbout::keyPressEvent(QKeyEvent* event)
{
    // Every key is accepted here, modifiers included, so none reaches the parent widget.
    event->accept();
    // A modifier alone is the start of something else, such as Alt+Tab to another window.
    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return;
    default:
        CloseIfShown();
    }
}
