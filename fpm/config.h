// Configuration blocks shared by the parameter, GPIO, I/O and Wiegand services. Private to the library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fpm {

// Applies one checked block of the given type to the connected module.
int applyConfigurationBlock(uint32_t type, const uint8_t* data, uint32_t length);

}  // namespace fpm
