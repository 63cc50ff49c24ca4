#include "ui/TpzFrmMorvelAbout.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

TpzFrmMorvelAbout::TpzFrmMorvelAbout(QString title, QString version, QWidget* parent)
    : TpzFrmAbout(std::move(title), std::move(version), parent)
{
    setObjectName(QStringLiteral("pzFrmMorvelAbout"));
    // Drawn from the SVG at the screen's pixel ratio, so the picture stays sharp on a HiDPI
    // screen; its transparent background lets the blue through.
    const qreal ratio = devicePixelRatioF();
    QPixmap picture(QSize(PictureSize, PictureSize) * ratio);
    picture.fill(Qt::transparent);
    {
        QSvgRenderer svg(QStringLiteral(":/tabulix-about.svg"));
        QPainter painter(&picture);
        svg.render(&painter);
    }
    picture.setDevicePixelRatio(ratio);
    img->setPixmap(picture);
    img->setGeometry(16, 16, PictureSize, PictureSize);
}
