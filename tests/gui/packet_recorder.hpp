// SPDX-License-Identifier: Apache-2.0
// Records the request packets the library sends while it lives (command, param, size, flag), from
// whichever thread sends them.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "fpm/fpm.h"
#include "window_thread_check.hpp"

namespace orvtest {

// Sent packets are decoded by one static observer and appended to a log shared by the whole
// process, which tests read back as copies. Constructing a recorder empties that log and installs
// the observer; destroying it takes the observer out again. Two recorders alive together therefore
// see the same log, and making the second wipes what the first had gathered.
struct SentPacket {
    int command;
    std::uint32_t param;
    std::uint32_t size;
    int flag;
    bool operator==(const SentPacket&) const = default;
};

class PacketRecorder {
public:
    PacketRecorder() {
        // Held while the log is emptied and the observer installed, so a packet observed on
        // another thread waits for the clear.
        std::lock_guard lock(mu());
        log().clear();
        set_recorder(&PacketRecorder::observe);  // the fixture's send watch passes packets on
    }
    ~PacketRecorder() { set_recorder(nullptr); }
    PacketRecorder(const PacketRecorder&) = delete;
    PacketRecorder& operator=(const PacketRecorder&) = delete;

    std::vector<SentPacket> sent() const {
        std::lock_guard lock(mu());
        return log();
    }
    // The packets of `command`.
    std::vector<SentPacket> sent(int command) const {
        std::vector<SentPacket> out;
        for (const SentPacket& p : sent())
            if (p.command == command) out.push_back(p);
        return out;
    }
    std::vector<int> commands() const {
        std::vector<int> out;
        for (const SentPacket& p : sent()) out.push_back(p.command);
        return out;
    }

private:
    static std::mutex& mu() {
        static std::mutex m;
        return m;
    }
    static std::vector<SentPacket>& log() {
        static std::vector<SentPacket> v;
        return v;
    }
    static int observe(const std::uint8_t* p) {
        // The first byte decides which accessor can read the fields, since network packets have a
        // layout of their own.
        const bool network = p[0] == FPM_NETWORK_PACKET_START_CODE;
        auto field = [&](int type) {
            return network ? FPM_GetNetworkPacketValue(type, p) : FPM_GetPacketValue(type, p);
        };
        std::lock_guard lock(mu());
        log().push_back({static_cast<int>(field(FPM_FIELD_COMMAND)), field(FPM_FIELD_PARAM), field(FPM_FIELD_SIZE),
                         static_cast<int>(field(FPM_FIELD_FLAG))});
        return 0;
    }
};

}  // namespace orvtest
