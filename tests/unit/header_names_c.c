/* SPDX-License-Identifier: Apache-2.0 */
/* A C program with types of its own named like the header's types before they took the FPM_
 * prefix: with FPM_NO_LEGACY_NAMES the header declares only FPM_ names and both sets coexist. */
typedef struct UserInfo {
    int ownField;
} UserInfo;
typedef struct LogRecord {
    char text[40];
} LogRecord;
typedef int ImageRecord;
typedef struct GPIOEntry GPIOEntry;

#define FPM_NO_LEGACY_NAMES
#include <fpm/fpm.h>

#include <stddef.h>

size_t header_names_c_own_user_size(void) { return sizeof(UserInfo); }
size_t header_names_c_fpm_user_size(void) { return sizeof(FPM_UserInfo); }
size_t header_names_c_fpm_log_size(void) { return sizeof(FPM_LogRecord); }
