/* SPDX-License-Identifier: Apache-2.0 */
/* A program that links the installed library through its CMake package and through pkg-config. */
#include <fpm/fpm.h>
#include <stdio.h>

int main(void) {
    /* 0xB0 is the fake-finger result byte; an unlisted byte maps to the catch-all code. */
    if (FPM_GetErrorCode(0xB0) != FPM_ERR_FAKE_FINGER || FPM_GetErrorCode(0x61) != FPM_ERR_UNKNOWN) return 1;
    FPM_SetGenericCommandTimeout(1234);
    if (FPM_GetGenericCommandTimeout() != 1234) return 1;
    printf("ok (libfpm %s)\n", FPM_VERSION);
    return 0;
}
