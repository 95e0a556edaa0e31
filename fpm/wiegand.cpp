// SPDX-License-Identifier: Apache-2.0
// The extended Wiegand configuration: frame format and timing, port modes, options, alternative values
// of fields, command cards, and the Wiegand block of configuration files. The library keeps no
// Wiegand state.
#include <cstring>
#include <vector>

#include "fpm/blocks.h"
#include "fpm/link.h"

namespace fpm {
namespace {

constexpr uint32_t kPassThroughBytes = sizeof(WiegandPassThroughFields);  // 100
constexpr uint32_t kCustomBytes = sizeof(WiegandCustomFields);            // 236
constexpr uint32_t kBlockHead = 12;   // pulse width, pulse interval, format, total bits
constexpr uint32_t kParityWire = 10;  // kind, position, low mask, high mask
constexpr uint32_t kCardWire = 5;     // card ID, action
// The longest format data a module can send: a custom format with 12 fields and 8 parity bits.
constexpr uint32_t kMaxFormatData = 2 + 2 * FPM_WIEGAND_MAX_FIELDS + 1 + kParityWire * FPM_WIEGAND_MAX_PARITY_BITS + 2;
constexpr uint32_t kFailIDField = FPM_WIEGAND_FAIL_ID_FIELD;

// storedFields reads fixed offsets and FPM_GetWiegandFormat copies this many bytes, so both depend
// on these sizes. The custom record is 8 bytes of count and mask, 12 fields of 8, a 4-byte parity
// count and 8 parity bits of 16: 8 + 96 + 4 + 128 = 236.
static_assert(kPassThroughBytes == 100 && kCustomBytes == 236);
static_assert(kBlockHead + kCustomBytes == FPM_CFG_WIEGAND_BLOCK_SIZE);

bool fits16(int v) { return v >= 0 && v <= 0xFFFF; }
bool fits8(int v) { return v >= 0 && v <= 0xFF; }
// Alternative values belong to the fields 0 to 11 of a format; the fail ID has calls of its own.
bool validAltField(int field) { return field >= 0 && field < FPM_WIEGAND_MAX_FIELDS; }

// Gives 112 bytes for pass-through, 248 for custom and 12 for a format without fields. An unknown
// format also gets 12, so checkWiegandBlock rejects those before it relies on this length.
uint32_t blockLength(int32_t format) {
    switch (format) {
    case FPM_WIEGAND_FORMAT_PASS_THROUGH: return kBlockHead + kPassThroughBytes;
    case FPM_WIEGAND_FORMAT_CUSTOM: return kBlockHead + kCustomBytes;
    default: return kBlockHead;
    }
}

bool knownFormat(int32_t format) {
    return format >= FPM_WIEGAND_FORMAT_STANDARD_26 && format <= FPM_WIEGAND_FORMAT_CUSTOM;
}

// The counts a format's fields announce; -201 when they exceed the record's room.
int checkCounts(int32_t format, const WiegandFieldRecord& f) {
    // These counts drive the loops of formatData over fixed arrays, so a negative or too large one
    // has to be refused before that function runs.
    if (format == FPM_WIEGAND_FORMAT_PASS_THROUGH) {
        const int32_t n = f.passThrough.numOfField;
        return n >= 0 && n <= FPM_WIEGAND_MAX_FIELDS ? FPM_OK : FPM_ERR_INVALID_PARAM;
    }
    if (format == FPM_WIEGAND_FORMAT_CUSTOM) {
        const int32_t n = f.custom.numOfField, m = f.custom.numOfParity;
        const bool ok = n >= 0 && n <= FPM_WIEGAND_MAX_FIELDS && m >= 0 && m <= FPM_WIEGAND_MAX_PARITY_BITS;
        return ok ? FPM_OK : FPM_ERR_INVALID_PARAM;
    }
    return FPM_OK;
}

// The data of the WWX request: total bits, field count, (start, length) pairs; for a custom format
// then the parity bits (kind, position, masks) and the ID mask. Every size and count is one byte.
std::vector<uint8_t> formatData(int32_t format, int32_t totalBits, const WiegandFieldRecord& f) {
    std::vector<uint8_t> d;
    const WiegandField* fields = format == FPM_WIEGAND_FORMAT_PASS_THROUGH ? f.passThrough.field : f.custom.field;
    const int32_t n = format == FPM_WIEGAND_FORMAT_PASS_THROUGH ? f.passThrough.numOfField : f.custom.numOfField;
    d.push_back(static_cast<uint8_t>(totalBits));
    d.push_back(static_cast<uint8_t>(n));
    for (int32_t j = 0; j < n; ++j) {
        d.push_back(static_cast<uint8_t>(fields[j].start));
        d.push_back(static_cast<uint8_t>(fields[j].length));
    }
    if (format != FPM_WIEGAND_FORMAT_CUSTOM) return d;
    d.push_back(static_cast<uint8_t>(f.custom.numOfParity));
    for (int32_t k = 0; k < f.custom.numOfParity; ++k) {
        const WiegandParityBit& p = f.custom.parity[k];
        d.push_back(static_cast<uint8_t>(p.kind));
        d.push_back(static_cast<uint8_t>(p.position));
        uint8_t masks[8];
        putLE32(masks, p.maskLow);
        putLE32(masks + 4, p.maskHigh);
        d.insert(d.end(), masks, masks + 8);
    }
    d.push_back(static_cast<uint8_t>(f.custom.idMask));
    d.push_back(static_cast<uint8_t>(f.custom.idMask >> 8));
    return d;
}

// The module's format data back into a record; false when it is shorter than its counts announce or
// the counts exceed the record's room.
bool parseFormatData(int32_t format, const uint8_t* d, uint32_t size, int32_t& totalBits, WiegandFieldRecord& f) {
    // The total bits and the field count must be present before d[1] can be read.
    if (size < 2) return false;
    const uint32_t n = d[1];
    // The count is tested against the record's room first, then against the data: two fields need
    // 2 + 2 * 2 = 6 bytes, so a size of 5 fails.
    if (n > FPM_WIEGAND_MAX_FIELDS || size < 2 + 2 * n) return false;
    totalBits = d[0];
    WiegandField* fields = format == FPM_WIEGAND_FORMAT_PASS_THROUGH ? f.passThrough.field : f.custom.field;
    for (uint32_t j = 0; j < n; ++j) fields[j] = {d[2 + 2 * j], d[3 + 2 * j]};
    if (format == FPM_WIEGAND_FORMAT_PASS_THROUGH) {
        f.passThrough.numOfField = static_cast<int32_t>(n);
        return true;
    }
    f.custom.numOfField = static_cast<int32_t>(n);
    // Index of the parity count, just past the field pairs. With two fields it is 6, the parity
    // bits start at 7, and one parity bit plus the ID mask needs 7 + 10 + 2 = 19 bytes in all.
    uint32_t at = 2 + 2 * n;
    if (size < at + 1) return false;
    const uint32_t m = d[at++];
    if (m > FPM_WIEGAND_MAX_PARITY_BITS || size < at + kParityWire * m + 2) return false;
    f.custom.numOfParity = static_cast<int32_t>(m);
    // The wire has kind before position while the record has position first, hence d[at + 1]
    // before d[at]. The loop leaves at on the ID mask, which is read next.
    for (uint32_t k = 0; k < m; ++k, at += kParityWire)
        f.custom.parity[k] = {d[at + 1], d[at], getLE32(d + at + 2), getLE32(d + at + 6)};
    f.custom.idMask = getLE16(d + at);
    return true;
}

// A stored field record (little-endian, in the layout of its format) as the record the setter takes.
WiegandFieldRecord storedFields(int32_t format, const uint8_t* r) {
    // Zeroed first, so a format without fields yields an empty record. Every slot is read whatever
    // the counts say, so r must hold the full record of its format; the caller checks that length
    // beforehand.
    WiegandFieldRecord f{};
    auto i32 = [&](uint32_t at) { return static_cast<int32_t>(getLE32(r + at)); };
    if (format == FPM_WIEGAND_FORMAT_PASS_THROUGH) {
        f.passThrough.numOfField = i32(0);
        for (int j = 0; j < FPM_WIEGAND_MAX_FIELDS; ++j) f.passThrough.field[j] = {i32(4 + 8 * j), i32(8 + 8 * j)};
    } else if (format == FPM_WIEGAND_FORMAT_CUSTOM) {
        // Offsets of the custom layout: count at 0, ID mask at 4, fields from 8 to 103, parity
        // count at 104, parity bits from 108 in steps of 16, ending at 236.
        f.custom.numOfField = i32(0);
        f.custom.idMask = getLE32(r + 4);
        for (int j = 0; j < FPM_WIEGAND_MAX_FIELDS; ++j) f.custom.field[j] = {i32(8 + 8 * j), i32(12 + 8 * j)};
        f.custom.numOfParity = i32(104);
        for (int k = 0; k < FPM_WIEGAND_MAX_PARITY_BITS; ++k)
            f.custom.parity[k] = {i32(108 + 16 * k), i32(112 + 16 * k), getLE32(r + 116 + 16 * k),
                                  getLE32(r + 120 + 16 * k)};
    }
    return f;
}

// Input fills the upper 16 bits, extra bits 8 to 15 and output the low byte: input 1, output 2,
// extra 3 give 0x00010302. Callers pass only values that fit, since nothing is masked here.
uint32_t portParam(int input, int output, int extra) {
    return static_cast<uint32_t>(input) << 16 | static_cast<uint32_t>(extra) << 8 | static_cast<uint32_t>(output);
}

}  // namespace

int checkWiegandBlock(const uint8_t* data, uint32_t length) {
    // The 12-byte head has to be there before the format at offset 4 can be read; that format then
    // decides how much more is required.
    if (data == nullptr || length < kBlockHead) return FPM_ERR_FILE_FORMAT;
    const int32_t format = static_cast<int32_t>(getLE32(data + 4));
    if (!knownFormat(format)) return FPM_ERR_UNKNOWN;
    if (length < blockLength(format)) return FPM_ERR_FILE_FORMAT;
    // Reached only with the full field record present, because storedFields reads all its slots.
    return checkCounts(format, storedFields(format, data + kBlockHead));
}

// Checks the block itself before using it, so a bad block sends nothing to the module. Pulse width
// and interval are the two 16-bit values at offsets 0 and 2; the result is that of the setter.
int applyWiegandBlock(const uint8_t* data, uint32_t length) {
    int rc = checkWiegandBlock(data, length);
    if (rc != FPM_OK) return rc;
    const WiegandFormatHeader header{static_cast<int32_t>(getLE32(data + 4)), static_cast<int32_t>(getLE32(data + 8))};
    const WiegandFieldRecord fields = storedFields(header.format, data + kBlockHead);
    return FPM_SetWiegandFormat(&header, &fields, getLE16(data), getLE16(data + 2));
}

}  // namespace fpm

using namespace fpm;

extern "C" {

FPM_API int FPM_GetWiegandFormat(WiegandFormatHeader* header, WiegandFieldRecord* fields, int* pulseWidth,
                                 int* pulseInterval) {
    if (header == nullptr || fields == nullptr || pulseWidth == nullptr || pulseInterval == nullptr)
        return FPM_ERR_INVALID_PARAM;
    uint32_t param = 0, size = 0;
    int rc = serviceCommand(FPM_CMD_READ_EXTENDED_WIEGAND_FORMAT, &param, &size, 0);
    if (rc != FPM_OK) return rc;
    // The answer packs format, width and interval as 8, 8 and 16 bits: 0x02640FA0 is format 2,
    // width 100, interval 4000. These outputs are written before the format data is read, so they
    // may have changed even when a later step fails.
    header->format = static_cast<int32_t>(param >> 24);
    *pulseWidth = static_cast<int>((param >> 16) & 0xFF);
    *pulseInterval = static_cast<int>(param & 0xFFFF);
    // This format is complete without field data: nothing more is received and the caller's fields
    // stay untouched.
    if (header->format == FPM_WIEGAND_FORMAT_STANDARD_26) {
        header->totalBits = 26;
        return FPM_OK;
    }
    // No format's data is longer; a larger announcement is refused unread.
    if (size > kMaxFormatData) return FPM_ERR_DATA_ERROR;
    // Holds 2 + 24 + 1 + 80 + 2 = 109 bytes, and the test above keeps n within it.
    uint8_t data[kMaxFormatData];
    const int n = static_cast<int>(size);
    // With no data announced there is nothing to receive; parseFormatData then fails on the size
    // of 0.
    if (n > 0) {
        rc = FPM_ReceiveRawData(data, n, transferTimeout(n), 1);
        if (rc != FPM_OK) return rc;
    }
    // Tested after the data has been received, so the announced bytes are taken off the link even
    // for an unknown format.
    if (!knownFormat(header->format)) return FPM_ERR_UNKNOWN;
    // Parsing goes into a zeroed local record, so a failure halfway leaves the caller's fields as
    // they were and unused slots come out as 0.
    WiegandFieldRecord parsed{};
    int32_t totalBits = 0;
    if (!parseFormatData(header->format, data, size, totalBits, parsed)) return FPM_ERR_DATA_ERROR;
    header->totalBits = totalBits;
    // Copies only the part that belongs to the format; for pass-through the caller's record is
    // written in its first 100 bytes.
    memcpy(fields, &parsed, header->format == FPM_WIEGAND_FORMAT_PASS_THROUGH ? kPassThroughBytes : kCustomBytes);
    return FPM_OK;
}

FPM_API int FPM_SetWiegandFormat(const WiegandFormatHeader* header, const WiegandFieldRecord* fields, int pulseWidth,
                                 int pulseInterval) {
    if (header == nullptr) return FPM_ERR_INVALID_PARAM;
    if (!knownFormat(header->format)) return FPM_ERR_UNKNOWN;
    if (!fits16(pulseWidth) || !fits16(pulseInterval)) return FPM_ERR_INVALID_PARAM;
    uint32_t param = static_cast<uint32_t>(pulseWidth) << 16 | static_cast<uint32_t>(pulseInterval);
    const int flag = header->format;
    if (header->format == FPM_WIEGAND_FORMAT_STANDARD_26) {
        uint32_t size = 0;
        return serviceCommand(FPM_CMD_WRITE_EXTENDED_WIEGAND_FORMAT, &param, &size, flag);
    }
    if (fields == nullptr) return FPM_ERR_INVALID_PARAM;
    int rc = checkCounts(header->format, *fields);
    if (rc != FPM_OK) return rc;
    std::vector<uint8_t> data;
    try {
        data = formatData(header->format, header->totalBits, *fields);
    } catch (const std::bad_alloc&) {
        return FPM_ERR_MEMORY;
    }
    uint32_t size = static_cast<uint32_t>(data.size());
    return serviceSendData(FPM_CMD_WRITE_EXTENDED_WIEGAND_FORMAT, &param, &size, flag, data.data(),
                           static_cast<int>(data.size()));
}

FPM_API int FPM_SetWiegandIO(int input, int output, int extra) {
    // portParam does not mask, so each value must fit its own bits first.
    if (!fits16(input) || !fits8(output) || !fits8(extra)) return FPM_ERR_INVALID_PARAM;
    uint32_t param = portParam(input, output, extra), size = 0;
    return serviceCommand(FPM_CMD_SET_WIEGAND_PORT, &param, &size, 0);
}

FPM_API int FPM_GetWiegandIO(int* input, int* output, int* extra) {
    if (input == nullptr || output == nullptr || extra == nullptr) return FPM_ERR_INVALID_PARAM;
    uint32_t param = 0, size = 0;
    int rc = serviceCommand(FPM_CMD_GET_WIEGAND_PORT, &param, &size, 0);
    if (rc != FPM_OK) return rc;
    *input = static_cast<int>(param >> 16);
    *extra = static_cast<int>((param >> 8) & 0xFF);
    *output = static_cast<int>(param & 0xFF);
    return FPM_OK;
}

// Takes up to three commands: read the port, write it back with the options, then store the fail
// ID. There is no rollback: if the last one fails, the option bits have already been accepted.
FPM_API int FPM_SetWiegandOption(int useFailID, uint32_t failID, int inverseParity) {
    int input = 0, output = 0, extra = 0;
    int rc = FPM_GetWiegandIO(&input, &output, &extra);
    if (rc != FPM_OK) return rc;
    // The options travel in the size field of the port command, with the port settings re-sent.
    uint32_t param = portParam(input, output, extra);
    // Bit 1 is the fail ID option and bit 0 the inverse parity, so both together send 3.
    uint32_t size = (useFailID ? 2u : 0u) | (inverseParity ? 1u : 0u);
    rc = serviceCommand(FPM_CMD_SET_WIEGAND_PORT, &param, &size, 0);
    // Without the fail ID option failID is ignored and the stored value is not rewritten.
    if (rc != FPM_OK || !useFailID) return rc;
    param = failID;
    // The fail ID is kept as the alternative value of a reserved field number, through the same
    // command as FPM_SetAltValue.
    size = kFailIDField;
    return serviceCommand(FPM_CMD_WRITE_ALTERNATIVE_VALUE_OF_A_FIELD, &param, &size, 0);
}

FPM_API int FPM_GetWiegandOption(int* useFailID, uint32_t* failID, int* inverseParity) {
    if (useFailID == nullptr || failID == nullptr || inverseParity == nullptr) return FPM_ERR_INVALID_PARAM;
    uint32_t param = 0, size = 0;
    int rc = serviceCommand(FPM_CMD_GET_WIEGAND_PORT, &param, &size, 0);
    if (rc != FPM_OK) return rc;
    *inverseParity = static_cast<int>(size & 1);
    *useFailID = static_cast<int>(size & 2);
    // The value here is 0 or 2, not 1, so callers should test it for non-zero. When it is 0,
    // failID is left unwritten.
    if (*useFailID == 0) return FPM_OK;
    param = 0;
    size = kFailIDField;
    rc = serviceCommand(FPM_CMD_READ_ALTERNATIVE_VALUE_OF_A_FIELD, &param, &size, 0);
    if (rc == FPM_OK) *failID = param;
    return rc;
}

FPM_API int FPM_SetAltValue(int field, uint32_t value) {
    if (!validAltField(field)) return FPM_ERR_INVALID_PARAM;
    uint32_t param = value, size = static_cast<uint32_t>(field);
    return serviceCommand(FPM_CMD_WRITE_ALTERNATIVE_VALUE_OF_A_FIELD, &param, &size, 0);
}

FPM_API int FPM_ClearAltValue(int field) {
    if (!validAltField(field)) return FPM_ERR_INVALID_PARAM;
    uint32_t param = 0, size = static_cast<uint32_t>(field);
    return serviceCommand(FPM_CMD_WRITE_ALTERNATIVE_VALUE_OF_A_FIELD, &param, &size, 1);
}

FPM_API int FPM_GetAltValue(int field, uint32_t* value) {
    if (value == nullptr || !validAltField(field)) return FPM_ERR_INVALID_PARAM;
    uint32_t param = 0, size = static_cast<uint32_t>(field);
    int rc = serviceCommand(FPM_CMD_READ_ALTERNATIVE_VALUE_OF_A_FIELD, &param, &size, 0);
    if (rc == FPM_OK) *value = param;
    return rc;
}

FPM_API int FPM_AddWiegandCommandCard(uint32_t cardID, int action) {
    if (!fits8(action)) return FPM_ERR_INVALID_PARAM;
    // The action goes in param and the card ID in the size field. The action is limited to a byte,
    // as the listing returns it in one.
    uint32_t param = static_cast<uint32_t>(action), size = cardID;
    return serviceCommand(FPM_CMD_ADD_WIEGAND_COMMAND_CARD, &param, &size, 0);
}

FPM_API int FPM_GetWiegandCommandCardList(int* count, WiegandCommandCard* cards) {
    if (count == nullptr || cards == nullptr) return FPM_ERR_INVALID_PARAM;
    uint32_t param = 0, size = 0;
    int rc = serviceCommand(FPM_CMD_LIST_WIEGAND_COMMAND_CARDS, &param, &size, 0);
    if (rc != FPM_OK) return rc;
    // An empty list brings no data to receive, and cards is left untouched.
    if (param == 0) {
        *count = 0;
        return FPM_OK;
    }
    // The caller's room is FPM_MAX_WIEGAND_COMMAND_CARDS cards, and their records lie within the data.
    constexpr uint32_t kRoom = kCardWire * FPM_MAX_WIEGAND_COMMAND_CARDS;
    // The count is bounded first, so the product cannot overflow. Two cards need at least 10
    // bytes; surplus bytes up to the room are received but not parsed.
    if (param > FPM_MAX_WIEGAND_COMMAND_CARDS || size < kCardWire * param || size > kRoom) return FPM_ERR_DATA_ERROR;
    uint8_t data[kRoom];
    const int n = static_cast<int>(size);
    rc = FPM_ReceiveRawData(data, n, transferTimeout(n), 1);
    if (rc != FPM_OK) return rc;
    for (uint32_t i = 0; i < param; ++i) {
        // Clears the whole record before its values are set. Records are 5 bytes apart: card 2 has
        // its ID at bytes 10 to 13 and its action at 14.
        cards[i] = WiegandCommandCard{};
        cards[i].cardID = getLE32(data + kCardWire * i);
        cards[i].action = data[kCardWire * i + 4];
    }
    *count = static_cast<int>(param);
    return FPM_OK;
}

FPM_API int FPM_ClearAllWiegandCommandCard(void) { return serviceCommand(FPM_CMD_CLEAR_WIEGAND_COMMAND_CARDS); }

FPM_API int FPM_MakeWiegandConfiguration(ConfigBlockHeader* header, const uint8_t* block) {
    if (header == nullptr || block == nullptr) return FPM_ERR_INVALID_PARAM;
    header->type = FPM_CFG_WIEGAND;
    // The format inside the block decides the length, and the block must really hold that many
    // bytes, up to 248, because the checksum reads them all. No length is passed in to check this
    // against.
    header->length = blockLength(static_cast<int32_t>(getLE32(block + 4)));
    // Sums the block's bytes only, not the header, and needs the length set just before.
    header->checksum = byteSum(block, header->length);
    return FPM_OK;
}

}  // extern "C"
