#pragma once

// The base of the program's windows: a plain top-level form of the standard size (1200 x 600
// at 96 dpi, scaled with the screen), centred on the screen when first shown, with the
// application's icon. Each form builds its own controls and layouts.

#include <QWidget>

class TpzFrmBase : public QWidget {
    Q_OBJECT
public:
    explicit TpzFrmBase(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool FCentred = false;
};
