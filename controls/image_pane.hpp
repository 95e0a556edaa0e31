// SPDX-License-Identifier: Apache-2.0
// CImagePane: paints a fingerprint image record, stretched over the pane, or a placeholder picture
// while there is no image.
#pragma once

#include <QWidget>

#include "fpm/fpm.h"

namespace orv {

class CImagePane : public QWidget {
    Q_OBJECT
public:
    explicit CImagePane(QWidget* parent = nullptr);
    // The record to paint (nullptr: the placeholder). The pane does not own it.
    void setImage(const ImageRecord* record);
    const ImageRecord* image() const { return record_; }
    // The picture the pane paints, as a grey image (null for the placeholder or a bad record).
    static QImage toImage(const ImageRecord* record);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ImageRecord* record_ = nullptr;
};

}  // namespace orv
