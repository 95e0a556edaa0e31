// SPDX-License-Identifier: Apache-2.0
#include "controls/image_pane.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdlib>
#include <memory>

namespace orv {

CImagePane::CImagePane(QWidget* parent) : QWidget(parent) {}

void CImagePane::setImage(const ImageRecord* record) {
    record_ = record;
    update();
}

QImage CImagePane::toImage(const ImageRecord* record) {
    if (!record) return {};
    std::unique_ptr<GreyBitmap, void (*)(void*)> bmp(FPM_ConvertToBitmap(record), std::free);
    if (!bmp || bmp->width <= 0 || bmp->height <= 0) return {};
    QImage img(bmp->width, bmp->height, QImage::Format_Grayscale8);
    const std::uint8_t* rows = FPM_BITMAP_ROWS(bmp.get());
    // The bitmap's rows run bottom to top.
    for (int y = 0; y < bmp->height; ++y)
        std::memcpy(img.scanLine(bmp->height - 1 - y), rows + static_cast<std::size_t>(y) * bmp->stride,
                    static_cast<std::size_t>(bmp->width));
    return img;
}

void CImagePane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect area = rect().adjusted(1, 1, -1, -1);
    const QImage img = toImage(record_);
    if (!img.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(area, img);
        return;
    }
    // The placeholder: a few ridges of a fingertip on a light ground.
    p.fillRect(area, QColor(236, 236, 236));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 150, 150), 1.5));
    const QPointF c = area.center() + QPointF(0, area.height() * 0.15);
    for (int i = 1; i <= 8; ++i) {
        const double rx = area.width() * 0.05 * i, ry = area.height() * 0.07 * i;
        p.drawArc(QRectF(c.x() - rx, c.y() - ry, 2 * rx, 2 * ry), 0, 180 * 16);
    }
}

}  // namespace orv
