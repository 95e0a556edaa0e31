// SPDX-License-Identifier: Apache-2.0
// The header's types carry the FPM_ prefix; the names they had before stay as the same types, so that
// programs written against them still build, and a program can leave them out.
#include <fpm/fpm.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

extern "C" {
size_t header_names_c_own_user_size(void);
size_t header_names_c_fpm_user_size(void);
size_t header_names_c_fpm_log_size(void);
}

#define FPM_SAME_TYPE(name) static_assert(std::is_same_v<name, FPM_##name>, #name " is FPM_" #name);
FPM_SAME_TYPE(UserInfo)
FPM_SAME_TYPE(UserInfoEx)
FPM_SAME_TYPE(ImageRecord)
FPM_SAME_TYPE(GreyBitmap)
FPM_SAME_TYPE(ConfigBlockHeader)
FPM_SAME_TYPE(ConfigFileHeader)
FPM_SAME_TYPE(ConfigParameterEntry)
FPM_SAME_TYPE(ParameterConfigBlock)
FPM_SAME_TYPE(TemplateDBHeader)
FPM_SAME_TYPE(TemplateDBRecord)
FPM_SAME_TYPE(OutputEventConfig)
FPM_SAME_TYPE(IOInputSetting)
FPM_SAME_TYPE(IOEventEntry)
FPM_SAME_TYPE(IOConfigBlock)
FPM_SAME_TYPE(GPIOInputEntry)
FPM_SAME_TYPE(GPIOOutputEntry)
FPM_SAME_TYPE(GPIOBuzzerEntry)
FPM_SAME_TYPE(GPIOWiegandEntry)
FPM_SAME_TYPE(GPIOEntry)
FPM_SAME_TYPE(GPIOConfigBlock)
FPM_SAME_TYPE(WiegandFormatHeader)
FPM_SAME_TYPE(WiegandField)
FPM_SAME_TYPE(WiegandParityBit)
FPM_SAME_TYPE(WiegandPassThroughFields)
FPM_SAME_TYPE(WiegandCustomFields)
FPM_SAME_TYPE(WiegandFieldRecord)
FPM_SAME_TYPE(WiegandConfigBlock)
FPM_SAME_TYPE(WiegandCommandCard)
FPM_SAME_TYPE(LogRecord)
FPM_SAME_TYPE(SmartCardHeader)
FPM_SAME_TYPE(SmartCardLayout)

TEST(TypeNames, AProgramWithItsOwnOldNamesBuildsBesideTheHeader) {
    // header_names_c.c defines its own UserInfo and LogRecord and includes the header with
    // FPM_NO_LEGACY_NAMES: its types keep their layout and the header's keep theirs.
    EXPECT_EQ(sizeof(int), header_names_c_own_user_size());
    EXPECT_EQ(sizeof(FPM_UserInfo), header_names_c_fpm_user_size());
    EXPECT_EQ(8u, header_names_c_fpm_user_size());
    EXPECT_EQ(static_cast<size_t>(FPM_LOG_RECORD_SIZE), header_names_c_fpm_log_size());
}
