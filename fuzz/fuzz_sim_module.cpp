// SPDX-License-Identifier: Apache-2.0
// The simulator's module side: the fuzzer's bytes arrive from the host in pieces, on a line of two
// modules in network protocol or one in single protocol, with time moving on between the pieces. The
// answers are bounded by what the modules may say.
#include <span>

#include "sim/line.h"

namespace {

class CountingPort : public fpmsim::Port {
public:
    explicit CountingPort(int baud) : baud_(baud) {}
    int line_baud() const override { return baud_; }
    void send(fpmsim::Bytes bytes, fpmsim::TimePoint, int) override { queued_ += bytes.size(); }
    void hang_up() override {}
    std::size_t queued() const { return queued_; }

private:
    int baud_;
    std::size_t queued_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return -1;
    const bool network = data[0] & 1;
    std::vector<fpmsim::ModuleConfig> modules(network ? 2 : 1);
    if (network) {
        modules[0].network_mode = modules[1].network_mode = 1;
        modules[1].module_id = 2;
    }
    modules[0].ascii = (data[0] & 2) != 0;
    fpmsim::Line line(modules);
    CountingPort port((data[0] & 4) ? 0 : 115200);
    fpmsim::TimePoint now{};
    // Pieces of up to 64 bytes, each followed by a second of line time.
    std::size_t at = 1;
    while (at < size) {
        const std::size_t n = std::min<std::size_t>(size - at, 1 + data[at] % 64);
        line.feed(port, std::span<const std::uint8_t>(data + at, n), now);
        at += n;
        now += std::chrono::seconds(1);
        line.tick(now);
    }
    now += std::chrono::hours(1);
    line.tick(now);
    line.port_closed(port);
    // A request answers with at most a store's worth of data; nothing near this without a bug.
    if (port.queued() > (256u << 20)) __builtin_trap();
    return 0;
}
