// SPDX-License-Identifier: Apache-2.0
// CImagePane: paints a picture stretched over the pane, or a placeholder picture (a few ridges of a
// fingertip) while it has none.
#pragma once

#include <QImage>
#include <QWidget>

namespace orv {

class CImagePane : public QWidget {
    Q_OBJECT
public:
    explicit CImagePane(QWidget* parent = nullptr);
    // The picture to paint (a null image: the placeholder).
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

}  // namespace orv
