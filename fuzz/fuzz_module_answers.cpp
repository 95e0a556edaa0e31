// The library against a module that answers whatever the fuzzer says: the first byte picks a call (and
// the protocol), the rest is what the module sends. Every output lies in a buffer of exactly the room the
// header documents, so a write past it is caught; codes and counts are checked against the header.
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
    // The first byte is needed to pick the call; -1 tells libFuzzer to keep the input out of its
    // corpus.
    if (size < 1) return -1;
    // The top bit picks the protocol and the low four bits the call, while bits 4 to 6 change
    // nothing: 0x83 runs case 3 in network protocol, 0x03 the same case in single protocol.
    const std::uint8_t pick = data[0];
    // Library settings outlive one input in this process, so they are put back first; otherwise a
    // result could depend on the inputs run before.
    resetLibrary((pick & 0x80) != 0);
    Module module;
    // From here the library's reads and writes go to this module, until its destructor detaches it
    // on return. With a one-byte input nothing is left to play and the first read reports a
    // time-out.
    module.play(data + 1, size - 1);
    int rc = FPM_OK;
    switch (pick & 0x0F) {
    case 0: {
        std::uint32_t value = 0;
        rc = FPM_GetSysParameter(FPM_PARAM_SECURITY_LEVEL, &value);
        checkDocumented(rc, "FPM_GetSysParameter");
        break;
    }
    case 1: listUsers<UserInfo>(FPM_GetAllUserInfo, "FPM_GetAllUserInfo"); break;
    case 2: listUsers<UserInfoEx>(FPM_GetAllUserInfoEx, "FPM_GetAllUserInfoEx"); break;
    case 3: {
        // The count is known only after the call, so the buffer must hold the largest number of
        // templates at the largest size.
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
        // Both calls fill the same kind of list under the same limit, so they share the buffer and
        // the checks; the masked pick tells them apart again.
        rc = (pick & 0x0F) == 5 ? FPM_GetBlacklist(ids, &count) : FPM_GetUserIDByAuthType(FPM_AUTH_BYPASS, ids, &count);
        checkDocumented(rc, "ID list");
        if (rc == FPM_OK) check(count <= FPM_MAX_ID_LIST, "ID count", count);
        std::free(ids);
        break;
    }
    case 7:
    case 8: {
        // FPM_MAX_IMAGE_RECORD is a size in bytes with the header included, so room<ImageRecord>,
        // which multiplies by the element size, would allocate far too much.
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
        // The length passed below equals the allocation, so even one byte beyond the stated limit
        // falls outside the block.
        auto* b = room<std::uint8_t>(5000);
        rc = FPM_ReceiveDataPacket(0x87, b, 5000);
        checkDocumented(rc, "FPM_ReceiveDataPacket");
        std::free(b);
        break;
    }
    case 11: {
        // Gives FPM_SaveDB a path in the private directory; whatever was written there is removed
        // when the case ends.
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
    // Reached only when the low four bits are 15, as in 0x0F or 0x8F. The template is a constant
    // fill, since the fuzzer's bytes are already used for the module's answers.
    default: {
        std::vector<std::uint8_t> t(FPM_DEFAULT_TEMPLATE_SIZE, 0x5A);
        std::uint32_t enrolled = 0;
        rc = FPM_EnrollTemplate(5, FPM_ENROLL_OPTION_ADD_NEW, FPM_DEFAULT_TEMPLATE_SIZE, t.data(), &enrolled);
        checkDocumented(rc, "FPM_EnrollTemplate");
        break;
    }
    }
    return 0;
}
