// SPDX-License-Identifier: Apache-2.0
// Secrets that fpmctl reads (the unlock password, the smart-card site keys): from a file of the owner's,
// from the terminal without echo, or from standard input; never from the command line, where other users
// could read them. They are read byte by byte into fixed buffers and wiped once used.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/cli.hpp"

namespace fpmctl {
namespace {

constexpr std::size_t kMaxSecret = 64;  // bytes

// One line (without its end) from fd into buf, byte by byte, so that no stdio or string buffer keeps a
// copy of the secret. Returns its length (cap + 1 for a line longer than the room, whose rest is read and
// dropped), or -1 for a read error.
long read_secret_line(int fd, char* buf, std::size_t cap) {
    std::size_t n = 0;
    bool longer = false;
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0 || c == '\n') break;
        if (n < cap) buf[n++] = c;
        else longer = true;
    }
    return longer ? static_cast<long>(cap) + 1 : static_cast<long>(n);
}

}  // namespace

bool read_hex_secret(const Args& a, const std::string& file_option, const std::string& prompt, const std::string& what,
                     uint8_t* out, std::size_t size, std::string& error) {
    char text[256];
    long n = -1;
    if (a.has(file_option)) {
        const std::string path = a.value(file_option);
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return error = "cannot read " + path + ": " + std::strerror(errno), false;
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return error = path + " is not a regular file", false;
        }
        if ((st.st_mode & 077) != 0) {
            ::close(fd);
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
            return error = "permissions " + std::string(mode) + " of " + path + " are too open: a " + what +
                           " file must be for its owner alone (chmod 600 " + path + ")",
                   false;
        }
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        n = read_secret_line(fd, text, sizeof text);
        ::close(fd);
        if (n < 0) return error = "cannot read " + path, false;
    } else if (isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "%s", prompt.c_str());
        termios old{};
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        n = read_secret_line(STDIN_FILENO, text, sizeof text);
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::fprintf(stderr, "\n");
    } else {
        n = read_secret_line(STDIN_FILENO, text, sizeof text);
    }
    char digits[2 * kMaxSecret];
    const std::size_t want = 2 * std::min(size, kMaxSecret);
    std::size_t d = 0;
    bool ok = n >= 0 && n <= static_cast<long>(sizeof text);
    for (long i = 0; ok && i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (std::isspace(c)) continue;
        if (!std::isxdigit(c) || d == want) ok = false;
        else digits[d++] = static_cast<char>(c);
    }
    ok = ok && size <= kMaxSecret && d == want;
    auto nibble = [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
    };
    for (std::size_t i = 0; ok && i < size; ++i)
        out[i] = static_cast<uint8_t>(nibble(digits[2 * i]) << 4 | nibble(digits[2 * i + 1]));
    explicit_bzero(text, sizeof text);
    explicit_bzero(digits, sizeof digits);
    if (!ok) return error = "the " + what + " must be " + std::to_string(2 * size) + " hexadecimal digits", false;
    return true;
}

}  // namespace fpmctl
