// SPDX-License-Identifier: Apache-2.0
// The picture of a fingerprint image record, for the image pane.
#pragma once

#include <QImage>

#include "fpm/fpm.h"

namespace orv {

// The record as a grey image, top row first (a null image for nullptr or a record the library cannot
// convert).
QImage record_picture(const ImageRecord* record);

}  // namespace orv
