/* SPDX-License-Identifier: Apache-2.0 */
// Ready-made command handlers for tests: they give the frame's waits (finger, raw blocks, data
// packets) a command to run on before the real commands that use them exist. Install them on any
// command code with Simulator::set_handler, the control command "handler", or fpm-sim --handler.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sim/module.h"

namespace fpmsim::aids {

// Waits for a finger; then 0x62 (when parameter 0x75 is on) and 0x61 with the finger's ID in param,
// or 0xB0 for a fake finger. Time-out 0x6C and cancel 0x81 come from the frame.
Handler finger_scan();

// Request size = total bytes. Answers 0x61, receives that many bytes as data packets, keeps them
// (ModuleState::last_data) and answers 0x61 with the byte count in param and their 32-bit sum in size.
Handler data_sink();

// Request size = chunk size (0: 4096). Answers 0x61 with the total in size, then sends `data` as
// data packets of that size.
Handler data_source(Bytes data);

// Request size = block length. Receives the raw block, keeps it and answers 0x61 with the count in
// param and the 32-bit sum in size; 0x82 for a wrong end byte, 0x6C when the host stops early.
Handler raw_sink();

// Answers 0x61 with the length in size, then sends `data` as a raw block.
Handler raw_source(Bytes data);

// Answers every request with the given result byte, param and size (a module that refuses a command
// in its own way, for example 0x75 to a reset).
Handler answer_with(std::uint8_t result, std::uint32_t param = 0, std::uint32_t size = 0);

// n bytes of a fixed pattern (byte i = 7i + 1, low 8 bits), for source handlers.
Bytes pattern(std::size_t n);

// "1,2,3" -> {1, 2, 3}.
bool parse_finger_list(const std::string& text, std::vector<std::uint32_t>& out);

}  // namespace fpmsim::aids
