/* SPDX-License-Identifier: Apache-2.0 */
/* connect - opens the link to a module and says which module answers.
 *
 *   connect TARGET        (TARGET: HOST:PORT or a serial port) */
#include "example_link.h"

int main(int argc, char** argv) {
    int moduleType = 0, version = 0, sensorType = 0;
    uint32_t templates = 0, capacity = 0;
    int rc;
    if (argc != 2) {
        fprintf(stderr, "usage: %s HOST:PORT|SERIAL-PORT\n", argv[0]);
        return 2;
    }
    if (example_connect(argv[1]) != FPM_OK) return 3;
    rc = FPM_GetModuleInfo(&moduleType, &version, &sensorType);
    if (rc == FPM_OK) rc = FPM_GetNumOfTemplate(&templates);
    if (rc == FPM_OK) rc = FPM_GetMaxNumOfTemplate(&capacity);
    if (rc != FPM_OK) {
        fprintf(stderr, "%s\n", FPM_ErrorText(rc));
        example_disconnect();
        return 1;
    }
    printf("module: %s\n", FPM_GetModuleString(moduleType, version, sensorType));
    printf("templates: %u of %u\n", (unsigned)templates, (unsigned)capacity);
    example_disconnect();
    return 0;
}
