#pragma once

// The product's about box: the general one with Tabulix Converter's picture, a workbook with
// an arrow to the text document it becomes.

#include "ui/TpzFrmAbout.h"

class TpzFrmMorvelAbout : public TpzFrmAbout {
    Q_OBJECT
public:
    TpzFrmMorvelAbout(QString title, QString version, QWidget* parent = nullptr);

    static constexpr int PictureSize = 128;
};
