// Script pieces shared by the service tests (users, template database, images): parameter reads and writes,
// data packets in both directions, little-endian fields, and a fixture with a TCP peer and a clean library.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fpm/fpm.h"
#include "support/check.hpp"
#include "support/files.hpp"
#include "support/library_link.hpp"

namespace fpmtest {

inline Bytes le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

inline std::uint32_t sumOf(const Bytes& b) {
    std::uint32_t s = 0;
    for (std::uint8_t x : b) s += x;
    return s;
}

inline Bytes slice(const Bytes& b, std::size_t from, std::size_t n) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
}

// "SR" of one system parameter, answered with value.
inline Script& answerParameter(Script& s, std::uint8_t id, std::uint32_t value) {
    return s.expect(packet(0x03, 0, 0, id)).reply(packet(0x03, 0, value, 0x61));
}

// "SW" of one system parameter, acknowledged.
inline Script& acceptParameter(Script& s, std::uint8_t id, std::uint32_t value) {
    return s.expect(packet(0x01, 0, value, id)).reply(packet(0x01, 0, 0, 0x61));
}

// The module sends block as data packets of chunk bytes; the library acknowledges each with 0x83.
inline Script& moduleSends(Script& s, std::uint8_t command, const Bytes& block, std::size_t chunk) {
    const std::size_t n = (block.size() + chunk - 1) / chunk;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t len = std::min(chunk, block.size() - k * chunk);
        const Bytes part = slice(block, k * chunk, len);
        s.reply(packet(command, static_cast<std::uint32_t>(k << 16 | n), static_cast<std::uint32_t>(len)) + part +
                le32(sumOf(part)))
            .expect(packet(command, 0, 0, 0x83));
    }
    return s;
}

// The library sends block as data packets of chunk bytes; the module acknowledges each with 0x83.
inline Script& moduleReceives(Script& s, std::uint8_t command, const Bytes& block, std::size_t chunk) {
    const std::size_t n = (block.size() + chunk - 1) / chunk;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t len = std::min(chunk, block.size() - k * chunk);
        const Bytes part = slice(block, k * chunk, len);
        s.expect(packet(command, static_cast<std::uint32_t>(k << 16 | n), static_cast<std::uint32_t>(len)) + part +
                 le32(sumOf(part)))
            .reply(packet(command, 0, 0, 0x83));
    }
    return s;
}

// A TCP peer, the library with short time-outs, an empty parameter cache, the default chunk size and no
// service callbacks.
class ServiceTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        resetServices();
    }
    void TearDown() override {
        LinkTest::TearDown();
        resetServices();
    }
    static void resetServices() {
        FPM_InitSysParameter();
        FPM_SetDefaultPacketSize(4096);
        FPM_SetUserInfoCallback(nullptr);
        FPM_SetScanCallback(nullptr);
        FPM_SetReceiveDataPacketCallback(nullptr);
        FPM_SetSendDataPacketCallback(nullptr);
    }
    // Starts the script and opens the link to it.
    void open() {
        ASSERT_EQ(FPM_OK, openLink(peer));
        peer.start();
    }

    ScriptedPeer peer = ScriptedPeer::tcp();
};

}  // namespace fpmtest
