// SPDX-License-Identifier: Apache-2.0
// Serial transport: one port per process, raw 8N1, reads and writes bounded by poll().
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "fpm/link.h"

namespace fpm {
namespace {

// The longest a single read or write request waits before the loop looks at its counters again.
constexpr int kRequestWaitMs = 100;
// More than this many empty requests in a row, after something moved, end a transfer early.
constexpr int kIdleLimit = 20;

std::atomic<int> g_fd{-1};
std::atomic<int> g_ascii{0};
// How RTS is driven on the open port (FPM_RTS_CONTROL_*); 0 while no port is set up.
std::atomic<int> g_rtsControl{0};
// The driver's RS-485 settings as the port was opened with them, put back on closing when they were changed.
serial_rs485 g_rs485Before{};
bool g_rs485Changed = false;

// Device path for a port name: an absolute path as it is, COMn as /dev/ttyS(n-1), any other name under /dev.
std::string devicePath(const char* name) {
    std::string s(name);
    if (!s.empty() && s[0] == '/') return s;
    if (s.size() > 3 && (s.compare(0, 3, "COM") == 0 || s.compare(0, 3, "com") == 0)) {
        bool digits = true;
        for (size_t i = 3; i < s.size(); ++i) digits = digits && s[i] >= '0' && s[i] <= '9';
        if (digits && s.size() <= 9) {
            long n = std::stol(s.substr(3));
            if (n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
        }
    }
    return "/dev/" + s;
}

bool speedFor(int baud, speed_t& out) {
    switch (baud) {
    case 1200: out = B1200; return true;
    case 2400: out = B2400; return true;
    case 4800: out = B4800; return true;
    case 9600: out = B9600; return true;
    case 19200: out = B19200; return true;
    case 38400: out = B38400; return true;
    case 57600: out = B57600; return true;
    case 115200: out = B115200; return true;
    case 230400: out = B230400; return true;
    case 460800: out = B460800; return true;
    case 921600: out = B921600; return true;
    default: return false;
    }
}

// Output of completed writes is let out, never thrown away: every write has returned by then, so what
// is still queued is bytes the caller counts as sent (the acknowledgement of a last data packet, say).
// The line has no flow control, so the wait ends within their transmission time. A flush of the output
// side would lose them; on a pseudo-terminal it even drops bytes written earlier, through another
// descriptor, that the far end has not read yet.
void drainOutput(int fd) {
    while (tcdrain(fd) != 0 && errno == EINTR) {}
}

// Purging the port: queued output leaves, pending input is dropped.
void purge(int fd) {
    drainOutput(fd);
    tcflush(fd, TCIFLUSH);
}

// Direction control of a two-wire line: a driver that can switch an RS-485 transceiver is asked to raise
// RTS only while it sends; where it refuses (pseudo-terminals and most UARTs do), RTS is held on instead.
// Returns the FPM_RTS_CONTROL_* value the port got.
int setupDirectionControl(int fd) {
    serial_rs485 now{};
    if (ioctl(fd, TIOCGRS485, &now) == 0) {
        serial_rs485 want = now;
        want.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
        want.flags &= ~static_cast<__u32>(SER_RS485_RTS_AFTER_SEND);
        serial_rs485 got{};
        if (ioctl(fd, TIOCSRS485, &want) == 0 && ioctl(fd, TIOCGRS485, &got) == 0 &&
            (got.flags & SER_RS485_ENABLED) != 0 && (got.flags & SER_RS485_RTS_ON_SEND) != 0) {
            if (!g_rs485Changed) {
                g_rs485Before = now;
                g_rs485Changed = true;
            }
            return FPM_RTS_CONTROL_TOGGLE;
        }
        // A driver that took the request only in part is put back as it was.
        if (ioctl(fd, TIOCGRS485, &got) == 0 && got.flags != now.flags) (void)ioctl(fd, TIOCSRS485, &now);
    }
    int rts = TIOCM_RTS;
    (void)ioctl(fd, TIOCMBIS, &rts);  // a pseudo-terminal has no modem lines: nothing to refuse here
    return FPM_RTS_CONTROL_ENABLE;
}

// Raw 8N1, no flow control, reads that never block (the loops wait with poll), DTR raised, RTS raised
// while sending or held on (setupDirectionControl).
bool setupLine(int fd, int baud) {
    speed_t speed;
    if (!speedFor(baud, speed)) return false;
    drainOutput(fd);  // what was written at the old rate leaves at that rate
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_iflag |= INPCK;  // no parity bit, so the check has no effect
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return false;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return false;
    g_rtsControl.store(setupDirectionControl(fd));
    // Modem lines: a pseudo-terminal has none, so a refusal here is not a set-up failure.
    int dtr = TIOCM_DTR;
    (void)ioctl(fd, TIOCMBIS, &dtr);
    purge(fd);
    return true;
}

// Puts the driver's RS-485 settings back as the port was opened with them.
void restoreDirectionControl(int fd) {
    if (g_rs485Changed) (void)ioctl(fd, TIOCSRS485, &g_rs485Before);
    g_rs485Changed = false;
    g_rtsControl.store(0);
}

// Waits up to ms for the port to be ready in the given direction. >0 ready, 0 not yet, <0 failure.
int waitReady(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    for (;;) {
        int r = poll(&p, 1, ms);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return r;
        if (p.revents & events) return 1;
        return -1;  // POLLERR / POLLHUP / POLLNVAL without data
    }
}

int remainingMs(uint32_t start, int timeout) {
    long left = static_cast<long>(timeout) - static_cast<long>(tickMs() - start);
    if (left < 0) left = 0;
    return left < kRequestWaitMs ? static_cast<int>(left) : kRequestWaitMs;
}

// One request: whatever arrives within the bounded wait. Returns bytes read, 0 for none, -1 on failure.
int readRequest(int fd, uint8_t* dst, size_t want, int waitMs) {
    int ready = waitReady(fd, POLLIN, waitMs);
    if (ready == 0) return 0;
    if (ready < 0) return -1;
    for (;;) {
        ssize_t n = ::read(fd, dst, want);
        // Readable but nothing to read is a hung-up line (the far end closed, the adapter was pulled):
        // the request fails instead of being retried at once for the rest of the time-out.
        if (n > 0) return static_cast<int>(n);
        if (n == 0) return -1;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

int writeRequest(int fd, const uint8_t* src, size_t len, int waitMs) {
    int ready = waitReady(fd, POLLOUT, waitMs);
    if (ready == 0) return 0;
    if (ready < 0) return -1;
    for (;;) {
        ssize_t n = ::write(fd, src, len);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

// The request loop shared by reads and writes: one bounded request after another until the target is
// reached, the time-out has passed, a request fails, or more than kIdleLimit empty requests in a row
// follow the first bytes. Returns the characters moved.
template <typename Request>
int transfer(int target, int timeout, void (*report)(int, int), Request request) {
    const uint32_t start = tickMs();
    int total = 0;
    int idle = 0;
    do {
        int n = request(total, remainingMs(start, timeout));
        if (n < 0) break;  // a failed request latches nothing on Linux: just stop
        if (n > 0) {
            idle = 0;
        } else if (total > 0 && ++idle > kIdleLimit) {
            break;
        }
        total += n;
        report(total, target);
    } while (total < target && static_cast<int64_t>(tickMs() - start) < timeout);
    return total;
}

}  // namespace
}  // namespace fpm

using namespace fpm;

extern "C" {

FPM_API int FPM_InitCommPort(const char* port, int baudrate, int asciiMode) {
    if (g_fd.load() >= 0 || port == nullptr || *port == '\0') return FPM_ERR_PORT;
    const std::string path = devicePath(port);
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return FPM_ERR_PORT;
    // Exclusive use: the advisory lock keeps out other processes (root included), TIOCEXCL other openers.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return FPM_ERR_PORT;
    }
    if (isatty(fd)) (void)ioctl(fd, TIOCEXCL);
    g_fd.store(fd);
    if (!setupLine(fd, baudrate)) return FPM_ERR_PORT_SETUP;  // stays open for FPM_SetBaudrate / close
    g_baudRate.store(baudrate);
    g_ascii.store(asciiMode);
    g_channelType.store(kChannelSerial);
    return FPM_OK;
}

FPM_API int FPM_CloseCommPort(void) {
    int fd = g_fd.exchange(-1);
    if (fd >= 0) {
        purge(fd);
        restoreDirectionControl(fd);
        if (isatty(fd)) (void)ioctl(fd, TIOCNXCL);
        flock(fd, LOCK_UN);
        ::close(fd);
    }
    return FPM_OK;
}

FPM_API int FPM_SetBaudrate(int baudrate) {
    int fd = g_fd.load();
    if (fd < 0 || !setupLine(fd, baudrate)) return FPM_ERR_PORT_SETUP;
    g_baudRate.store(baudrate);
    return FPM_OK;
}

FPM_API void FPM_SetAsciiMode(int mode) { g_ascii.store(mode); }

FPM_API int FPM_ReadSerial(uint8_t* buffer, int count, int timeout) {
    int fd = g_fd.load();
    const bool ascii = g_ascii.load() != 0;
    if (fd < 0 || buffer == nullptr || count <= 0 || (ascii && count > INT_MAX / 2)) return -1;
    LineIn line(buffer, count, ascii);
    int total = transfer(line.size(), timeout, reportReadProgress, [&](int done, int waitMs) {
        return readRequest(fd, line.data() + done, static_cast<size_t>(line.size() - done), waitMs);
    });
    return total == 0 ? -1 : line.finish(total);
}

FPM_API int FPM_WriteSerial(const uint8_t* data, int count, int timeout) {
    int fd = g_fd.load();
    const bool ascii = g_ascii.load() != 0;
    if (fd < 0 || data == nullptr || count <= 0 || (ascii && count > INT_MAX / 2)) return -1;
    const LineOut line(data, count, ascii);
    int total = transfer(line.size(), timeout, reportWriteProgress, [&](int done, int waitMs) {
        return writeRequest(fd, line.data() + done, static_cast<size_t>(line.size() - done), waitMs);
    });
    total = line.dataBytes(total);
    return total > 0 ? total : -1;
}

FPM_API int FPM_ClearReadBuffer(void) {
    if (g_channelType.load() != kChannelSerial) return FPM_OK;
    int fd = g_fd.load();
    if (fd < 0) return FPM_ERR_PORT;
    tcflush(fd, TCIFLUSH);
    return FPM_OK;
}

FPM_API int FPM_ClearWriteBuffer(void) {
    if (g_channelType.load() != kChannelSerial) return FPM_OK;
    int fd = g_fd.load();
    if (fd < 0) return FPM_ERR_PORT;
    drainOutput(fd);
    return FPM_OK;
}

FPM_API int FPM_GetCommHandle(void) { return g_fd.load(); }

FPM_API int FPM_GetRTSControl(void) { return g_fd.load() >= 0 ? g_rtsControl.load() : 0; }

}  // extern "C"
