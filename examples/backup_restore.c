/* SPDX-License-Identifier: Apache-2.0 */
/* backup_restore - copies a module's templates and access rules into a file,
 * or rebuilds a module's store from such a file.
 *
 *   backup_restore TARGET backup FILE
 *   backup_restore TARGET restore FILE     (erases the module's store first)
 *
 * FPM_SaveDB() writes under a temporary name and renames the file into place,
 * so a failed backup leaves an earlier file as it was. FPM_LoadDB() checks the
 * whole file against the module before it erases anything. */
#include "example_link.h"

static int progress(int index, int total) {
    fprintf(stderr, "\r%d of %d users", index + 1, total);
    if (index + 1 == total) fputc('\n', stderr);
    return 0;
}

int main(int argc, char** argv) {
    int rc;
    if (argc != 4 || (strcmp(argv[2], "backup") != 0 && strcmp(argv[2], "restore") != 0)) {
        fprintf(stderr, "usage: %s HOST:PORT|SERIAL-PORT backup|restore FILE\n", argv[0]);
        return 2;
    }
    if (example_connect(argv[1]) != FPM_OK) return 3;
    FPM_SetUserInfoCallback(progress);
    rc = strcmp(argv[2], "backup") == 0 ? FPM_SaveDB(argv[3]) : FPM_LoadDB(argv[3]);
    FPM_SetUserInfoCallback(NULL);
    if (rc != FPM_OK) {
        fprintf(stderr, "%s %s: %s\n", argv[2], argv[3], FPM_ErrorText(rc));
        example_disconnect();
        return 1;
    }
    printf("%s %s: done\n", argv[2], argv[3]);
    example_disconnect();
    return 0;
}
