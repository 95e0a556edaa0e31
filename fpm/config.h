// Configuration blocks shared by the parameter, GPIO, I/O and Wiegand services. Private to the library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fpm {

// Sum of the bytes, each taken unsigned, as a 32-bit total.
uint32_t blockChecksum(const uint8_t* data, size_t n);
// Applies one checked block of the given type to the connected module.
int applyConfigurationBlock(uint32_t type, const uint8_t* data, uint32_t length);

}  // namespace fpm
