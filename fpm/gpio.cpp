// SPDX-License-Identifier: Apache-2.0
// GPIO lines: each line's mode and its 8-byte settings entries (input, output event, buzzer, Wiegand),
// and the GPIO block of configuration files. The library keeps no GPIO state.
#include <cstring>
#include <vector>

#include "fpm/blocks.h"
#include "fpm/link.h"

namespace fpm {
namespace {

// Configures the module's GPIO lines over the service link and converts their settings to and from
// the GPIO block of a configuration file. The list and single-entry setters share one packing
// routine, which sends mode, line and entries as a single write request. Reading takes two steps:
// a command reply gives the mode and entry count, then a raw block brings the entries.
// FPM_MakeGPIOConfiguration builds a block from such reads, and applyGPIOBlock replays one through
// the public setters once checkGPIOBlock has accepted it.
constexpr uint32_t kEntryBytes = 8;
constexpr uint32_t kModesAt = 0;
constexpr uint32_t kCountsAt = 4 * FPM_GPIO_COUNT;
constexpr uint32_t kEntriesAt = 8 * FPM_GPIO_COUNT;
constexpr uint32_t kEntriesRoom = kEntryBytes * FPM_MAX_GPIO_ENTRIES;  // 192 bytes per GPIO

// All modes come first, then all counts, four bytes each, then a fixed room per GPIO; a limit
// changed without the block size stops the build here.
static_assert(kEntriesAt + FPM_GPIO_COUNT * kEntriesRoom == FPM_CFG_GPIO_BLOCK_SIZE);

// The GPIO number shares the param field with the mode in bits 16 and up.
bool validGPIO(int gpio) { return gpio >= 0 && gpio <= 0xFFFF; }

uint32_t modeParam(int mode, int gpio) { return static_cast<uint32_t>(mode) << 16 | static_cast<uint32_t>(gpio); }

void putEntry(uint8_t* p, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    putLE16(p, a);
    putLE16(p + 2, b);
    putLE16(p + 4, c);
    putLE16(p + 6, d);
}
// These overloads fix which field goes in which word. storedEntries rebuilds the records by
// position, so the field order must agree with the record declarations.
void putEntry(uint8_t* p, const GPIOInputEntry& e) { putEntry(p, e.function, e.level, e.timeout, e.reserved); }
void putEntry(uint8_t* p, const GPIOOutputEntry& e) { putEntry(p, e.event, e.level, e.interval, e.period); }
void putEntry(uint8_t* p, const GPIOBuzzerEntry& e) { putEntry(p, e.event, e.level, e.pattern, e.period); }
void putEntry(uint8_t* p, const GPIOWiegandEntry& e) { putEntry(p, e.totalBits, e.fcBits, e.idBits, e.fcCode); }

GPIOEntry entryAt(const uint8_t* p) {
    GPIOEntry e{};
    for (int w = 0; w < 4; ++w) e.word[w] = getLE16(p + 2 * w);
    return e;
}

// Sends a GW request with count entries: the first one (if any), then the list.
template <class First, class Entry>
int writeGPIO(int mode, int gpio, const First* first, int count, const Entry* entries) {
    // Bounding count here also keeps the addition below from overflowing. A null list is accepted
    // with count 0, which is how writeOne calls in.
    if (!validGPIO(gpio) || count < 0 || count > FPM_MAX_GPIO_ENTRIES || (count > 0 && entries == nullptr))
        return FPM_ERR_INVALID_PARAM;
    // A GPIO has room for FPM_MAX_GPIO_ENTRIES entries, the first one included.
    const int total = count + (first != nullptr ? 1 : 0);
    if (total > FPM_MAX_GPIO_ENTRIES) return FPM_ERR_INVALID_PARAM;
    std::vector<uint8_t> data(kEntryBytes * static_cast<size_t>(total));
    uint8_t* p = data.data();
    if (first != nullptr) {
        putEntry(p, *first);
        p += kEntryBytes;
    }
    for (int i = 0; i < count; ++i) putEntry(p + kEntryBytes * i, entries[i]);
    // size states entries, not bytes: an input entry plus three outputs gives size 4 and 32 bytes
    // of data.
    uint32_t param = modeParam(mode, gpio), size = static_cast<uint32_t>(total);
    return serviceSendData(FPM_CMD_WRITE_GPIO_CONFIGURATION, &param, &size, 0, data.data(),
                           static_cast<int>(data.size()));
}

template <class Entry>
int writeOne(int mode, int gpio, const Entry& entry) {
    return writeGPIO<Entry, Entry>(mode, gpio, &entry, 0, nullptr);
}

template <class Entry>
int writeList(int mode, int gpio, int count, const Entry* entries) {
    return writeGPIO<Entry, Entry>(mode, gpio, nullptr, count, entries);
}

// The entries of GPIO g in a stored block, as the typed records the setters take.
template <class Entry>
std::vector<Entry> storedEntries(const uint8_t* data, int g, uint32_t from, uint32_t count) {
    std::vector<Entry> out;
    // If from reaches count, the result is empty. A count above FPM_MAX_GPIO_ENTRIES would read
    // into the next GPIO's room, so the block must be checked first.
    for (uint32_t i = from; i < count; ++i) {
        const GPIOEntry e = entryAt(data + kEntriesAt + kEntriesRoom * g + kEntryBytes * i);
        out.push_back({e.word[0], e.word[1], e.word[2], e.word[3]});
    }
    return out;
}

// Modes whose first entry is the input or Wiegand entry.
bool needsFirstEntry(uint32_t mode) {
    // applyGPIO reads entry 0 for these modes without looking at count, so a zero count has to be
    // refused beforehand; for a shared line it would also pass -1 as the output count.
    return mode == FPM_GPIO_MODE_INPUT || mode == FPM_GPIO_MODE_SHARED || mode == FPM_GPIO_MODE_WIEGAND_INPUT ||
           mode == FPM_GPIO_MODE_WIEGAND_OUTPUT;
}

int applyGPIO(const uint8_t* data, int g) {
    const uint32_t mode = getLE32(data + kModesAt + 4 * g);
    const uint32_t count = getLE32(data + kCountsAt + 4 * g);
    const int n = static_cast<int>(count);
    switch (mode) {
    case FPM_GPIO_MODE_INPUT: return FPM_SetInputGPIO(g, storedEntries<GPIOInputEntry>(data, g, 0, 1)[0]);
    case FPM_GPIO_MODE_OUTPUT: return FPM_SetOutputGPIO(g, n, storedEntries<GPIOOutputEntry>(data, g, 0, count).data());
    case FPM_GPIO_MODE_SHARED:
        // The stored count includes the input entry: a count of 3 means one input at entry 0 and
        // two outputs at entries 1 and 2.
        return FPM_SetSharedGPIO(g, storedEntries<GPIOInputEntry>(data, g, 0, 1)[0], n - 1,
                                 storedEntries<GPIOOutputEntry>(data, g, 1, count).data());
    case FPM_GPIO_MODE_WIEGAND_INPUT: return FPM_EnableWiegandInput(storedEntries<GPIOWiegandEntry>(data, g, 0, 1)[0]);
    case FPM_GPIO_MODE_WIEGAND_OUTPUT:
        return FPM_EnableWiegandOutput(storedEntries<GPIOWiegandEntry>(data, g, 0, 1)[0]);
    case FPM_GPIO_MODE_BUZZER: return FPM_SetBuzzerGPIO(g, n, storedEntries<GPIOBuzzerEntry>(data, g, 0, count).data());
    default: return FPM_DisableGPIO(g);
    }
}

}  // namespace

// Goes through the whole block before applyGPIOBlock sends anything, so a malformed entry count
// near the end is found while no line has been changed. Bytes beyond the block size are ignored.
int checkGPIOBlock(const uint8_t* data, uint32_t length) {
    if (data == nullptr || length < FPM_CFG_GPIO_BLOCK_SIZE) return FPM_ERR_FILE_FORMAT;
    for (int g = 0; g < FPM_GPIO_COUNT; ++g) {
        const uint32_t mode = getLE32(data + kModesAt + 4 * g);
        const uint32_t count = getLE32(data + kCountsAt + 4 * g);
        if (count > FPM_MAX_GPIO_ENTRIES) return FPM_ERR_FILE_FORMAT;
        if (needsFirstEntry(mode) && count == 0) return FPM_ERR_FILE_FORMAT;
    }
    return FPM_OK;
}

int applyGPIOBlock(const uint8_t* data, uint32_t length) {
    int rc = checkGPIOBlock(data, length);
    // Stops at the first setter that fails; the lines before it have already been written.
    for (int g = 0; rc == FPM_OK && g < FPM_GPIO_COUNT; ++g) rc = applyGPIO(data, g);
    return rc;
}

}  // namespace fpm

using namespace fpm;

extern "C" {

// param takes the line number out and brings the mode back in its upper 16 bits, while size
// returns the entry count. Mode and count are stored before the raw transfer, so they may be set
// even when an error is returned.
FPM_API int FPM_GetGPIOConfiguration(int gpio, int* mode, int* count, GPIOEntry* entries) {
    if (!validGPIO(gpio) || mode == nullptr || count == nullptr || entries == nullptr) return FPM_ERR_INVALID_PARAM;
    uint32_t param = static_cast<uint32_t>(gpio), size = 0;
    int rc = serviceCommand(FPM_CMD_READ_GPIO_CONFIGURATION, &param, &size, 0);
    if (rc != FPM_OK) return rc;
    *mode = static_cast<int>(param >> 16);
    // The caller's room is FPM_MAX_GPIO_ENTRIES entries, the room of one GPIO in a block.
    if (size > FPM_MAX_GPIO_ENTRIES) return FPM_ERR_DATA_ERROR;
    const int n = static_cast<int>(size);
    *count = n;
    if (n == 0) return FPM_OK;
    uint8_t raw[kEntriesRoom];
    const int bytes = n * static_cast<int>(kEntryBytes);
    rc = FPM_ReceiveRawData(raw, bytes, transferTimeout(bytes), 1);
    if (rc != FPM_OK) return rc;
    for (int i = 0; i < n; ++i) entries[i] = entryAt(raw + kEntryBytes * i);
    return FPM_OK;
}

FPM_API int FPM_SetInputGPIO(int gpio, GPIOInputEntry entry) { return writeOne(FPM_GPIO_MODE_INPUT, gpio, entry); }

FPM_API int FPM_SetOutputGPIO(int gpio, int count, const GPIOOutputEntry* entries) {
    return writeList(FPM_GPIO_MODE_OUTPUT, gpio, count, entries);
}

FPM_API int FPM_SetSharedGPIO(int gpio, GPIOInputEntry input, int count, const GPIOOutputEntry* entries) {
    // The input uses up one entry, so at most FPM_MAX_GPIO_ENTRIES - 1 outputs are accepted.
    return writeGPIO(FPM_GPIO_MODE_SHARED, gpio, &input, count, entries);
}

FPM_API int FPM_SetBuzzerGPIO(int gpio, int count, const GPIOBuzzerEntry* entries) {
    return writeList(FPM_GPIO_MODE_BUZZER, gpio, count, entries);
}

FPM_API int FPM_EnableWiegandInput(GPIOWiegandEntry entry) { return writeOne(FPM_GPIO_MODE_WIEGAND_INPUT, 2, entry); }

FPM_API int FPM_EnableWiegandOutput(GPIOWiegandEntry entry) { return writeOne(FPM_GPIO_MODE_WIEGAND_OUTPUT, 4, entry); }

FPM_API int FPM_DisableGPIO(int gpio) {
    if (!validGPIO(gpio)) return FPM_ERR_INVALID_PARAM;
    // The mode bits stay 0 and size is 0, so the write command goes out with no entries.
    uint32_t param = static_cast<uint32_t>(gpio), size = 0;
    return serviceCommand(FPM_CMD_WRITE_GPIO_CONFIGURATION, &param, &size, 0);
}

FPM_API int FPM_DisableWiegandInput(void) {
    int rc = FPM_DisableGPIO(2);
    return rc != FPM_OK ? rc : FPM_DisableGPIO(3);
}

FPM_API int FPM_DisableWiegandOutput(void) {
    int rc = FPM_DisableGPIO(4);
    return rc != FPM_OK ? rc : FPM_DisableGPIO(5);
}

FPM_API int FPM_ClearAllGPIO(void) { return serviceCommand(FPM_CMD_CLEAR_GPIO_CONFIGURATION); }

FPM_API int FPM_SetDefaultGPIO(void) { return serviceCommand(FPM_CMD_SET_DEFAULT_GPIO_CONFIGURATION); }

FPM_API int FPM_MakeGPIOConfiguration(ConfigBlockHeader* header, uint8_t* block) {
    if (header == nullptr || block == nullptr) return FPM_ERR_INVALID_PARAM;
    header->type = FPM_CFG_GPIO;
    header->length = 0;
    header->checksum = 0;
    memset(block, 0, FPM_CFG_GPIO_BLOCK_SIZE);
    for (int g = 0; g < FPM_GPIO_COUNT; ++g) {
        int mode = 0, count = 0;
        GPIOEntry entries[FPM_MAX_GPIO_ENTRIES];
        int rc = FPM_GetGPIOConfiguration(g, &mode, &count, entries);
        if (rc != FPM_OK) return rc;
        putLE32(block + kModesAt + 4 * g, static_cast<uint32_t>(mode));
        putLE32(block + kCountsAt + 4 * g, static_cast<uint32_t>(count));
        for (int i = 0; i < count; ++i) {
            const GPIOEntry& e = entries[i];
            putEntry(block + kEntriesAt + kEntriesRoom * g + kEntryBytes * i, e.word[0], e.word[1], e.word[2],
                     e.word[3]);
        }
    }
    header->length = FPM_CFG_GPIO_BLOCK_SIZE;
    header->checksum = byteSum(block, FPM_CFG_GPIO_BLOCK_SIZE);
    return FPM_OK;
}

}  // extern "C"
