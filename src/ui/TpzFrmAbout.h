#pragma once

// The about box: the product's title, version and copyright on a borderless, translucent blue
// panel that any click or key closes. It also serves start-up: its first ShowAbout comes before
// the window is shown and only decides whether the main window is to be invisible.

#include <QDialog>

class QLabel;

class TpzFrmAbout : public QDialog {
    Q_OBJECT
public:
    // title and version are shown as they are: an "&" in the title stays an "&".
    TpzFrmAbout(QString title, QString version, QWidget* parent = nullptr);

    // The first call (start-up) shows nothing; when pureConsole is true it makes mainWindow
    // fully transparent, so that a run meant to have no window shows none. Every later call
    // shows the box modally.
    void ShowAbout(QWidget* mainWindow, bool pureConsole);
    int ShowCount() const { return FShowCount; }

    QLabel* img;
    QLabel* lblProduct;
    QLabel* lblVersion;
    QLabel* lblCopright;

    static constexpr int Opacity = 200; // of 255

protected:
    void showEvent(QShowEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormShow();
    void CloseIfShown();

    QString FTitle;
    QString FVersion;
    // 0 before the start-up call, 1 after it; each About command adds one when the box shows
    // and one when it has closed. Only a box shown by the About command (above 1) closes.
    int FShowCount = 0;
};
