// SPDX-License-Identifier: Apache-2.0
// System parameters: read and write through a process-wide cache that also remembers which parameters
// the connected module does not support; the host link follows the framing parameters.
#include <array>

#include "fpm/link.h"

namespace fpm {
namespace {

// Answers parameter reads from memory where it can and asks the module otherwise, with one entry
// per known ID. An entry starts empty, becomes cached after a successful read or write, or is
// marked unsupported when the module's answer maps to not found; only FPM_InitSysParameter empties
// it again. A successful write can also change how the host talks to the module. The
// multi-parameter calls loop over the single ones and so share the same cache.
constexpr uint32_t kUnsupported = 0xFFFFFFFFu;

// What an entry holds. A value of 0 is a value like any other: it is cached, and read again only after
// the cache was emptied.
enum State : uint8_t { kEmpty = 0, kCached = 1, kMarkedUnsupported = 2 };

struct Entry {
    int id;
    std::atomic<uint32_t> value;
    std::atomic<uint8_t> state;
    void store(uint32_t v) {
        // The value goes in before the state, so a reader that sees an empty entry turn cached
        // does not pick up the old value.
        value.store(v);
        state.store(kCached);
    }
    void markUnsupported() {
        value.store(kUnsupported);
        state.store(kMarkedUnsupported);
    }
};

// Every parameter the library knows, in this order (the configuration file's parameter block follows it).
std::array<Entry, 40> g_cache{{
    {0x62, {}, {}}, {0x65, {}, {}}, {0x66, {}, {}}, {0x67, {}, {}}, {0x68, {}, {}}, {0x6C, {}, {}}, {0x6D, {}, {}},
    {0x6E, {}, {}}, {0x6F, {}, {}}, {0x71, {}, {}}, {0x72, {}, {}}, {0x73, {}, {}}, {0x74, {}, {}}, {0x75, {}, {}},
    {0x76, {}, {}}, {0x77, {}, {}}, {0x80, {}, {}}, {0x81, {}, {}}, {0x82, {}, {}}, {0x83, {}, {}}, {0x84, {}, {}},
    {0x85, {}, {}}, {0x86, {}, {}}, {0x87, {}, {}}, {0x88, {}, {}}, {0x89, {}, {}}, {0x8A, {}, {}}, {0x64, {}, {}},
    {0x78, {}, {}}, {0x90, {}, {}}, {0x91, {}, {}}, {0x92, {}, {}}, {0x93, {}, {}}, {0x94, {}, {}}, {0x96, {}, {}},
    {0x97, {}, {}}, {0x98, {}, {}}, {0x9A, {}, {}}, {0x9B, {}, {}}, {0x9C, {}, {}},
}};

// The array is static and never resized, so the returned pointer stays valid. Null means an
// unknown ID, which the callers report as FPM_ERR_INVALID_PARAM.
Entry* find(int id) {
    for (auto& e : g_cache)
        if (e.id == id) return &e;
    return nullptr;
}

// The module's acknowledgement has been read in the old framing; from the next command on the new one applies.
void followLink(int id, uint32_t value) {
    switch (id) {
    // The parameter holds an ASCII digit: 0x30 gives mode 0 and 0x31 gives mode 1.
    case FPM_PARAM_ASCII_PACKET: FPM_SetAsciiMode(static_cast<int>(value) - 0x30); break;
    case FPM_PARAM_NETWORK_MODE: FPM_SetProtocol(value == 0x30 ? 0 : 1, FPM_GetModuleID()); break;
    case FPM_PARAM_MODULE_ID: FPM_SetProtocol(FPM_GetProtocol(), static_cast<int>(value)); break;
    default: break;
    }
}

}  // namespace

// IDs come out in table order, not numeric order: 0x64 follows 0x8A.
std::vector<int> parameterIds() {
    std::vector<int> ids;
    for (const auto& e : g_cache) ids.push_back(e.id);
    return ids;
}

int readSysParameterAfresh(int id, uint32_t* value) {
    Entry* e = find(id);
    if (e == nullptr) return FPM_ERR_INVALID_PARAM;
    // Forget the value the cache holds for this one parameter; the read below fills it again. A module
    // does not gain a parameter it reported as unsupported.
    if (e->state.load() == kCached) e->state.store(kEmpty);
    return FPM_GetSysParameter(id, value);
}

}  // namespace fpm

using namespace fpm;

extern "C" {

FPM_API int FPM_GetSysParameter(int id, uint32_t* value) {
    Entry* e = find(id);
    if (e == nullptr) return FPM_ERR_INVALID_PARAM;
    const uint8_t state = e->state.load();
    if (state == kMarkedUnsupported) {
        if (value) *value = kUnsupported;
        return FPM_ERR_NOT_FOUND;
    }
    if (state == kCached) {
        if (value) *value = e->value.load();
        return FPM_OK;
    }
    uint32_t param = 0, size = 0;
    // The request carries the ID in the flag byte; the answer reuses that byte for the result and
    // brings the value in size.
    uint8_t flag = static_cast<uint8_t>(id);
    int rc = FPM_Command(FPM_CMD_READ_PARAMETER, &param, &size, &flag);
    if (rc != FPM_OK) return rc;
    if (flag != FPM_RESULT_SUCCESS) {
        rc = FPM_GetErrorCode(flag);
        // Only this error is remembered. After a busy or timed-out answer the entry stays empty,
        // and the next call asks the module again.
        if (rc == FPM_ERR_NOT_FOUND) {
            e->markUnsupported();
            if (value) *value = kUnsupported;
        }
        return rc;
    }
    e->store(size);
    if (value) *value = size;
    return FPM_OK;
}

FPM_API int FPM_SetSysParameter(int id, uint32_t value) {
    Entry* e = find(id);
    if (e == nullptr) return FPM_ERR_INVALID_PARAM;
    const uint8_t state = e->state.load();
    if (state == kMarkedUnsupported) return FPM_ERR_NOT_FOUND;
    // Writing an unchanged value is skipped, except for 0: a cached 0 written again still goes to
    // the module.
    if (state == kCached && value != 0 && e->value.load() == value) return FPM_OK;
    uint32_t param = 0, size = value;
    uint8_t flag = static_cast<uint8_t>(id);
    int rc = FPM_Command(FPM_CMD_WRITE_PARAMETER, &param, &size, &flag);
    if (rc != FPM_OK) return rc;
    if (flag != FPM_RESULT_SUCCESS) {
        rc = FPM_GetErrorCode(flag);
        if (rc == FPM_ERR_NOT_FOUND) e->markUnsupported();
        return rc;
    }
    e->store(value);
    followLink(id, value);
    return FPM_OK;
}

FPM_API int FPM_GetMultiSysParameter(int count, const int* ids, uint32_t* values) {
    if (count > 0 && (ids == nullptr || values == nullptr)) return FPM_ERR_INVALID_PARAM;
    for (int i = 0; i < count; ++i) {
        int rc = FPM_GetSysParameter(ids[i], &values[i]);
        if (rc == FPM_ERR_NOT_FOUND) {
            // The call as a whole can still return FPM_OK, so this value is what tells the caller
            // that the parameter is unsupported.
            values[i] = kUnsupported;
            continue;
        }
        if (rc != FPM_OK) return rc;
    }
    return FPM_OK;
}

FPM_API int FPM_SetMultiSysParameter(int count, const int* ids, const uint32_t* values) {
    if (count > 0 && (ids == nullptr || values == nullptr)) return FPM_ERR_INVALID_PARAM;
    for (int i = 0; i < count; ++i) {
        int rc = FPM_SetSysParameter(ids[i], values[i]);
        if (rc == FPM_OK || rc == FPM_ERR_NOT_FOUND) continue;
        if (rc == FPM_ERR_UNSUPPORTED && ids[i] == FPM_PARAM_ENCRYPTION) continue;
        // Parameters written before the failing one keep their new values; nothing is rolled back.
        return rc;
    }
    return FPM_OK;
}

FPM_API int FPM_Save(void) {
    ScopedGenericTimeout longer(10000);
    uint32_t param = 0, size = 0;
    uint8_t flag = 0;
    int rc = FPM_Command(FPM_CMD_SAVE, &param, &size, &flag);
    return rc != FPM_OK ? rc : judge(flag);
}

// Sends nothing to the module. Unsupported marks are cleared along with the values, so the next
// access to a parameter asks the module afresh.
FPM_API void FPM_InitSysParameter(void) {
    for (auto& e : g_cache) {
        e.state.store(kEmpty);
        e.value.store(0);
    }
}

}  // extern "C"
