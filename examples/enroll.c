/* SPDX-License-Identifier: Apache-2.0 */
/* enroll - enrols a finger under a user ID and reports each scan as it happens.
 *
 *   enroll TARGET ID        (ID 0: the module picks a free ID) */
#include "example_link.h"

/* Called by the library on the thread that runs FPM_Enroll() for each
 * intermediate answer of the module. */
static int on_enroll(int result, int enrollMode, int successCount) {
    (void)enrollMode;
    if (result == FPM_RESULT_SCAN_SUCCESS) printf("scan %d taken, lift the finger\n", successCount);
    else if (result == FPM_RESULT_SUCCESS) printf("first scan accepted, place the same finger again\n");
    else if (result == FPM_RESULT_CONTINUE) printf("administrator verified\n");
    fflush(stdout);
    return 0;
}

int main(int argc, char** argv) {
    uint32_t id, enrolled = 0, quality = 0, mode = 0;
    uint8_t option;
    int rc;
    if (argc != 3) {
        fprintf(stderr, "usage: %s HOST:PORT|SERIAL-PORT ID\n", argv[0]);
        return 2;
    }
    id = (uint32_t)strtoul(argv[2], NULL, 0);
    option = id == 0 ? FPM_ENROLL_OPTION_AUTO_ID : FPM_ENROLL_OPTION_NONE;
    if (example_connect(argv[1]) != FPM_OK) return 3;
    /* In the "II" enrol modes each scan is a command of its own. */
    rc = FPM_GetSysParameter(FPM_PARAM_ENROLL_MODE, &mode);
    FPM_SetEnrollCallback(on_enroll);
    if (rc == FPM_OK) {
        printf("place a finger on the sensor\n");
        fflush(stdout);
        rc = FPM_Enroll(id, option, &enrolled, &quality);
    }
    if (rc == FPM_OK && (mode == FPM_ENROLL_MODE_TWO_TIMES_II || mode == FPM_ENROLL_MODE_TWO_TEMPLATES_II)) {
        printf("place the same finger again\n");
        fflush(stdout);
        rc = FPM_EnrollContinue(id == 0 ? enrolled : id, &enrolled, &quality);
    }
    FPM_SetEnrollCallback(NULL);
    if (rc != FPM_OK) {
        fprintf(stderr, "enrol: %s\n", FPM_ErrorText(rc));
        example_disconnect();
        return 1;
    }
    printf("enrolled user %u, image quality %u\n", (unsigned)enrolled, (unsigned)quality);
    example_disconnect();
    return 0;
}
