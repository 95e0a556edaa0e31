// SPDX-License-Identifier: Apache-2.0
// Preloaded into fpmctl by the CLI tests: holds fpmctl for a while between a prompt and the request that
// follows it, as a busy machine may. After fpmctl printed a line holding FPM_TEST_HOLD_AFTER on standard
// error, the next clearing of the serial port's input (the step before a request goes out) is done, then
// "[held]" goes to standard error and the thread sleeps FPM_TEST_HOLD_MS (default 1000) before going on.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static atomic_int armed;

// fpmctl prints its messages as fprintf(stderr, "%s\n", text).
static void look_at(FILE* stream, const char* format, va_list ap) {
    const char* trigger = getenv("FPM_TEST_HOLD_AFTER");
    if (trigger == NULL || stream != stderr || strcmp(format, "%s\n") != 0) return;
    va_list copy;
    va_copy(copy, ap);
    const char* text = va_arg(copy, const char*);
    va_end(copy);
    if (text != NULL && strstr(text, trigger) != NULL) atomic_store(&armed, 1);
}

static int print(FILE* stream, const char* format, va_list ap) {
    look_at(stream, format, ap);
    return vfprintf(stream, format, ap);
}

int fprintf(FILE* stream, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int n = print(stream, format, ap);
    va_end(ap);
    return n;
}

// The same where fprintf is built with _FORTIFY_SOURCE.
int __fprintf_chk(FILE* stream, int flag, const char* format, ...) {
    (void)flag;
    va_list ap;
    va_start(ap, format);
    const int n = print(stream, format, ap);
    va_end(ap);
    return n;
}

int tcflush(int fd, int queue) {
    static int (*next)(int, int);
    if (next == NULL) *(void**)&next = dlsym(RTLD_NEXT, "tcflush");
    const int rc = next(fd, queue);
    if (queue == TCIFLUSH && atomic_exchange(&armed, 0)) {
        const char* ms_text = getenv("FPM_TEST_HOLD_MS");
        const long ms = ms_text != NULL ? strtol(ms_text, NULL, 10) : 1000;
        (void)!write(STDERR_FILENO, "[held]\n", 7);
        struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
        while (nanosleep(&t, &t) != 0) {}
    }
    return rc;
}
