// SPDX-License-Identifier: Apache-2.0
#include "jobs/configuration.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "fpm/fileio.h"
#include "fpm/fpm.h"
#include "jobs/module_settings.h"

namespace fpmjobs {
namespace {

// Makes configuration blocks from the module, writes them to a file, and inspects or loads such
// files. A block's data buffer is prepared here and completed together with its header by a
// library call; finished blocks go through writeConfigurationFile() to FPM_SaveConfiguration().
// The I/O block also depends on state outside this code, the library's output event cache, which
// must be filled before the block is made. Library errors are handed back as return codes, and a
// save reaches the file only after its chosen blocks have been dealt with.
constexpr int kOutputs = 6;

using Item = ConfigurationBlock;

// The buffer gets its full size before the call, because the library receives a bare pointer and
// cannot enlarge the vector.
int makeParameters(Item& item) {
    item.data.assign(FPM_CFG_PARAMETER_BLOCK_SIZE, 0);
    return FPM_MakeParameterConfiguration(&item.header, item.data.data());
}

int makeGpio(Item& item) {
    item.data.assign(FPM_CFG_GPIO_BLOCK_SIZE, 0);
    return FPM_MakeGPIOConfiguration(&item.header, item.data.data());
}

int makeIoFromCache(Item& item) {
    item.data.assign(FPM_CFG_IO_BLOCK_SIZE, 0);
    return FPM_MakeIOConfiguration(&item.header, item.data.data());
}

// The I/O block takes the output events from the library's cache: read them from the module first.
int makeIo(Item& item) {
    FPM_InitIO();
    for (int output = 0; output < kOutputs; ++output) {
        int events[FPM_MAX_OUTPUT_EVENTS] = {};
        int count = 0;
        if (int rc = FPM_GetOutputEventList(output, events, &count); rc != FPM_OK) return rc;
        // The second limit keeps the index inside `events` even if the count reported is larger
        // than the array.
        for (int i = 0; i < count && i < FPM_MAX_OUTPUT_EVENTS; ++i) {
            OutputEventConfig config{};
            // `config` is dropped: the call is made so that the library's cache holds the event
            // when makeIoFromCache() runs.
            if (int rc = FPM_GetOutputEvent(output, events[i], &config); rc != FPM_OK) return rc;
        }
    }
    return makeIoFromCache(item);
}

// The library returns the pulse width and interval as ints, so they are narrowed into the block's
// 16-bit fields before the whole struct is copied as raw bytes into the item.
int makeWiegand(Item& item) {
    WiegandConfigBlock block{};
    int width = 0, interval = 0;
    if (int rc = FPM_GetWiegandFormat(&block.header, &block.fields, &width, &interval); rc != FPM_OK) return rc;
    block.pulseWidth = static_cast<uint16_t>(width);
    block.pulseInterval = static_cast<uint16_t>(interval);
    item.data.assign(sizeof block, 0);
    std::memcpy(item.data.data(), &block, sizeof block);
    return FPM_MakeWiegandConfiguration(&item.header, item.data.data());
}

}  // namespace

// Stops at the first failing kind. Blocks made before it stay in `blocks`, and *failedKind is
// written only on an error.
int makeConfigurationBlocks(const ConfigurationKinds& kinds, std::vector<ConfigurationBlock>& blocks, int* failedKind) {
    struct Step {
        bool wanted;
        int kind;
        int (*make)(Item&);
    };
    // The order of this table is the order of the blocks in the vector, and so in the file.
    const Step steps[] = {{kinds.parameters, FPM_CFG_PARAMETERS, makeParameters},
                          {kinds.gpio, FPM_CFG_GPIO, makeGpio},
                          {kinds.io, FPM_CFG_IO, makeIo},
                          {kinds.wiegand, FPM_CFG_WIEGAND, makeWiegand}};
    for (const Step& s : steps) {
        if (!s.wanted) continue;
        Item item;
        item.kind = s.kind;
        const int rc = s.make(item);
        // A module without the extended Wiegand format simply has no Wiegand block.
        if (rc == FPM_ERR_UNSUPPORTED && s.kind == FPM_CFG_WIEGAND) continue;
        if (rc != FPM_OK) {
            if (failedKind) *failedKind = s.kind;
            return rc;
        }
        blocks.push_back(std::move(item));
    }
    return FPM_OK;
}

// Unlike makeConfigurationBlocks(), this reads no output events and passes FPM_ERR_UNSUPPORTED for
// Wiegand on to the caller. `block.kind` is set even when the kind is rejected.
int makeConfigurationBlock(int kind, ConfigurationBlock& block) {
    block.kind = kind;
    switch (kind) {
    case FPM_CFG_PARAMETERS: return makeParameters(block);
    case FPM_CFG_GPIO: return makeGpio(block);
    case FPM_CFG_IO: return makeIoFromCache(block);
    case FPM_CFG_WIEGAND: return makeWiegand(block);
    default: return FPM_ERR_INVALID_PARAM;
    }
}

// The item holds its own copy of the bytes, so `filled` need not outlive the call.
ConfigurationBlock wiegandConfigurationBlock(const WiegandConfigBlock& filled) {
    Item item;
    item.kind = FPM_CFG_WIEGAND;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&filled);
    item.data.assign(bytes, bytes + sizeof filled);
    FPM_MakeWiegandConfiguration(&item.header, item.data.data());
    return item;
}

int configurationComment(const std::string& what, std::string& comment) {
    const ModuleIdentity m = readModuleIdentity();
    if (m.rc != FPM_OK) return m.rc;
    const char* module = FPM_GetModuleString(m.type, m.version, m.sensor);
    // A null module name becomes an empty string, since building a std::string from null is
    // undefined; the text "backup" then gives ": backup".
    comment = std::string(module ? module : "") + ": " + what;
    return FPM_OK;
}

int loadConfigurationKind(const std::string& path, int kind) {
    const int kinds[] = {kind};
    return FPM_LoadConfiguration(path.c_str(), 1, kinds);
}

// Builds two parallel arrays, where entry i of each belongs to block i. The data pointers point
// into the vectors of `blocks`, so these must not change before the library call returns.
int writeConfigurationFile(const std::string& path, const std::string& comment,
                           const std::vector<ConfigurationBlock>& blocks) {
    std::vector<ConfigBlockHeader> headers;
    std::vector<const uint8_t*> data;
    for (const Item& i : blocks) {
        headers.push_back(i.header);
        data.push_back(i.data.data());
    }
    return FPM_SaveConfiguration(path.c_str(), comment.c_str(), static_cast<int>(blocks.size()), headers.data(),
                                 data.data());
}

int saveConfigurationFile(const std::string& path, const std::string& comment, const ConfigurationKinds& kinds,
                          ConfigurationKinds* saved) {
    std::vector<ConfigurationBlock> blocks;
    if (int rc = makeConfigurationBlocks(kinds, blocks); rc != FPM_OK) return rc;
    ConfigurationKinds made;
    // The kinds are taken from the blocks made, not from the request, because an unsupported
    // Wiegand block may have been left out.
    for (const Item& i : blocks) {
        made.parameters |= i.kind == FPM_CFG_PARAMETERS;
        made.gpio |= i.kind == FPM_CFG_GPIO;
        made.io |= i.kind == FPM_CFG_IO;
        made.wiegand |= i.kind == FPM_CFG_WIEGAND;
    }
    // Set before the file is written, so *saved describes the file only when the function returns
    // 0.
    if (saved) *saved = made;
    // Success without a file: the caller can tell this from *saved, whose flags are then all
    // false.
    if (blocks.empty()) return FPM_OK;
    return writeConfigurationFile(path, comment, blocks);
}

// Walks the block headers without loading the data. `comment` and `held` are assigned only at the
// end, so a file that fails halfway leaves both as they were.
int inspectConfigurationFile(const std::string& path, std::string& comment, ConfigurationKinds& held) {
    ConfigFileHeader header{};
    if (int rc = FPM_ReadConfigurationHeader(path.c_str(), &header); rc != FPM_OK) return rc;
    // Opened as the library opens its files: a regular file only, without blocking on a FIFO.
    fpm::InputFile f(path.c_str());
    // The file header was already read through the library, so this second handle starts at the
    // first block.
    if (!f.ok() || !f.skip(FPM_CFG_HEADER_SIZE)) return FPM_ERR_FILE;
    ConfigurationKinds kinds;
    for (uint32_t i = 0; i < header.blockCount; ++i) {
        ConfigBlockHeader item{};
        if (!f.read(&item, sizeof item)) return FPM_ERR_FILE;
        switch (item.type) {
        case FPM_CFG_PARAMETERS: kinds.parameters = true; break;
        case FPM_CFG_GPIO: kinds.gpio = true; break;
        case FPM_CFG_IO: kinds.io = true; break;
        case FPM_CFG_WIEGAND: kinds.wiegand = true; break;
        default: break;
        }
        // The block's data must be there to be skipped.
        if (!f.skip(static_cast<long>(item.length))) return FPM_ERR_FILE;
    }
    comment = header.comment;
    held = kinds;
    return FPM_OK;
}

// I/O is listed before GPIO here, the reverse of the order in which makeConfigurationBlocks()
// makes them.
int loadConfigurationFile(const std::string& path, const ConfigurationKinds& kinds) {
    std::vector<int> types;
    if (kinds.parameters) types.push_back(FPM_CFG_PARAMETERS);
    if (kinds.io) types.push_back(FPM_CFG_IO);
    if (kinds.gpio) types.push_back(FPM_CFG_GPIO);
    if (kinds.wiegand) types.push_back(FPM_CFG_WIEGAND);
    if (types.empty()) return FPM_OK;
    return FPM_LoadConfiguration(path.c_str(), static_cast<int>(types.size()), types.data());
}

}  // namespace fpmjobs
