// SPDX-License-Identifier: Apache-2.0
// The public header: C and C++ lay its structures out alike, and the layouts
// match the bytes the module sends and the files hold.
#include <fpm/fpm.h>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" {
size_t header_c_layout_count(void);
const char* header_c_layout_name(size_t index);
size_t header_c_layout_value(size_t index);
}

namespace {

// The # operator turns the argument into text, so UserInfo gives the key "sizeof(UserInfo)".
// Lookups go by this exact spelling, so the C names and the expected table below must match it to
// the character. The trailing comma belongs to the macro, which is why the list entries carry
// none.
#define FPM_LAYOUT_SIZE(type)           {"sizeof(" #type ")", sizeof(type)},
// Adjacent literals join into one key with a single space after the comma, as in
// "offsetof(UserInfoEx, rule)".
#define FPM_LAYOUT_OFFSET(type, member) {"offsetof(" #type ", " #member ")", offsetof(type, member)},

const std::map<std::string, size_t>& cppLayout() {
    static const std::map<std::string, size_t> layout = {
        FPM_LAYOUT_SIZE(UserInfo) FPM_LAYOUT_OFFSET(UserInfo, numOfTemplate) FPM_LAYOUT_OFFSET(
            UserInfo, securityLevel) FPM_LAYOUT_SIZE(UserInfoEx) FPM_LAYOUT_OFFSET(UserInfoEx, templateTag)
            FPM_LAYOUT_OFFSET(UserInfoEx, numOfTemplate) FPM_LAYOUT_OFFSET(UserInfoEx, rule) FPM_LAYOUT_OFFSET(
                UserInfoEx, templateAttribute) FPM_LAYOUT_OFFSET(UserInfoEx, securityLevel) FPM_LAYOUT_SIZE(ImageRecord)
                FPM_LAYOUT_OFFSET(ImageRecord, format) FPM_LAYOUT_OFFSET(ImageRecord, dataSize) FPM_LAYOUT_SIZE(
                    GreyBitmap) FPM_LAYOUT_SIZE(ConfigBlockHeader) FPM_LAYOUT_SIZE(ConfigFileHeader)
                    FPM_LAYOUT_OFFSET(ConfigFileHeader, comment) FPM_LAYOUT_SIZE(ParameterConfigBlock) FPM_LAYOUT_SIZE(
                        TemplateDBHeader) FPM_LAYOUT_SIZE(TemplateDBRecord) FPM_LAYOUT_SIZE(OutputEventConfig)
                        FPM_LAYOUT_SIZE(IOConfigBlock) FPM_LAYOUT_OFFSET(IOConfigBlock, numOfEntry) FPM_LAYOUT_OFFSET(
                            IOConfigBlock, entry) FPM_LAYOUT_SIZE(GPIOInputEntry) FPM_LAYOUT_SIZE(GPIOWiegandEntry)
                            FPM_LAYOUT_SIZE(GPIOEntry) FPM_LAYOUT_SIZE(GPIOConfigBlock) FPM_LAYOUT_OFFSET(
                                GPIOConfigBlock, entry) FPM_LAYOUT_SIZE(WiegandFormatHeader)
                                FPM_LAYOUT_SIZE(WiegandPassThroughFields) FPM_LAYOUT_SIZE(WiegandCustomFields)
                                    FPM_LAYOUT_OFFSET(WiegandCustomFields, field) FPM_LAYOUT_OFFSET(
                                        WiegandCustomFields, numOfParity) FPM_LAYOUT_OFFSET(WiegandCustomFields, parity)
                                        FPM_LAYOUT_SIZE(WiegandFieldRecord) FPM_LAYOUT_SIZE(WiegandConfigBlock)
                                            FPM_LAYOUT_OFFSET(WiegandConfigBlock, header) FPM_LAYOUT_OFFSET(
                                                WiegandConfigBlock, fields) FPM_LAYOUT_SIZE(WiegandCommandCard)
                                                FPM_LAYOUT_SIZE(LogRecord) FPM_LAYOUT_OFFSET(LogRecord, second)
                                                    FPM_LAYOUT_OFFSET(LogRecord, userID) FPM_LAYOUT_OFFSET(
                                                        LogRecord, customField) FPM_LAYOUT_SIZE(SmartCardHeader)
                                                        FPM_LAYOUT_OFFSET(SmartCardHeader, securityAndLimit)
                                                            FPM_LAYOUT_OFFSET(SmartCardHeader, templateSize1)
                                                                FPM_LAYOUT_OFFSET(SmartCardHeader, duress2)
                                                                    FPM_LAYOUT_OFFSET(SmartCardHeader, templateSize2)
                                                                        FPM_LAYOUT_SIZE(SmartCardLayout)
                                                                            FPM_LAYOUT_OFFSET(SmartCardLayout,
                                                                                              template2Blocks)};
    return layout;
}

TEST(PublicHeader, CAndCppLayOutTheStructuresAlike) {
    const auto& cpp = cppLayout();
    ASSERT_EQ(header_c_layout_count(), cpp.size()) << "the C and C++ tables list different items";
    for (size_t i = 0; i < header_c_layout_count(); ++i) {
        const std::string name = header_c_layout_name(i);
        const auto it = cpp.find(name);
        ASSERT_NE(it, cpp.end()) << name << " is measured in C only";
        EXPECT_EQ(header_c_layout_value(i), it->second) << name;
    }
}

// Sizes and offsets that the wire protocol and the file formats fix.
TEST(PublicHeader, LayoutsMatchTheWireAndFileFormats) {
    struct Case {
        const char* name;
        size_t expected;
    };
    const Case cases[] = {
        {"sizeof(UserInfo)", 8},
        {"sizeof(UserInfoEx)", 60},
        {"offsetof(UserInfoEx, templateTag)", 4},
        {"offsetof(UserInfoEx, numOfTemplate)", 44},
        {"offsetof(UserInfoEx, rule)", 45},
        {"offsetof(UserInfoEx, templateAttribute)", 46},
        {"offsetof(UserInfoEx, securityLevel)", 56},
        {"sizeof(ImageRecord)", 28},
        {"offsetof(ImageRecord, format)", 16},
        {"offsetof(ImageRecord, dataSize)", 20},
        {"sizeof(ConfigBlockHeader)", 12},
        {"sizeof(ConfigFileHeader)", 264},
        {"offsetof(ConfigFileHeader, comment)", 8},
        {"sizeof(ParameterConfigBlock)", 284},
        {"sizeof(TemplateDBHeader)", 20},
        {"sizeof(TemplateDBRecord)", 16},
        {"sizeof(IOConfigBlock)", 1816},
        {"offsetof(IOConfigBlock, numOfEntry)", 12},
        {"offsetof(IOConfigBlock, entry)", 16},
        {"sizeof(GPIOConfigBlock)", 1600},
        {"offsetof(GPIOConfigBlock, entry)", 64},
        {"sizeof(WiegandPassThroughFields)", 100},
        {"sizeof(WiegandCustomFields)", 236},
        {"offsetof(WiegandCustomFields, field)", 8},
        {"offsetof(WiegandCustomFields, numOfParity)", 104},
        {"offsetof(WiegandCustomFields, parity)", 108},
        {"sizeof(WiegandConfigBlock)", 248},
        {"offsetof(WiegandConfigBlock, header)", 4},
        {"offsetof(WiegandConfigBlock, fields)", 12},
        {"sizeof(LogRecord)", 16},
        {"offsetof(LogRecord, second)", 7},
        {"offsetof(LogRecord, userID)", 8},
        {"offsetof(LogRecord, customField)", 12},
        {"sizeof(SmartCardHeader)", 22},
        {"offsetof(SmartCardHeader, securityAndLimit)", 14},
        {"offsetof(SmartCardHeader, templateSize1)", 17},
        {"offsetof(SmartCardHeader, duress2)", 19},
        {"offsetof(SmartCardHeader, templateSize2)", 20},
        {"sizeof(SmartCardLayout)", 7},
        {"offsetof(SmartCardLayout, template2Blocks)", 6},
    };
    const auto& cpp = cppLayout();
    for (const Case& c : cases) {
        const auto it = cpp.find(c.name);
        ASSERT_NE(it, cpp.end()) << c.name;
        EXPECT_EQ(it->second, c.expected) << c.name;
    }
}

template <typename T, size_t N>
T fromBytes(const std::array<uint8_t, N>& bytes) {
    static_assert(sizeof(T) <= N);
    T value;
    std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
}

// Records copied byte for byte from the module's answer decode field by field.
TEST(PublicHeader, RecordsDecodeTheModulesBytes) {
    const std::array<uint8_t, 16> logBytes = {23, 1, 99, 12, 31, 23, 59, 58, 0x07, 0, 0, 0, 0x78, 0x56, 0x34, 0x12};
    const auto log = fromBytes<LogRecord>(logBytes);
    EXPECT_EQ(log.event, FPM_EVENT_ENROLL_SUCCESS);
    EXPECT_EQ(log.source, FPM_LOG_SOURCE_HOST);
    EXPECT_EQ(log.year, 99);
    EXPECT_EQ(log.month, 12);
    EXPECT_EQ(log.day, 31);
    EXPECT_EQ(log.hour, 23);
    EXPECT_EQ(log.minute, 59);
    EXPECT_EQ(log.second, 58);
    EXPECT_EQ(log.userID, 7u);
    EXPECT_EQ(log.customField, 0x12345678u);

    // 350-byte templates (0x015E), two of them, the second a duress finger.
    const std::array<uint8_t, 22> cardBytes = {0x2A, 0,    0,    0,    0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                               0x88, 0xEE, 0xEE, 0x35, 2,    0,    0x5E, 0x01, 1,    0x5E, 0x01};
    const auto card = fromBytes<SmartCardHeader>(cardBytes);
    const uint32_t userID = card.userID, serialLow = card.serialLow, serialHigh = card.serialHigh;
    const uint16_t size1 = card.templateSize1, size2 = card.templateSize2;
    EXPECT_EQ(userID, 42u);
    EXPECT_EQ(serialLow, 0x44332211u);
    EXPECT_EQ(serialHigh, 0x88776655u);
    EXPECT_EQ(card.securityAndLimit, 0x35);
    EXPECT_EQ(card.numOfTemplate, 2);
    EXPECT_EQ(card.duress1, 0);
    EXPECT_EQ(size1, 350);
    EXPECT_EQ(card.duress2, 1);
    EXPECT_EQ(size2, 350);

    const std::array<uint8_t, 7> layoutBytes = {0x3E, 0x01, 4, 5, 20, 25, 20};
    const auto layout = fromBytes<SmartCardLayout>(layoutBytes);
    const uint16_t templateSize = layout.templateSize;
    EXPECT_EQ(templateSize, 318);
    EXPECT_EQ(layout.headerBlock, 4);
    EXPECT_EQ(layout.template1Block, 5);
    EXPECT_EQ(layout.template1Blocks, 20);
    EXPECT_EQ(layout.template2Block, 25);
    EXPECT_EQ(layout.template2Blocks, 20);

    // Pulse pattern fields in order delay, count, high, low.
    const std::array<uint8_t, 8> eventBytes = {0xF4, 0x01, 2, 0, 100, 0, 50, 0};
    const auto event = fromBytes<OutputEventConfig>(eventBytes);
    EXPECT_EQ(event.delay, 500);
    EXPECT_EQ(event.count, 2);
    EXPECT_EQ(event.high, 100);
    EXPECT_EQ(event.low, 50);
}

TEST(PublicHeader, FileHeadersCarryTheirSignatures) {
    std::array<uint8_t, 264> cfg{};
    const uint8_t cfgStart[] = {0xF4, 0xF3, 0xF2, 0xF1, 3, 0, 0, 0, 'A', 'b', 0};
    std::memcpy(cfg.data(), cfgStart, sizeof cfgStart);
    const auto cfgHeader = fromBytes<ConfigFileHeader>(cfg);
    EXPECT_EQ(cfgHeader.signature, FPM_CFG_SIGNATURE);
    EXPECT_EQ(cfgHeader.blockCount, 3u);
    EXPECT_STREQ(cfgHeader.comment, "Ab");

    const std::array<uint8_t, 20> db = {0x4F, 0x3F, 0x2F, 0x1F, 1, 0, 0,    0,    2, 0,
                                        0,    0,    0x80, 0x01, 0, 0, 0x10, 0x03, 0, 0};
    const auto dbHeader = fromBytes<TemplateDBHeader>(db);
    EXPECT_EQ(dbHeader.magic, FPM_DB_MAGIC);
    EXPECT_EQ(dbHeader.numOfUser, 1u);
    EXPECT_EQ(dbHeader.numOfTemplate, 2u);
    EXPECT_EQ(dbHeader.templateSize, 384u);
    EXPECT_EQ(dbHeader.totalLength, 784u);  // 16 + 2 x 384
}

TEST(PublicHeader, PixelAndBitmapRowMacrosPointPastTheHeaders) {
    std::vector<uint32_t> storage(1200);  // word storage keeps the headers aligned
    auto* record = reinterpret_cast<ImageRecord*>(storage.data());
    EXPECT_EQ(FPM_IMAGE_PIXELS(record) - reinterpret_cast<uint8_t*>(record), 28);

    auto* bitmap = reinterpret_cast<GreyBitmap*>(storage.data());
    bitmap->paletteEntries = 256;
    EXPECT_EQ(FPM_BITMAP_PALETTE(bitmap) - reinterpret_cast<uint8_t*>(bitmap), 16);
    EXPECT_EQ(FPM_BITMAP_ROWS(bitmap) - reinterpret_cast<uint8_t*>(bitmap), 16 + 1024);
    bitmap->paletteEntries = 0;
    EXPECT_EQ(FPM_BITMAP_ROWS(bitmap) - reinterpret_cast<uint8_t*>(bitmap), 16);
}

}  // namespace
