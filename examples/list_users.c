/* SPDX-License-Identifier: Apache-2.0 */
/* list_users - lists the users enrolled in a module with their access rules.
 *
 *   list_users TARGET */
#include "example_link.h"

int main(int argc, char** argv) {
    FPM_UserInfo* users;
    uint32_t capacity = 0, numOfUser = 0, numOfTemplate = 0, i;
    int rc;
    if (argc != 2) {
        fprintf(stderr, "usage: %s HOST:PORT|SERIAL-PORT\n", argv[0]);
        return 2;
    }
    if (example_connect(argv[1]) != FPM_OK) return 3;
    /* Room for one record per template always suffices: every user holds one. */
    rc = FPM_GetMaxNumOfTemplate(&capacity);
    if (rc != FPM_OK) {
        fprintf(stderr, "%s\n", FPM_ErrorText(rc));
        example_disconnect();
        return 1;
    }
    users = calloc(capacity ? capacity : 1, sizeof *users);
    if (users == NULL) {
        example_disconnect();
        return 1;
    }
    rc = FPM_GetAllUserInfo(users, &numOfUser, &numOfTemplate);
    if (rc != FPM_OK) {
        fprintf(stderr, "%s\n", FPM_ErrorText(rc));
        free(users);
        example_disconnect();
        return 1;
    }
    FPM_SortUserInfo(users, numOfUser);
    printf("%u users, %u templates\n", (unsigned)numOfUser, (unsigned)numOfTemplate);
    for (i = 0; i < numOfUser; ++i)
        printf("user %u: %u template(s), admin level %u, security level %u\n", (unsigned)users[i].userID,
               (unsigned)users[i].numOfTemplate, (unsigned)users[i].adminLevel, (unsigned)users[i].securityLevel);
    free(users);
    example_disconnect();
    return 0;
}
