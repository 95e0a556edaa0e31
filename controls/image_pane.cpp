// SPDX-License-Identifier: Apache-2.0
#include "controls/image_pane.hpp"

#include <QPainter>
#include <QPainterPath>

namespace orv {

// Paints the held image stretched to the pane inside a one-pixel margin, whatever its proportions,
// or eight nested arcs while the image is null; setting an image requests the repaint.
CImagePane::CImagePane(QWidget* parent) : QWidget(parent) {}

void CImagePane::setImage(const QImage& image) {
    image_ = image;
    update();
}

void CImagePane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect area = rect().adjusted(1, 1, -1, -1);
    if (!image_.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(area, image_);
        return;
    }
    // The placeholder: a few ridges of a fingertip on a light ground.
    p.fillRect(area, QColor(236, 236, 236));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 150, 150), 1.5));
    const QPointF c = area.center() + QPointF(0, area.height() * 0.15);
    for (int i = 1; i <= 8; ++i) {
        const double rx = area.width() * 0.05 * i, ry = area.height() * 0.07 * i;
        // Qt counts arc angles in sixteenths of a degree, so 180 * 16 draws the upper half of the
        // ellipse.
        p.drawArc(QRectF(c.x() - rx, c.y() - ry, 2 * rx, 2 * ry), 0, 180 * 16);
    }
}

}  // namespace orv
