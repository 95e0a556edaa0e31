// SPDX-License-Identifier: Apache-2.0
// The library against a module that answers whatever the fuzzer says: the first byte picks a call (bits
// 0 to 4), ASCII-hex packets (bit 5), answers that come late (bit 6: every few reads find nothing, so the
// time-outs are reached and the rest arrives for the next read or command) and the protocol (bit 7); the
// rest is what the module sends. Every output lies in a buffer of exactly the room the header documents,
// so a write past it is caught; codes and counts are checked against the header.
#include <vector>

#include "fuzz_support.hpp"

using namespace fpmfuzz;

namespace {

// Allocates exactly count elements, uninitialised, for the caller to free. A count of 0 still gets
// one byte, because malloc(0) may return null.
template <class T>
T* room(std::size_t count) {
    return static_cast<T*>(std::malloc(count * sizeof(T) > 0 ? count * sizeof(T) : 1));
}

// The user listings, into an array of the capacity the caller was told.
template <class Rec, class Call>
void listUsers(Call call, const char* name) {
    std::uint32_t capacity = 0;
    int rc = FPM_GetMaxNumOfTemplate(&capacity);
    checkDocumented(rc, "FPM_GetMaxNumOfTemplate");
    // The capacity is what the library reported, so it can be huge: 65536 is still tried, 65537
    // ends the run here without a listing.
    if (rc != FPM_OK || capacity > (1u << 16)) return;  // more than a caller here would allocate
    Rec* users = room<Rec>(capacity);
    std::uint32_t numOfUser = 0, numOfTemplate = 0;
    // The same Module goes on playing, so the listing is answered from the bytes that the capacity
    // query left unread.
    rc = call(users, &numOfUser, &numOfTemplate);
    checkDocumented(rc, name);
    if (rc == FPM_OK) check(numOfUser <= capacity && numOfUser <= numOfTemplate, "user count", numOfUser);
    std::free(users);
}

void checkRecord(const ImageRecord* record) {
    // The header size is taken from the constant instead of being added to dataSize, so a dataSize
    // near the top of its range cannot wrap round and pass.
    check(record->dataSize <= FPM_MAX_IMAGE_RECORD - FPM_IMAGE_HEADER_SIZE, "image data size", record->dataSize);
    GreyBitmap* bitmap = FPM_ConvertToBitmap(record);
    check(bitmap != nullptr, "a record the library accepted converts");
    std::free(bitmap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return -1;
    const std::uint8_t pick = data[0];
    resetLibrary((pick & 0x80) != 0);
    const bool ascii = (pick & 0x20) != 0;
    FPM_SetAsciiMode(ascii ? 1 : 0);
    // Late answers: the second byte says how often a read finds nothing (every 2nd to 9th read).
    unsigned stall = 0;
    std::size_t at = 1;
    if ((pick & 0x40) && size > 1) stall = 2 + data[at++] % 8;
    Module module;
    module.play(data + at, size - at, ascii, stall);
    int rc = FPM_OK;
    switch (pick & 0x1F) {
    case 0: {
        std::uint32_t value = 0;
        rc = FPM_GetSysParameter(FPM_PARAM_SECURITY_LEVEL, &value);
        checkDocumented(rc, "FPM_GetSysParameter");
        break;
    }
    case 1: listUsers<UserInfo>(FPM_GetAllUserInfo, "FPM_GetAllUserInfo"); break;
    case 2: listUsers<UserInfoEx>(FPM_GetAllUserInfoEx, "FPM_GetAllUserInfoEx"); break;
    case 3: {
        auto* t = room<std::uint8_t>(FPM_MAX_TEMPLATES_PER_USER * FPM_MAX_TEMPLATE_SIZE);
        std::uint32_t count = 0;
        rc = FPM_ReadTemplate(7, t, &count);
        checkDocumented(rc, "FPM_ReadTemplate");
        if (rc == FPM_OK) check(count <= FPM_MAX_TEMPLATES_PER_USER, "template count", count);
        std::free(t);
        break;
    }
    case 4: {
        auto* t = room<std::uint8_t>(FPM_MAX_TEMPLATE_SIZE);
        rc = FPM_ReadOneTemplate(7, 1, t);
        checkDocumented(rc, "FPM_ReadOneTemplate");
        std::free(t);
        break;
    }
    case 5:
    case 6: {
        auto* ids = room<std::uint32_t>(FPM_MAX_ID_LIST);
        std::uint32_t count = 0;
        rc = (pick & 0x0F) == 5 ? FPM_GetBlacklist(ids, &count) : FPM_GetUserIDByAuthType(FPM_AUTH_BYPASS, ids, &count);
        checkDocumented(rc, "ID list");
        if (rc == FPM_OK) check(count <= FPM_MAX_ID_LIST, "ID count", count);
        std::free(ids);
        break;
    }
    case 7:
    case 8: {
        auto* record = static_cast<ImageRecord*>(std::malloc(FPM_MAX_IMAGE_RECORD));
        rc = (pick & 0x0F) == 7 ? FPM_ReadImage(record) : FPM_ScanImage(record);
        checkDocumented(rc, "image transfer");
        if (rc == FPM_OK) checkRecord(record);
        std::free(record);
        break;
    }
    case 9: {
        auto* t = room<std::uint8_t>(FPM_MAX_TEMPLATE_SIZE);
        std::uint32_t templateSize = 0, quality = 0;
        rc = FPM_ScanTemplate(t, &templateSize, &quality);
        checkDocumented(rc, "FPM_ScanTemplate");
        if (rc == FPM_OK) check(templateSize <= FPM_MAX_TEMPLATE_SIZE, "template size", templateSize);
        std::free(t);
        break;
    }
    case 10: {
        auto* b = room<std::uint8_t>(5000);
        rc = FPM_ReceiveDataPacket(0x87, b, 5000);
        checkDocumented(rc, "FPM_ReceiveDataPacket");
        std::free(b);
        break;
    }
    case 11: {
        InputFile out("out.db", nullptr, 0);
        rc = FPM_SaveDB(out.path());
        checkDocumented(rc, "FPM_SaveDB");
        break;
    }
    case 12: {
        std::uint32_t userID = 0;
        std::uint8_t subID = 0;
        rc = FPM_Identify(&userID, &subID);
        checkDocumented(rc, "FPM_Identify");
        break;
    }
    case 13: {
        std::uint32_t id = 0, quality = 0;
        rc = FPM_Enroll(5, 0, &id, &quality);
        checkDocumented(rc, "FPM_Enroll");
        break;
    }
    case 14: {
        std::uint32_t count = 0;
        rc = FPM_CheckTemplate(5, &count);
        checkDocumented(rc, "FPM_CheckTemplate");
        break;
    }
    case 15: {
        std::vector<std::uint8_t> t(FPM_DEFAULT_TEMPLATE_SIZE, 0x5A);
        std::uint32_t enrolled = 0;
        rc = FPM_EnrollTemplate(5, FPM_ENROLL_OPTION_ADD_NEW, FPM_DEFAULT_TEMPLATE_SIZE, t.data(), &enrolled);
        checkDocumented(rc, "FPM_EnrollTemplate");
        break;
    }
    // The event log: counts, a range, the newest, the cache.
    case 16: {
        int count = 0, capacity = 0;
        rc = FPM_GetNumOfLog(&count, &capacity);
        checkDocumented(rc, "FPM_GetNumOfLog");
        constexpr int kRoom = 64;
        auto* records = room<LogRecord>(kRoom);
        int n = 0;
        rc = FPM_ReadLog(3, kRoom, records, &n);
        checkDocumented(rc, "FPM_ReadLog");
        if (rc == FPM_OK) check(n >= 0 && n <= kRoom, "log records read", n);
        std::free(records);
        break;
    }
    case 17: {
        constexpr int kRoom = 32;
        auto* records = room<LogRecord>(kRoom);
        int n = 0;
        rc = FPM_ReadLatestLog(kRoom, records, &n);
        checkDocumented(rc, "FPM_ReadLatestLog");
        if (rc == FPM_OK) check(n >= 0 && n <= kRoom, "latest records read", n);
        std::free(records);
        break;
    }
    case 18: {
        auto* records = room<LogRecord>(FPM_MAX_LOG_CACHE_RECORDS);
        int n = 0;
        rc = FPM_ReadLogCache(4096, &n, records);
        checkDocumented(rc, "FPM_ReadLogCache");
        if (rc == FPM_OK) check(n >= 0 && n <= FPM_MAX_LOG_CACHE_RECORDS, "cache records read", n);
        std::free(records);
        int deleted = 0;
        checkDocumented(FPM_DeleteOldestLog(5, &deleted), "FPM_DeleteOldestLog");
        break;
    }
    // User memory, both ways.
    case 19: {
        auto* memory = room<std::uint8_t>(FPM_MAX_USER_MEMORY);
        rc = FPM_ReadUserMemory(memory);
        checkDocumented(rc, "FPM_ReadUserMemory");
        std::free(memory);
        break;
    }
    case 20: {
        std::vector<std::uint8_t> memory(FPM_MAX_USER_MEMORY, 0x33);
        rc = FPM_WriteUserMemory(memory.data());
        checkDocumented(rc, "FPM_WriteUserMemory");
        break;
    }
    // The I/O terminal: output events, input functions and status.
    case 21: {
        auto* events = room<int>(FPM_MAX_OUTPUT_EVENTS);
        int count = 0;
        rc = FPM_GetOutputEventList(2, events, &count);
        checkDocumented(rc, "FPM_GetOutputEventList");
        if (rc == FPM_OK) check(count >= 0 && count <= FPM_MAX_OUTPUT_EVENTS, "output events", count);
        std::free(events);
        OutputEventConfig config{};
        checkDocumented(FPM_GetOutputEvent(1, 0x10, &config), "FPM_GetOutputEvent");
        std::uint32_t function = 0, duration = 0, status = 0;
        checkDocumented(FPM_GetInputFunction(0, &function, &duration), "FPM_GetInputFunction");
        checkDocumented(FPM_GetInputStatus(1, 0, &status), "FPM_GetInputStatus");
        break;
    }
    // GPIO settings.
    case 22: {
        auto* entries = room<GPIOEntry>(FPM_MAX_GPIO_ENTRIES);
        int mode = 0, count = -1;
        rc = FPM_GetGPIOConfiguration(3, &mode, &count, entries);
        checkDocumented(rc, "FPM_GetGPIOConfiguration");
        if (rc == FPM_OK) check(count >= 0 && count <= FPM_MAX_GPIO_ENTRIES, "GPIO entries", count);
        std::free(entries);
        break;
    }
    // Wiegand: the extended format, the command cards, the legacy settings.
    case 23: {
        auto* header = room<WiegandFormatHeader>(1);
        auto* fields = room<WiegandFieldRecord>(1);
        int width = 0, interval = 0;
        rc = FPM_GetWiegandFormat(header, fields, &width, &interval);
        checkDocumented(rc, "FPM_GetWiegandFormat");
        std::free(header);
        std::free(fields);
        break;
    }
    case 24: {
        auto* cards = room<WiegandCommandCard>(FPM_MAX_WIEGAND_COMMAND_CARDS);
        int count = 0;
        rc = FPM_GetWiegandCommandCardList(&count, cards);
        checkDocumented(rc, "FPM_GetWiegandCommandCardList");
        if (rc == FPM_OK) check(count >= 0 && count <= FPM_MAX_WIEGAND_COMMAND_CARDS, "command cards", count);
        std::free(cards);
        int in = 0, out = 0;
        std::uint32_t bits = 0, code = 0;
        checkDocumented(FPM_GetLegacyWiegandConfig(&in, &out, &bits, &code), "FPM_GetLegacyWiegandConfig");
        break;
    }
    // Smart cards: a card read, with and without access groups.
    case 25:
    case 26: {
        auto* header = room<SmartCardHeader>(1);
        auto* t1 = room<std::uint8_t>(FPM_MAX_CARD_TEMPLATE_SIZE);
        auto* t2 = room<std::uint8_t>(FPM_MAX_CARD_TEMPLATE_SIZE);
        if ((pick & 0x1F) == 25) {
            rc = FPM_ReadSmartCard(header, t1, t2);
        } else {
            auto* groups = room<std::uint8_t>(FPM_MAX_ACCESS_GROUPS);
            int n = 0;
            rc = FPM_ReadSmartCardWithAG(header, t1, t2, &n, groups);
            if (rc == FPM_OK) check(n >= 0 && n <= FPM_MAX_ACCESS_GROUPS, "access groups", n);
            std::free(groups);
        }
        checkDocumented(rc, "card read");
        std::free(header);
        std::free(t1);
        std::free(t2);
        break;
    }
    case 27: {
        std::vector<std::uint8_t> t(FPM_MAX_CARD_TEMPLATE_SIZE, 0x44);
        rc = FPM_WriteSmartCard(9, 1, 1, FPM_MAX_CARD_TEMPLATE_SIZE, t.data(), 0, nullptr, 0);
        checkDocumented(rc, "FPM_WriteSmartCard");
        break;
    }
    // The upgrade's transfer: the image in data packets, as FPM_Upgrade sends it (without its flash
    // pause), then the verdict.
    case 28: {
        std::vector<std::uint8_t> image(3000, 0x77);
        std::uint32_t param = 0, length = static_cast<std::uint32_t>(image.size());
        std::uint8_t flag = 0;
        rc = FPM_Command(FPM_CMD_UPGRADE_FIRMWARE, &param, &length, &flag);
        checkDocumented(rc, "upgrade command");
        if (rc == FPM_OK) {
            rc = FPM_SendDataPacket(FPM_CMD_UPGRADE_FIRMWARE, image.data(), static_cast<std::uint32_t>(image.size()),
                                    1024);
            checkDocumented(rc, "FPM_SendDataPacket");
        }
        break;
    }
    // The clock and a plain command with several answers.
    case 29: {
        std::uint32_t t = 0;
        checkDocumented(FPM_GetTime(&t), "FPM_GetTime");
        checkDocumented(FPM_SetTime(0x12345678), "FPM_SetTime");
        break;
    }
    default: {
        // Two commands in a row: what the first leaves late must not be taken as the second's answer.
        std::uint32_t count = 0, value = 0;
        checkDocumented(FPM_CheckTemplate(5, &count), "FPM_CheckTemplate");
        checkDocumented(FPM_GetSysParameter(FPM_PARAM_SECURITY_LEVEL, &value), "FPM_GetSysParameter");
        break;
    }
    }
    FPM_SetAsciiMode(0);
    return 0;
}
