// SPDX-License-Identifier: Apache-2.0
// The simulator's control channel: each line of the fuzzer's input is one command; every reply ends with
// exactly one "ok" or "error: ..." line and stays bounded (a blank line too: it is answered "ok").
#include <string>

#include "sim/control.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fpmsim::Line line(std::vector<fpmsim::ModuleConfig>(2));
    fpmsim::ControlTarget target{line, [] {}, "/dev/pts/none", 1};
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t nl = input.find('\n', start);
        if (nl == std::string::npos) nl = input.size();
        const std::string command = input.substr(start, nl - start);
        const std::string reply = fpmsim::run_control(target, command);
        start = nl + 1;
        if (reply.empty() || reply.back() != '\n') __builtin_trap();
        const std::size_t lastStart = reply.rfind('\n', reply.size() - 2);
        const std::string last = reply.substr(lastStart == std::string::npos ? 0 : lastStart + 1);
        if (last != "ok\n" && last.rfind("error: ", 0) != 0) __builtin_trap();
        if (reply.size() > (16u << 20)) __builtin_trap();
    }
    return 0;
}
