// SPDX-License-Identifier: Apache-2.0
// Smart cards: reading a card (header, templates, access groups), writing and formatting it, the card
// mode, the site keys and key options, and the card layout. Site keys leave this file only as the raw
// block of one request; every copy made of them is wiped before the call returns.
#include <string.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "fpm/link.h"

namespace fpm {
namespace {

// Each card read runs the same path: readCard sends the command, checks the announced size and
// fetches the block, parseCard checks it against its own header, and deliverCard copies it out.
// Each card write packs its arguments into a CardWrite for writeCard, which sends the command,
// then the data, then waits for a second answer. Key requests go through sendKeys, which frames
// the keys in a self-wiping KeyBlocks. Mode, key option and layout calls are single exchanges that
// carry their value in a header field or a small block. Commands reuse their param, size and flag
// variables for the answer, so these hold the request before a call and the reply after it.
constexpr uint8_t kReadFlag = 7;
constexpr uint8_t kReadWithGroupsFlag = 15;
constexpr size_t kHeaderBytes = sizeof(SmartCardHeader);
constexpr size_t kKeyBlockBytes = FPM_SITE_KEY_SIZE + 2;
// The size occupies the low 16 bits of the request's size field; a larger value would run into the
// template count above it.
constexpr uint32_t kMaxTemplateSize = 0xFFFF;
constexpr uint8_t kDuress1 = 0x01;
constexpr uint8_t kDuress2 = 0x02;
// Shares the flag byte with the two duress bits, so the three values must stay distinct bits.
constexpr uint8_t kWithGroups = 0x08;
constexpr uint32_t kMaxCardData = kHeaderBytes + FPM_MAX_CARD_TEMPLATES * kMaxTemplateSize + FPM_MAX_ACCESS_GROUPS;

// Sent as the param field of the site-key request. The two replace commands carry two key blocks,
// the options command one.
enum KeyCommand : uint32_t { kSetKeyOptions = 0, kReplacePrimary = 1, kReplaceSecondary = 2 };

std::atomic<FPM_SmartCardCallback> g_smartCardCallback{nullptr};

// The card data of a read, checked against the header before anything reaches the caller.
struct CardData {
    SmartCardHeader header{};
    // Both template pointers lead into the vector given to parseCard, which must outlive this
    // object. A pointer stays null when the header counts fewer templates, and deliverCard then
    // leaves that output alone.
    const uint8_t* template1 = nullptr;
    const uint8_t* template2 = nullptr;
    const uint8_t* groups = nullptr;  // 4 bytes after the templates (access-group reads)
};

// Walks the block with one offset: header, then as many templates as the header counts, then the
// groups if asked for. For example, a header that states two templates of 384 and 300 bytes needs
// 684 bytes after it, plus the group bytes when withGroups is set. Bytes beyond that are ignored.
int parseCard(const std::vector<uint8_t>& data, bool withGroups, CardData& card) {
    if (data.size() < kHeaderBytes) return FPM_ERR_DATA_ERROR;
    // The struct is filled byte for byte from the card data, so its memory layout is the wire
    // layout; reordering or padding its fields would change what is read.
    std::memcpy(&card.header, data.data(), kHeaderBytes);
    size_t at = kHeaderBytes;
    const unsigned n = card.header.numOfTemplate;
    // The two arrays run in parallel and hold two entries, so FPM_MAX_CARD_TEMPLATES, which bounds
    // the loop, must not grow beyond that without extending them.
    const uint16_t sizes[] = {card.header.templateSize1, card.header.templateSize2};
    const uint8_t** into[] = {&card.template1, &card.template2};
    for (unsigned i = 0; i < FPM_MAX_CARD_TEMPLATES && i < n; ++i) {
        // The offset never passes the end of the data, so the subtraction cannot wrap. Written as
        // at + size it would say the same, but this form compares with what is really left.
        if (sizes[i] > FPM_MAX_CARD_TEMPLATE_SIZE || data.size() - at < sizes[i]) return FPM_ERR_DATA_ERROR;
        *into[i] = data.data() + at;
        at += sizes[i];
    }
    if (withGroups) {
        if (data.size() - at < FPM_MAX_ACCESS_GROUPS) return FPM_ERR_DATA_ERROR;
        card.groups = data.data() + at;
    }
    return FPM_OK;
}

// Copies exactly the size the header states for each template, a size parseCard has capped at
// FPM_MAX_CARD_TEMPLATE_SIZE. A caller's buffer therefore needs that much room. Null outputs are
// skipped one by one.
void deliverCard(const CardData& card, SmartCardHeader* header, uint8_t* template1, uint8_t* template2) {
    if (header) *header = card.header;
    if (card.template1 && template1) std::memcpy(template1, card.template1, card.header.templateSize1);
    if (card.template2 && template2) std::memcpy(template2, card.template2, card.header.templateSize2);
}

// The card data announced by a read command's answer: total bytes in size, fetched by receive().
template <class Receive>
int readCard(uint8_t command, uint32_t sizeSent, uint8_t flag, Receive receive, std::vector<uint8_t>& data) {
    uint32_t param = 0, size = sizeSent;
    // Goes out as the request's flag and comes back as the result byte, which is why it is judged
    // after the call.
    uint8_t result = flag;
    int rc = FPM_CommandEx(command, &param, &size, &result, nullptr);
    if (rc != FPM_OK) return rc;
    if ((rc = judge(result)) != FPM_OK) return rc;
    // No card holds more than its header, two templates of the largest size it can state and the groups.
    if (size > kMaxCardData) return FPM_ERR_DATA_ERROR;
    // The callers are extern "C" functions, so a failed allocation is turned into an error code
    // here instead of travelling out as an exception.
    try {
        data.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return FPM_ERR_MEMORY;
    }
    return receive(data.data(), size);
}

// The request's size field: template size, number of templates, then the security level (and the
// entrance limit) in the top byte.
uint32_t descriptor(uint32_t templateSize, int numOfTemplate, uint8_t top) {
    // Example: template size 384 (0x180), two templates and a top byte of 0x35 give 0x35020180.
    // The parts are ORed without masking, so the callers' range checks keep them from overlapping.
    return templateSize | static_cast<uint32_t>(numOfTemplate) << 16 | static_cast<uint32_t>(top) << 24;
}

// One write request, ready to send. The three write functions fill it by position, so adding or
// moving a field means changing each of those lists too.
struct CardWrite {
    uint32_t userID;
    uint32_t descriptor;
    uint8_t flag;
    int numOfTemplate;
    // Bytes of template data to send per template. The callers set it to 0 when no template is
    // written, whatever size the descriptor holds.
    uint32_t templateSize;
    const uint8_t* template1;
    const uint8_t* template2;
    int numOfGroups;  // -1: no access-group block
    const uint8_t* groups;
};

// Runs in three steps that must keep their order: the command with its first answer, the data
// packets, and the closing answer. A refusal in the first answer ends the call before any data is
// sent.
int writeCard(const CardWrite& w) {
    uint32_t param = w.userID, size = w.descriptor;
    uint8_t flag = w.flag;
    int rc = FPM_Command(FPM_CMD_ENROLL_TEMPLATES_TO_SMARTCARD, &param, &size, &flag);
    if (rc != FPM_OK) return rc;
    if ((rc = judge(flag)) != FPM_OK) return rc;
    std::vector<uint8_t> data;
    try {
        if (w.templateSize > 0) {
            data.insert(data.end(), w.template1, w.template1 + w.templateSize);
            // Both templates are sent at the one size the descriptor has room for, so template2
            // must hold templateSize bytes as well.
            if (w.numOfTemplate == 2) data.insert(data.end(), w.template2, w.template2 + w.templateSize);
        }
        // Counts of -1 and 0 both send no block. This matches the callers, which set kWithGroups
        // only for a positive count; flag and data have to agree.
        if (w.numOfGroups > 0) {
            std::array<uint8_t, FPM_MAX_ACCESS_GROUPS> block;
            // The block has a fixed length, so unused slots need the empty mark, which the read
            // with groups skips. Two groups give two IDs followed by two empty slots.
            block.fill(FPM_ACCESS_GROUP_EMPTY);
            std::copy(w.groups, w.groups + w.numOfGroups, block.begin());
            data.insert(data.end(), block.begin(), block.end());
        }
    } catch (const std::bad_alloc&) {
        return FPM_ERR_MEMORY;
    }
    // With neither templates nor groups there is nothing to send, and the call goes straight on to
    // the closing answer.
    if (!data.empty()) {
        rc = FPM_SendDataPacket(FPM_CMD_ENROLL_TEMPLATES_TO_SMARTCARD, data.data(), static_cast<uint32_t>(data.size()),
                                static_cast<uint32_t>(FPM_GetDefaultPacketSize()));
        if (rc != FPM_OK) return rc;
    }
    // The first answer only let the data through; the outcome of the write comes in this second
    // one, awaited with the input time-out.
    Answer final;
    rc = receiveFramed(final, FPM_GetInputCommandTimeout());
    return rc != FPM_OK ? rc : judge(final.flag);
}

// Checks shared by the three writes; groups < 0 for the write without access groups.
bool writeArgsOk(int numOfTemplate, uint32_t templateSize, const uint8_t* template1, const uint8_t* template2,
                 int numOfGroups, const uint8_t* groups) {
    if (numOfTemplate < 0 || numOfTemplate > FPM_MAX_CARD_TEMPLATES || templateSize > kMaxTemplateSize) return false;
    // A null template is accepted when its size is 0, since writeCard then never touches the
    // pointer.
    if (numOfTemplate >= 1 && templateSize > 0 && template1 == nullptr) return false;
    if (numOfTemplate == 2 && templateSize > 0 && template2 == nullptr) return false;
    if (numOfGroups > FPM_MAX_ACCESS_GROUPS || (numOfGroups > 0 && groups == nullptr)) return false;
    // The value -1 comes only from the write without groups; the other two writes refuse negative
    // counts before calling this.
    return numOfGroups >= -1;
}

uint8_t duressFlags(int duress1, int duress2) {
    return static_cast<uint8_t>((duress1 ? kDuress1 : 0) | (duress2 ? kDuress2 : 0));
}

// Key blocks of one site-key request: each key's 6 bytes, then their 16-bit sum, low byte first.
// The buffer is wiped on every path.
class KeyBlocks {
public:
    void add(const uint8_t* key) {
        uint8_t* p = bytes_.bytes + used_;
        std::memcpy(p, key, FPM_SITE_KEY_SIZE);
        const uint32_t sum = byteSum(key, FPM_SITE_KEY_SIZE);
        p[FPM_SITE_KEY_SIZE] = static_cast<uint8_t>(sum);
        p[FPM_SITE_KEY_SIZE + 1] = static_cast<uint8_t>(sum >> 8);
        used_ += kKeyBlockBytes;
    }
    const uint8_t* data() const { return bytes_.bytes; }
    int size() const { return static_cast<int>(used_); }

private:
    WipedBytes<2 * kKeyBlockBytes> bytes_;
    size_t used_ = 0;
};

// Puts the keys on the wire in argument order. The second key may be null only for kSetKeyOptions,
// which never reads it. The blocks live until serviceSendData has returned, and their destructor
// then wipes them on success and failure alike.
int sendKeys(uint32_t what, uint8_t flag, const uint8_t* first, const uint8_t* second) {
    if (first == nullptr || (what != kSetKeyOptions && second == nullptr)) return FPM_ERR_INVALID_PARAM;
    KeyBlocks blocks;
    blocks.add(first);
    if (what != kSetKeyOptions) blocks.add(second);
    // The size field announces the key data: 8 bytes for one key, 16 for two.
    uint32_t param = what, size = static_cast<uint32_t>(blocks.size());
    return serviceSendData(FPM_CMD_WRITE_SITE_KEY, &param, &size, flag, blocks.data(), blocks.size());
}

}  // namespace
}  // namespace fpm

using namespace fpm;

extern "C" {

FPM_API int FPM_ReadSmartCard(SmartCardHeader* header, uint8_t* template1, uint8_t* template2) {
    std::vector<uint8_t> data;
    int rc = readCard(
        FPM_CMD_READ_SMARTCARD, 0, kReadFlag,
        [](uint8_t* buffer, uint32_t n) {
            // The cast cannot overflow, because readCard has already held n to kMaxCardData.
            const int bytes = static_cast<int>(n);
            return FPM_ReceiveRawData(buffer, bytes, transferTimeout(bytes), 1);
        },
        data);
    if (rc != FPM_OK) return rc;
    CardData card;
    if ((rc = parseCard(data, false, card)) != FPM_OK) return rc;
    deliverCard(card, header, template1, template2);
    return FPM_OK;
}

FPM_API int FPM_ReadSmartCardWithAG(SmartCardHeader* header, uint8_t* template1, uint8_t* template2,
                                    int* numOfAccessGroup, uint8_t* accessGroups) {
    std::vector<uint8_t> data;
    int rc = readCard(
        FPM_CMD_CR_WITH_EXTENDED_DATA_PROTOCOL, static_cast<uint32_t>(FPM_GetDefaultPacketSize()), kReadWithGroupsFlag,
        [](uint8_t* buffer, uint32_t n) {
            return receiveDataPacketsWhole(FPM_CMD_CR_WITH_EXTENDED_DATA_PROTOCOL, buffer, n);
        },
        data);
    if (rc != FPM_OK) return rc;
    CardData card;
    if ((rc = parseCard(data, true, card)) != FPM_OK) return rc;
    deliverCard(card, header, template1, template2);
    int n = 0;
    for (int i = 0; i < FPM_MAX_ACCESS_GROUPS; ++i) {
        if (card.groups[i] == FPM_ACCESS_GROUP_EMPTY) continue;
        if (accessGroups) accessGroups[n] = card.groups[i];
        ++n;
    }
    if (numOfAccessGroup) *numOfAccessGroup = n;
    return FPM_OK;
}

FPM_API int FPM_FormatSmartCard(int flag) {
    uint32_t param = 0, size = 0;
    // Only the low 8 bits of flag are sent, and the result byte replaces them.
    uint8_t result = static_cast<uint8_t>(flag);
    int rc = FPM_CommandEx(FPM_CMD_FORMAT_SMARTCARD, &param, &size, &result, nullptr);
    return rc != FPM_OK ? rc : judge(result);
}

FPM_API int FPM_WriteSmartCard(uint32_t userID, int securityLevel, int numOfTemplate, uint32_t templateSize,
                               const uint8_t* template1, int duress1, const uint8_t* template2, int duress2) {
    // The security level has the whole top byte of the descriptor to itself here, hence the limit
    // of 0xFF.
    if (securityLevel < 0 || securityLevel > 0xFF ||
        !writeArgsOk(numOfTemplate, templateSize, template1, template2, -1, nullptr))
        return FPM_ERR_INVALID_PARAM;
    const uint32_t dataSize = numOfTemplate > 0 ? templateSize : 0;
    return writeCard({userID, descriptor(templateSize, numOfTemplate, static_cast<uint8_t>(securityLevel)),
                      duressFlags(duress1, duress2), numOfTemplate, dataSize, template1, template2, -1, nullptr});
}

FPM_API int FPM_WriteSmartCardWithAG(uint32_t userID, int securityLevel, int numOfTemplate, uint32_t templateSize,
                                     const uint8_t* template1, int duress1, const uint8_t* template2, int duress2,
                                     int numOfAccessGroup, const uint8_t* accessGroups) {
    if (securityLevel < 0 || securityLevel > 0xFF || numOfAccessGroup < 0 ||
        !writeArgsOk(numOfTemplate, templateSize, template1, template2, numOfAccessGroup, accessGroups))
        return FPM_ERR_INVALID_PARAM;
    const uint8_t flag = static_cast<uint8_t>(duressFlags(duress1, duress2) | (numOfAccessGroup > 0 ? kWithGroups : 0));
    const uint32_t dataSize = numOfTemplate > 0 ? templateSize : 0;
    return writeCard({userID, descriptor(templateSize, numOfTemplate, static_cast<uint8_t>(securityLevel)), flag,
                      numOfTemplate, dataSize, template1, template2, numOfAccessGroup, accessGroups});
}

FPM_API int FPM_WriteSmartCardWithEntranceLimit(uint32_t userID, int securityLevel, int entranceLimit,
                                                int numOfTemplate, uint32_t templateSize, const uint8_t* template1,
                                                int duress1, const uint8_t* template2, int duress2,
                                                int numOfAccessGroup, const uint8_t* accessGroups) {
    // Level and entrance limit share one byte, four bits each, so neither may exceed 15.
    if (securityLevel < 0 || securityLevel > 0x0F || entranceLimit < 0 || entranceLimit > 0x0F ||
        numOfAccessGroup < 0 ||
        !writeArgsOk(numOfTemplate, templateSize, template1, template2, numOfAccessGroup, accessGroups))
        return FPM_ERR_INVALID_PARAM;
    // Example: entrance limit 3 and security level 5 give 0x35.
    const uint8_t top = static_cast<uint8_t>(entranceLimit << 4 | securityLevel);
    const uint8_t flag = static_cast<uint8_t>(duressFlags(duress1, duress2) | (numOfAccessGroup > 0 ? kWithGroups : 0));
    const uint32_t dataSize = numOfTemplate > 0 ? templateSize : 0;
    return writeCard({userID, descriptor(templateSize, numOfTemplate, top), flag, numOfTemplate, dataSize, template1,
                      template2, numOfAccessGroup, accessGroups});
}

FPM_API int FPM_SetSmartCardMode(int mode) {
    return serviceCommand(FPM_CMD_SET_SMARTCARD_CONFIGURATION, nullptr, nullptr, static_cast<uint8_t>(mode));
}

FPM_API int FPM_GetSmartCardMode(int* mode) {
    uint32_t size = 0;
    int rc = serviceCommand(FPM_CMD_GET_SMARTCARD_CONFIGURATION, nullptr, &size);
    if (rc != FPM_OK) return rc;
    // The mode is returned in the answer's size field, although it is set through the flag byte.
    if (mode) *mode = static_cast<int>(size);
    return FPM_OK;
}

FPM_API int FPM_ChangePrimaryKey(const uint8_t* oldKey, const uint8_t* newKey) {
    return sendKeys(kReplacePrimary, 0, oldKey, newKey);
}

FPM_API int FPM_ChangeSecondaryKey(const uint8_t* primaryKey, const uint8_t* newSecondaryKey) {
    return sendKeys(kReplaceSecondary, 0, primaryKey, newSecondaryKey);
}

FPM_API int FPM_SetKeyOption(const uint8_t* primaryKey, int useSecondaryKey, int autoUpdate) {
    // Bit 0 is the secondary key, bit 1 the automatic update, so both together give 3.
    // FPM_GetKeyOption unpacks the same two bits, there from the param field.
    const uint8_t options = static_cast<uint8_t>((useSecondaryKey ? 1 : 0) | (autoUpdate ? 2 : 0));
    return sendKeys(kSetKeyOptions, options, primaryKey, nullptr);
}

FPM_API int FPM_GetKeyOption(int* useSecondaryKey, int* autoUpdate) {
    uint32_t param = 0;
    int rc = serviceCommand(FPM_CMD_READ_KEY_OPTIONS, &param);
    if (rc != FPM_OK) return rc;
    if (useSecondaryKey) *useSecondaryKey = static_cast<int>(param & 1);
    if (autoUpdate) *autoUpdate = static_cast<int>(param >> 1 & 1);
    return FPM_OK;
}

FPM_API int FPM_SetCardLayout(const SmartCardLayout* layout) {
    if (layout == nullptr) return FPM_ERR_INVALID_PARAM;
    uint8_t bytes[sizeof(SmartCardLayout)];
    // The struct is sent as it lies in memory, so a change to its fields or padding changes the
    // request.
    std::memcpy(bytes, layout, sizeof bytes);
    uint32_t param = 0, size = sizeof bytes;
    return serviceSendData(FPM_CMD_WRITE_CARD_LAYOUT, &param, &size, 0, bytes, sizeof bytes);
}

FPM_API int FPM_GetCardLayout(SmartCardLayout* layout) {
    uint32_t size = 0;
    int rc = serviceCommand(FPM_CMD_READ_CARD_LAYOUT, nullptr, &size);
    if (rc != FPM_OK) return rc;
    // Checked before receiving, because the local buffer and the transfer below are both of
    // exactly this size.
    if (size != sizeof(SmartCardLayout)) return FPM_ERR_DATA_ERROR;
    uint8_t bytes[sizeof(SmartCardLayout)];
    rc = FPM_ReceiveRawData(bytes, sizeof bytes, transferTimeout(sizeof bytes), 1);
    if (rc != FPM_OK) return rc;
    // The bytes are fetched even when layout is null, so that none stay behind in the stream for
    // the next command.
    if (layout) std::memcpy(layout, bytes, sizeof bytes);
    return FPM_OK;
}

// Returns the callback just installed, not the one it replaces.
FPM_API FPM_SmartCardCallback FPM_SetSmartCardCallback(FPM_SmartCardCallback callback) {
    g_smartCardCallback.store(callback);
    return callback;
}

}  // extern "C"
