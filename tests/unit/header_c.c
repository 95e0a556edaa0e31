/* SPDX-License-Identifier: Apache-2.0 */
/* The public header seen from C: the layout of its structures as a C compiler
 * lays them out, for comparison with the C++ view in test_header.cpp. */
#include <fpm/fpm.h>

#include <stddef.h>

/* Builds a constant table of sizes and member offsets as the C compiler computes them and hands it
   out through three functions with external linkage. A caller asks for the count, then reads name
   and value with the same index from 0 to count - 1. The table is fixed at compile time, so the
   functions need no set-up and can be called in any order. */
typedef struct LayoutEntry {
    const char* name;
    size_t value;
} LayoutEntry;

/* The # operator spells the argument as text, so UserInfo becomes {"sizeof(UserInfo)",
   sizeof(UserInfo)}. The trailing comma belongs to the macro: uses follow each other without a
   separator, and a comma written between two of them would not compile. */
#define FPM_LAYOUT_SIZE(type)           {"sizeof(" #type ")", sizeof(type)},
/* An offset reveals what a size can hide: two members of equal size that trade places leave sizeof
   unchanged but move both offsets. offsetof cannot be applied to a bit-field. */
#define FPM_LAYOUT_OFFSET(type, member) {"offsetof(" #type ", " #member ")", offsetof(type, member)},

/* An entry's index is its place here, so inserting one shifts those behind it; the names identify
   an entry regardless of its place. */
static const LayoutEntry layout[] = {
    FPM_LAYOUT_SIZE(UserInfo) FPM_LAYOUT_OFFSET(UserInfo, numOfTemplate) FPM_LAYOUT_OFFSET(
        UserInfo, securityLevel) FPM_LAYOUT_SIZE(UserInfoEx) FPM_LAYOUT_OFFSET(UserInfoEx, templateTag)
        FPM_LAYOUT_OFFSET(UserInfoEx, numOfTemplate) FPM_LAYOUT_OFFSET(UserInfoEx, rule) FPM_LAYOUT_OFFSET(
            UserInfoEx, templateAttribute) FPM_LAYOUT_OFFSET(UserInfoEx, securityLevel) FPM_LAYOUT_SIZE(ImageRecord)
            FPM_LAYOUT_OFFSET(ImageRecord, format) FPM_LAYOUT_OFFSET(ImageRecord, dataSize) FPM_LAYOUT_SIZE(GreyBitmap)
                FPM_LAYOUT_SIZE(ConfigBlockHeader) FPM_LAYOUT_SIZE(ConfigFileHeader) FPM_LAYOUT_OFFSET(
                    ConfigFileHeader, comment) FPM_LAYOUT_SIZE(ParameterConfigBlock) FPM_LAYOUT_SIZE(TemplateDBHeader)
                    FPM_LAYOUT_SIZE(TemplateDBRecord) FPM_LAYOUT_SIZE(OutputEventConfig) FPM_LAYOUT_SIZE(IOConfigBlock)
                        FPM_LAYOUT_OFFSET(IOConfigBlock, numOfEntry) FPM_LAYOUT_OFFSET(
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

/* These prototypes let the compiler check the definitions below against them. C++ code calling
   these functions must declare them extern "C", or the names will not link. */
size_t header_c_layout_count(void);
const char* header_c_layout_name(size_t index);
size_t header_c_layout_value(size_t index);

/* Derived from the array, so a new entry is counted without a change here. */
size_t header_c_layout_count(void) { return sizeof layout / sizeof layout[0]; }

/* An index equal to the count already gives NULL. The names are string literals, which live as
   long as the program and must not be freed. */
const char* header_c_layout_name(size_t index) { return index < header_c_layout_count() ? layout[index].name : NULL; }

size_t header_c_layout_value(size_t index) {
    /* The mark for a bad index is the largest size_t, because 0 is a genuine offset, that of a
       structure's first member. */
    return index < header_c_layout_count() ? layout[index].value : (size_t)-1;
}
