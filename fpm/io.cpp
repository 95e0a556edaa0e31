// SPDX-License-Identifier: Apache-2.0
// I/O terminals: the functions of the three inputs, the event lists and pulse patterns of the six
// outputs with a process-wide cache of what the host wrote or read, the I/O block of configuration
// files, and the legacy Wiegand settings of older firmware.
#include <array>
#include <vector>

#include "fpm/blocks.h"
#include "fpm/link.h"

namespace fpm {
namespace {

// Turns each I/O call into service commands: the port travels in the flag byte, the values in the
// param and size words. Output event settings are mirrored in g_events, which is filled only after
// the module accepted a write or answered a read, so setting or getting a known pair again needs
// no traffic. The block functions build on the same calls and cache. applyIOBlock checks the whole
// block, then replays it through the public setters, while FPM_MakeIOConfiguration reads the
// inputs from the module but takes the events from the cache alone. An event therefore has to be
// set or read before it can appear in a block.
constexpr uint32_t kLegacyInputOn = 0x22;
constexpr uint32_t kLegacyOutputOn = 0x5A;
// Each input takes two 16-bit values, so three of them fill bytes 0 to 11 and the 32-bit count
// sits at offset 12.
constexpr uint32_t kBlockHead = 16;   // three inputs, then the entry count
constexpr uint32_t kBlockEntry = 12;  // port, event, delay, count, high, low

struct Slot {
    uint8_t output = 0;
    uint8_t event = 0;
    bool inUse = false;
    OutputEventConfig config{};
};

// What the host last wrote to or read from the connected module, in slot order.
std::array<Slot, FPM_IO_EVENT_CACHE_SLOTS> g_events{};

bool sameConfig(const OutputEventConfig& a, const OutputEventConfig& b) {
    return a.delay == b.delay && a.count == b.count && a.high == b.high && a.low == b.low;
}

// The pointer leads into g_events itself, so callers can change or reset the slot through it. Null
// means the pair is not cached.
Slot* findSlot(int output, int event) {
    for (auto& s : g_events)
        if (s.inUse && s.output == output && s.event == event) return &s;
    return nullptr;
}

// A full cache is no error: the entry is simply not kept.
void remember(int output, int event, const OutputEventConfig& config) {
    // Updating in place keeps one slot per output and event, which is why findSlot may stop at its
    // first match.
    if (Slot* s = findSlot(output, event)) {
        s->config = config;
        return;
    }
    // The first free slot is taken, so after a clear a newer event can stand before older ones in
    // slot order.
    for (auto& s : g_events) {
        if (s.inUse) continue;
        s = Slot{static_cast<uint8_t>(output), static_cast<uint8_t>(event), true, config};
        return;
    }
}

// Port numbers and event codes travel as one byte.
bool fitsByte(int v) { return v >= 0 && v <= 0xFF; }

// The OW and OR packing: param = event | count << 8 | delay << 16, size = high | low << 16.
uint32_t packedParam(int event, const OutputEventConfig& c) {
    return static_cast<uint32_t>(event) | static_cast<uint32_t>(c.count) << 8 | static_cast<uint32_t>(c.delay) << 16;
}
uint32_t packedSize(const OutputEventConfig& c) {
    return static_cast<uint32_t>(c.high) | static_cast<uint32_t>(c.low) << 16;
}
OutputEventConfig unpacked(uint32_t param, uint32_t size) {
    return {static_cast<uint16_t>(param >> 16), static_cast<uint16_t>((param >> 8) & 0xFF), static_cast<uint16_t>(size),
            static_cast<uint16_t>(size >> 16)};
}

// Both words are taken by value because serviceCommand writes the module's answer back through the
// pointers; here that answer ends in the local copies.
int writeOutputConfig(int output, uint32_t param, uint32_t size) {
    return serviceCommand(FPM_CMD_WRITE_OUTPUT_CONFIGURATION, &param, &size, output);
}

struct StoredEvent {
    int port;
    int event;
    OutputEventConfig config;
};

// Reads 12 bytes without a bounds check; checkIOBlock must have matched the entry count against
// the length first.
StoredEvent storedEvent(const uint8_t* e) {
    return {getLE16(e), getLE16(e + 2), {getLE16(e + 4), getLE16(e + 6), getLE16(e + 8), getLE16(e + 10)}};
}

}  // namespace

int checkIOBlock(const uint8_t* data, uint32_t length) {
    if (data == nullptr || length < kBlockHead) return FPM_ERR_FILE_FORMAT;
    const uint32_t n = getLE32(data + 12);
    if (n > FPM_IO_EVENT_CACHE_SLOTS || kBlockHead + kBlockEntry * n > length) return FPM_ERR_FILE_FORMAT;
    for (uint32_t k = 0; k < n; ++k) {
        const StoredEvent e = storedEvent(data + kBlockHead + kBlockEntry * k);
        // A port the terminal does not have would be refused by the module only after the inputs were set
        // and the outputs cleared.
        if (e.port >= FPM_IO_OUTPUT_COUNT || !fitsByte(e.event) || e.config.count > 0xFF) return FPM_ERR_INVALID_PARAM;
    }
    return FPM_OK;
}

int applyIOBlock(const uint8_t* data, uint32_t length) {
    // Checking everything up front means a malformed block is refused before the module or the
    // cache is changed.
    int rc = checkIOBlock(data, length);
    if (rc != FPM_OK) return rc;
    // With the cache emptied, no entry is skipped as already set because of an older match, and
    // there is a slot for each entry of the block.
    FPM_InitIO();
    // Input i starts at byte 4 * i, so input 2 has its function at 8 and its duration at 10. A
    // failure from here on returns at once and leaves the earlier steps in force.
    for (int i = 0; i < FPM_IO_INPUT_COUNT; ++i) {
        rc = FPM_SetInputFunction(i, getLE16(data + 4 * i), getLE16(data + 4 * i + 2));
        if (rc != FPM_OK) return rc;
    }
    // Clearing comes before the entries are written, so events that the block does not list do not
    // survive on these outputs.
    for (int o = 0; o < FPM_IO_OUTPUT_COUNT; ++o) {
        rc = FPM_ClearAllOutputEvent(o);
        if (rc != FPM_OK) return rc;
    }
    const uint32_t n = getLE32(data + 12);
    for (uint32_t k = 0; k < n; ++k) {
        const StoredEvent e = storedEvent(data + kBlockHead + kBlockEntry * k);
        rc = FPM_SetOutputEvent(e.port, e.event, e.config);
        if (rc != FPM_OK) return rc;
    }
    return FPM_OK;
}

}  // namespace fpm

using namespace fpm;

extern "C" {

// Forgets the host's copy only; nothing is sent to the module.
FPM_API void FPM_InitIO(void) { g_events.fill(Slot{}); }

FPM_API int FPM_SetInputFunction(int input, uint32_t function, uint32_t duration) {
    // The I/O block keeps 16 bits of each: a wider value could be set but never saved.
    if (!fitsByte(input) || function > 0xFFFF || duration > 0xFFFF) return FPM_ERR_INVALID_PARAM;
    return serviceCommand(FPM_CMD_WRITE_INPUT_CONFIGURATION, &function, &duration, input);
}

FPM_API int FPM_GetInputFunction(int input, uint32_t* function, uint32_t* duration) {
    if (!fitsByte(input) || function == nullptr || duration == nullptr) return FPM_ERR_INVALID_PARAM;
    uint32_t param = 0, size = 0;
    int rc = serviceCommand(FPM_CMD_READ_INPUT_CONFIGURATION, &param, &size, input);
    if (rc != FPM_OK) return rc;
    *function = param;
    *duration = size;
    return FPM_OK;
}

FPM_API int FPM_GetInputStatus(int input, uint32_t option, uint32_t* status) {
    if (!fitsByte(input) || status == nullptr) return FPM_ERR_INVALID_PARAM;
    // The option goes out in the same word that brings the status back.
    uint32_t param = option, size = 0;
    int rc = serviceCommand(FPM_CMD_GET_INPUT_STATUS, &param, &size, input);
    if (rc == FPM_OK) *status = param;
    return rc;
}

FPM_API int FPM_SetOutputStatus(int output, uint32_t status) {
    if (!fitsByte(output)) return FPM_ERR_INVALID_PARAM;
    uint32_t param = status, size = 0;
    return serviceCommand(FPM_CMD_SET_OUTPUT_STATE, &param, &size, output);
}

FPM_API int FPM_GetOutputEventList(int output, int* events, int* count) {
    if (!fitsByte(output) || events == nullptr || count == nullptr) return FPM_ERR_INVALID_PARAM;
    uint32_t param = 0, size = 0;
    // The answer's size word is the number of codes, which then follow as raw data, one byte each.
    int rc = serviceCommand(FPM_CMD_READ_OUTPUT_EVENT_LIST, &param, &size, output);
    if (rc != FPM_OK) return rc;
    // The caller's array holds FPM_MAX_OUTPUT_EVENTS codes; a longer list is refused unread.
    if (size > FPM_MAX_OUTPUT_EVENTS) return FPM_ERR_DATA_ERROR;
    // The count is handed over before the codes arrive, so it is already set if the raw read below
    // fails.
    const int n = static_cast<int>(size);
    *count = n;
    if (n == 0) return FPM_OK;
    uint8_t codes[FPM_MAX_OUTPUT_EVENTS];
    rc = FPM_ReceiveRawData(codes, n, transferTimeout(n), 1);
    if (rc != FPM_OK) return rc;
    for (int i = 0; i < n; ++i) events[i] = codes[i];
    return FPM_OK;
}

FPM_API int FPM_ClearAllOutputEvent(int output) {
    if (!fitsByte(output)) return FPM_ERR_INVALID_PARAM;
    int rc = writeOutputConfig(output, 0, 0);
    if (rc != FPM_OK) return rc;
    // The slots go only after the module accepted the clear; on failure the cache stays as it was.
    for (auto& s : g_events)
        if (s.inUse && s.output == output) s = Slot{};
    return FPM_OK;
}

FPM_API int FPM_ClearOutputEvent(int output, int event) {
    if (!fitsByte(output) || !fitsByte(event)) return FPM_ERR_INVALID_PARAM;
    int rc = writeOutputConfig(output, static_cast<uint32_t>(event), 0);
    if (rc != FPM_OK) return rc;
    // If the slot stayed, setting the same configuration again would match it and never reach the
    // module.
    if (Slot* s = findSlot(output, event)) *s = Slot{};
    return FPM_OK;
}

FPM_API int FPM_SetOutputEvent(int output, int event, OutputEventConfig config) {
    if (!fitsByte(output) || !fitsByte(event) || config.count > 0xFF) return FPM_ERR_INVALID_PARAM;
    // An identical cached setting counts as done, without a command. A difference in any of the
    // four fields sends the write.
    if (const Slot* s = findSlot(output, event); s != nullptr && sameConfig(s->config, config)) return FPM_OK;
    int rc = writeOutputConfig(output, packedParam(event, config), packedSize(config));
    if (rc != FPM_OK) return rc;
    remember(output, event, config);
    return FPM_OK;
}

FPM_API int FPM_GetOutputEvent(int output, int event, OutputEventConfig* config) {
    if (!fitsByte(output) || !fitsByte(event) || config == nullptr) return FPM_ERR_INVALID_PARAM;
    // A cached pair is answered without asking the module, so a change made there by other means
    // does not show until the slot is cleared.
    if (const Slot* s = findSlot(output, event)) {
        *config = s->config;
        return FPM_OK;
    }
    uint32_t param = static_cast<uint32_t>(event), size = 0;
    int rc = serviceCommand(FPM_CMD_READ_OUTPUT_CONFIGURATION, &param, &size, output);
    if (rc != FPM_OK) return rc;
    *config = unpacked(param, size);
    remember(output, event, *config);
    return FPM_OK;
}

FPM_API int FPM_SetLegacyWiegandConfig(int enableInput, int enableOutput, uint32_t fcBits, uint32_t fcCode) {
    if (fcBits > 0xFFFF) return FPM_ERR_INVALID_PARAM;
    // With 8 facility bits and the input enabled, param is 0x00080022. The limit above keeps
    // fcBits within the upper half.
    uint32_t param = fcBits << 16 | (enableInput ? kLegacyInputOn : 0), size = fcCode;
    int rc = serviceCommand(FPM_CMD_WRITE_WIEGAND_CONFIGURATION, &param, &size, 0);
    if (rc != FPM_OK) return rc;
    // Both words are loaded again because the first answer has overwritten them. Flag 1 addresses
    // the output side, flag 0 the input side.
    param = fcBits << 16 | (enableOutput ? kLegacyOutputOn : 0);
    size = fcCode;
    return serviceCommand(FPM_CMD_WRITE_WIEGAND_CONFIGURATION, &param, &size, 1);
}

FPM_API int FPM_GetLegacyWiegandConfig(int* enableInput, int* enableOutput, uint32_t* fcBits, uint32_t* fcCode) {
    if (enableInput == nullptr || enableOutput == nullptr || fcBits == nullptr || fcCode == nullptr)
        return FPM_ERR_INVALID_PARAM;
    uint32_t param = 0, size = 0;
    // The facility values are taken from this input-side answer; the second read supplies only the
    // output switch.
    int rc = serviceCommand(FPM_CMD_READ_WIEGAND_CONFIGURATION, &param, &size, 0);
    if (rc != FPM_OK) return rc;
    *enableInput = (param & 0xFF) == kLegacyInputOn ? 1 : 0;
    *fcBits = param >> 16;
    *fcCode = size;
    param = size = 0;
    rc = serviceCommand(FPM_CMD_READ_WIEGAND_CONFIGURATION, &param, &size, 1);
    if (rc != FPM_OK) return rc;
    *enableOutput = (param & 0xFF) == kLegacyOutputOn ? 1 : 0;
    return FPM_OK;
}

FPM_API int FPM_MakeIOConfiguration(ConfigBlockHeader* header, uint8_t* block) {
    if (header == nullptr || block == nullptr) return FPM_ERR_INVALID_PARAM;
    header->type = FPM_CFG_IO;
    header->length = 0;
    header->checksum = 0;
    // Until the end, length and entry count stay 0, so a failed input read does not leave a header
    // that announces data.
    putLE32(block + 12, 0);
    for (int i = 0; i < FPM_IO_INPUT_COUNT; ++i) {
        uint32_t function = 0, duration = 0;
        int rc = FPM_GetInputFunction(i, &function, &duration);
        if (rc != FPM_OK) return rc;
        // The block keeps 16 bits of each; a module value beyond them cannot be stored.
        if (function > 0xFFFF || duration > 0xFFFF) return FPM_ERR_DATA_ERROR;
        putLE16(block + 4 * i, static_cast<uint16_t>(function));
        putLE16(block + 4 * i + 2, static_cast<uint16_t>(duration));
    }
    uint32_t n = 0;
    for (const auto& s : g_events) {
        if (!s.inUse) continue;
        // n counts used slots only, so entries lie without gaps. The caller's block needs room for
        // 16 bytes plus 12 for each cache slot.
        uint8_t* e = block + kBlockHead + kBlockEntry * n;
        putLE16(e, s.output);
        putLE16(e + 2, s.event);
        putLE16(e + 4, s.config.delay);
        putLE16(e + 6, s.config.count);
        putLE16(e + 8, s.config.high);
        putLE16(e + 10, s.config.low);
        ++n;
    }
    putLE32(block + 12, n);
    header->length = kBlockHead + kBlockEntry * n;
    // The sum covers the entry count too, so it must be taken after the count is written.
    header->checksum = byteSum(block, header->length);
    return FPM_OK;
}

}  // extern "C"
