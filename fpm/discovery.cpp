// SPDX-License-Identifier: Apache-2.0
// Finding a module on a serial port or over TCP, its module ID on a multi-drop line, and what it is.
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "fpm/link.h"

namespace fpm {
namespace {

constexpr uint8_t kIdAnswerStart = 0x41;
constexpr int kSearchRates[] = {115200, 57600, 38400, 19200, 9600};

bool validIdAnswer(const uint8_t* a) {
    return a[0] == kIdAnswerStart && static_cast<uint8_t>(a[0] + a[1] + a[2]) == a[3];
}

// Reads 4-byte ID answers until the deadline. Bytes that do not form a valid answer are skipped one at
// a time, so noise on the line cannot shift later answers out of step. Calls found(id) for each answer;
// stops early when found returns false.
template <typename Found>
void collectIdAnswers(uint32_t start, int windowMs, int readMs, Found found) {
    uint8_t a[4];
    int have = 0;
    while (static_cast<int64_t>(tickMs() - start) < windowMs) {
        long left = windowMs - static_cast<long>(tickMs() - start);
        int wait = left < readMs ? static_cast<int>(left) : readMs;
        int n = FPM_ReadData(a + have, 4 - have, wait);
        if (n <= 0) continue;
        have += n;
        if (have < 4) continue;
        if (validIdAnswer(a)) {
            have = 0;
            if (!found(static_cast<int>(a[1]) | static_cast<int>(a[2]) << 8)) return;
        } else {
            memmove(a, a + 1, 3);
            have = 3;
        }
    }
}

void sleepMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct Found {
    int ascii = 0;
    int networkMode = 0;
    int moduleID = 0;
};

// Step 1 of the search: a module in network protocol answers the ID question.
bool tryNetwork(int ascii, Found& out) {
    int id = 0;
    if (FPM_SearchModuleID(&id) != FPM_OK) return false;
    out.ascii = ascii;
    out.moduleID = id;
    FPM_SetProtocol(1, id);
    uint32_t mode = 0;  // a failed read leaves it at 0, which reports network mode
    FPM_GetSysParameter(FPM_PARAM_NETWORK_MODE, &mode);
    if (mode == 0x30) {
        out.networkMode = 0;
        FPM_SetProtocol(0, 0);
    } else {
        out.networkMode = 1;
    }
    return true;
}

// Step 2: a module in single protocol answers the system check, whatever its result byte.
bool trySingle(int ascii, Found& out) {
    FPM_SetProtocol(0, 0);
    uint32_t param = 0, size = 0;
    uint8_t flag = 0;
    if (FPM_Command(FPM_CMD_CHECK_SYSTEM, &param, &size, &flag) != FPM_OK) return false;
    out.ascii = ascii;
    uint32_t id = static_cast<uint32_t>(out.moduleID), mode = 0;
    FPM_GetSysParameter(FPM_PARAM_MODULE_ID, &id);
    FPM_GetSysParameter(FPM_PARAM_NETWORK_MODE, &mode);
    out.moduleID = static_cast<int>(id);
    if (mode == 0x30) {
        out.networkMode = 0;
    } else {
        out.networkMode = 1;
        FPM_SetProtocol(1, out.moduleID);
    }
    return true;
}

// Steps 1 and 2 plain, then again in ASCII-hex; asciiOn switches the encoding of the line in use.
bool probe(Found& out, void (*asciiOn)(int)) {
    if (tryNetwork(0, out) || trySingle(0, out)) return true;
    asciiOn(1);
    return tryNetwork(1, out) || trySingle(1, out);
}

void report(const Found& f, int* ascii, int* networkMode, int* moduleID) {
    if (ascii) *ascii = f.ascii;
    if (networkMode) *networkMode = f.networkMode;
    if (moduleID) *moduleID = f.moduleID;
}

// Model designations of the module types 0 to 7.
const char* const kModelTexts[8] = {"ORV-MA", "ORV-MB", "ORV-SX", "ORV-PX", "ORV-LC", "ORV-TC", "ORV-CX", "ORV-DX"};

char g_moduleString[64];

}  // namespace
}  // namespace fpm

using namespace fpm;

extern "C" {

FPM_API int FPM_SearchModuleID(int* moduleID) {
    FPM_ClearWriteBuffer();
    FPM_ClearReadBuffer();
    sleepMs(FPM_GetNetworkDelay());
    int rc = FPM_SendNetworkPacket(FPM_CMD_GET_MODULE_ID, 0, 0, 500, 0, 500);
    if (rc != FPM_OK) return rc;
    bool got = false;
    collectIdAnswers(tickMs(), 1000, 500, [&](int id) {
        if (moduleID) *moduleID = id;
        got = true;
        return false;
    });
    return got ? FPM_OK : FPM_ERR_NOT_FOUND;
}

FPM_API int FPM_SearchModuleIDEx(const uint16_t* idList, int idCount, uint16_t* foundIDs, int* foundCount,
                                 int maxFound) {
    if (idCount < 0 || (idCount > 0 && idList == nullptr) || foundIDs == nullptr || foundCount == nullptr)
        return FPM_ERR_INVALID_PARAM;
    sleepMs(FPM_GetNetworkDelay());
    FPM_ClearWriteBuffer();
    FPM_ClearReadBuffer();
    int rc = FPM_SendNetworkPacket(FPM_CMD_GET_MODULE_ID, 0, static_cast<uint32_t>(2 * idCount), 500, 0, 1000);
    if (rc != FPM_OK) return rc;
    if (idCount > 0) {
        std::string list(static_cast<size_t>(2 * idCount), '\0');
        for (int i = 0; i < idCount; ++i) {
            list[2 * i] = static_cast<char>(idList[i] & 0xFF);
            list[2 * i + 1] = static_cast<char>(idList[i] >> 8);
        }
        rc = FPM_SendRawData(reinterpret_cast<const uint8_t*>(list.data()), 2 * idCount, 1000);
        if (rc != FPM_OK) return rc;
    }
    int count = 0;
    collectIdAnswers(tickMs(), 2500, 1000, [&](int id) {
        if (count < maxFound)
            foundIDs[count++] = static_cast<uint16_t>(id);  // answers beyond the caller's room are dropped
        return true;
    });
    *foundCount = count;
    return count > 0 ? FPM_OK : FPM_ERR_NOT_FOUND;
}

FPM_API int FPM_SearchModule(const char* port, int* baudrate, int* asciiMode, int* networkMode, int* moduleID,
                             FPM_SearchCallback callback) {
    ScopedGenericTimeout quick(600);
    for (int rate : kSearchRates) {
        if (callback && callback(port, rate) != 0) return FPM_ERR_CANCELED;
        FPM_CloseCommPort();
        FPM_CloseSocket();
        int rc = FPM_InitCommPort(port, rate, 0);
        if (rc != FPM_OK) return rc;
        FPM_Reconnect();
        Found f;
        if (moduleID) f.moduleID = *moduleID;
        if (probe(f, FPM_SetAsciiMode)) {
            if (baudrate) *baudrate = rate;
            report(f, asciiMode, networkMode, moduleID);
            return FPM_OK;
        }
    }
    return FPM_ERR_NOT_FOUND;
}

FPM_API int FPM_SearchModuleBySocket(const char* address, int port, int* asciiMode, int* networkMode, int* moduleID) {
    ScopedGenericTimeout quick(300);
    FPM_CloseCommPort();
    FPM_CloseSocket();
    int rc = FPM_InitSocket(address, port, 0);
    if (rc != FPM_OK) return rc;
    FPM_Reconnect();
    Found f;
    if (moduleID) f.moduleID = *moduleID;
    // The connection carries its own encoding: the ASCII step switches that, not the serial setting.
    if (!probe(f, setSocketAscii)) return FPM_ERR_NOT_FOUND;
    report(f, asciiMode, networkMode, moduleID);
    return FPM_OK;
}

FPM_API int FPM_GetModuleInfo(int* moduleType, int* version, int* sensorType) {
    uint32_t v = 0;
    int rc = FPM_GetSysParameter(FPM_PARAM_FIRMWARE_VERSION, &v);
    if (rc != FPM_OK) return rc;
    const char c3 = static_cast<char>(v >> 24), c2 = static_cast<char>(v >> 16), c1 = static_cast<char>(v >> 8),
               c0 = static_cast<char>(v);
    int type = -1;
    switch (c3) {
    case 'A': type = 0; break;
    case 'B': type = 1; break;
    case 'S': type = 2; break;
    case 'P': type = 3; break;
    case 'C': type = 6; break;
    case 'D': type = 7; break;
    default: break;
    }
    const int number = c2 == '2' ? (c1 - 0x30) + 10 : c1 - 0x30;
    int sensor = -1;
    switch (c0) {
    case 'A': sensor = 0; break;
    case 'B': sensor = 1; break;
    case 'C':
    case 'H':
    case 'Z': sensor = 2; break;
    case 'F': sensor = 4; break;
    case 'D': sensor = 5; break;
    case 'G': sensor = 6; break;
    case 'E': sensor = 7; break;
    case 'X': sensor = 8; break;
    case 'L':
        sensor = 1;
        type = 4;
        break;
    case 'T':
        sensor = 1;
        type = 5;
        break;
    default: break;
    }
    if (type == -1) {
        // Older firmware does not say; only the second family has an auxiliary port.
        uint32_t aux = 0;
        rc = FPM_GetSysParameter(FPM_PARAM_AUX_BAUDRATE, &aux);
        if (rc == FPM_OK) type = 1;
        else if (rc == FPM_ERR_NOT_FOUND) type = 0;
        else return rc;
    }
    if (moduleType) *moduleType = type;
    if (version) *version = number;
    if (sensorType) *sensorType = sensor;
    return FPM_OK;
}

FPM_API const char* FPM_GetModuleString(int moduleType, int version, int sensorType) {
    struct Piece {
        const char* digits;
        bool wideFamily;  // the digits also go to module types 6 and 7
        bool type6Only;
        const char* suffix;
    };
    static const Piece pieces[9] = {
        {"00", false, false, "-FL"}, {"10", false, false, "-FC"}, {"20", true, false, "-OP"},
        {"30", false, false, "-OC"}, {"50", false, false, "-TC"}, {"30", true, false, "-OC"},
        {"00", false, true, "-TS4"}, {"40", false, false, "-OL"}, {"60", true, false, "-OH"},
    };
    const bool known = moduleType >= 0 && moduleType <= 7;
    std::string s = known ? kModelTexts[moduleType] : "Unknown";
    if (moduleType != 4 && moduleType != 5 && sensorType >= 0 && sensorType <= 8) {
        const Piece& p = pieces[sensorType];
        bool digits = false;
        if (p.type6Only) digits = moduleType == 6;
        else if (p.wideFamily) digits = moduleType == 0 || moduleType == 1 || moduleType == 6 || moduleType == 7;
        else digits = moduleType == 0 || moduleType == 1;
        if (digits) s += p.digits;
        s += p.suffix;
    }
    char tail[32] = "";
    if (version >= 10) snprintf(tail, sizeof tail, " V2.%d", version - 10);
    else if (version >= 0) snprintf(tail, sizeof tail, " V1.%d", version);
    s += tail;
    snprintf(g_moduleString, sizeof g_moduleString, "%s", s.c_str());
    return g_moduleString;
}

}  // extern "C"
