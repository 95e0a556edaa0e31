// SPDX-License-Identifier: Apache-2.0
// Shared by the tests of the fingerprint services (users, template database, images, enrolment, matching):
// the data-packet exchange on the wire, parameter reads and writes, little-endian fields, recorders for the
// progress callbacks, and fixtures that also empty the parameter cache.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "fpm/fpm.h"
#include "support/check.hpp"
#include "support/library_link.hpp"
#include "support/recorder.hpp"

namespace fpmtest::services {

inline constexpr std::uint16_t kModule = 0x0102;

// A packet in the framing of a protocol (network: addressed to or sent by kModule).
inline Bytes framed(bool network, std::uint8_t command, std::uint32_t param = 0, std::uint32_t size = 0,
                    std::uint8_t flag = 0) {
    return network ? networkPacket(kModule, command, param, size, flag) : packet(command, param, size, flag);
}

// Chunk k of n: its announcing packet, the bytes, the 4-byte sum.
inline Bytes dataChunk(bool network, std::uint8_t command, std::uint32_t k, std::uint32_t n, const Bytes& bytes) {
    return framed(network, command, k << 16 | n, static_cast<std::uint32_t>(bytes.size()), 0) + bytes +
           le32(sum32(bytes));
}

inline Bytes dataAck(bool network, std::uint8_t command, std::uint8_t flag = FPM_RESULT_DATA_OK) {
    return framed(network, command, 0, 0, flag);
}

inline std::vector<Bytes> chunksOf(const Bytes& data, std::size_t chunkSize) {
    std::vector<Bytes> out;
    for (std::size_t at = 0; at < data.size(); at += chunkSize)
        out.push_back(slice(data, at, std::min(chunkSize, data.size() - at)));
    return out;
}

// The library sends data as data packets of chunkSize; the module acknowledges each.
inline Script& takeDataPackets(Script& s, bool network, std::uint8_t command, const Bytes& data,
                               std::size_t chunkSize) {
    const auto chunks = chunksOf(data, chunkSize);
    const auto n = static_cast<std::uint32_t>(chunks.size());
    for (std::uint32_t k = 0; k < n; ++k)
        s.expect(dataChunk(network, command, k, n, chunks[k])).reply(dataAck(network, command));
    return s;
}

// The module sends data as data packets of chunkSize; the library acknowledges each.
inline Script& giveDataPackets(Script& s, bool network, std::uint8_t command, const Bytes& data,
                               std::size_t chunkSize) {
    const auto chunks = chunksOf(data, chunkSize);
    const auto n = static_cast<std::uint32_t>(chunks.size());
    for (std::uint32_t k = 0; k < n; ++k)
        s.reply(dataChunk(network, command, k, n, chunks[k])).expect(dataAck(network, command));
    return s;
}

// The library reads system parameter id, the module answers value.
inline Script& answerParameter(Script& s, bool network, std::uint8_t id, std::uint32_t value) {
    return s.expect(framed(network, FPM_CMD_READ_PARAMETER, 0, 0, id))
        .reply(framed(network, FPM_CMD_READ_PARAMETER, 0, value, FPM_RESULT_SUCCESS));
}

// The library writes value to system parameter id, the module acknowledges it.
inline Script& acceptParameter(Script& s, bool network, std::uint8_t id, std::uint32_t value) {
    return s.expect(framed(network, FPM_CMD_WRITE_PARAMETER, 0, value, id))
        .reply(framed(network, FPM_CMD_WRITE_PARAMETER, 0, 0, FPM_RESULT_SUCCESS));
}

// One row of a table against a fresh scripted module: a TCP peer runs the row's script, the link is opened to
// it and the parameter cache emptied; calls() makes the library calls; then the peer is finished (reporting
// what went wrong on the wire) and the link closed.
template <class Calls>
void againstScriptedModule(const std::function<void(Script&)>& script, Calls calls) {
    ScriptedPeer p = ScriptedPeer::tcp();
    script(p.script());
    ASSERT_EQ(FPM_OK, openLink(p));
    p.start();
    FPM_InitSysParameter();
    calls();
    p.finish();
    closeLink();
}

// Records the result bytes given to a one-integer progress callback.
class ResultRecorder : public CallbackRecorder<ResultRecorder, int, int> {};

// Puts the library's settings to known values and empties the parameter cache, which the services read
// through; removes the service callbacks before and after each test.
template <class Base>
class ServiceFixture : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        resetServices();
    }
    void TearDown() override {
        Base::TearDown();
        resetServices();
    }
    static void resetServices() {
        FPM_InitSysParameter();
        FPM_SetDefaultPacketSize(FPM_DEFAULT_PACKET_SIZE);
        FPM_SetEnrollCallback(nullptr);
        FPM_SetIdentifyCallback(nullptr);
        FPM_SetVerifyCallback(nullptr);
        FPM_SetDeleteCallback(nullptr);
        FPM_SetScanCallback(nullptr);
        FPM_SetUserInfoCallback(nullptr);
        FPM_SetReceiveDataPacketCallback(nullptr);
        FPM_SetSendDataPacketCallback(nullptr);
        ResultRecorder::take();
    }
};

// A peer on the line of the test's parameter (TCP or pty).
class ServiceTest : public ServiceFixture<LineTest> {};

// A TCP peer.
class TcpServiceTest : public ServiceFixture<LinkTest> {
protected:
    // Opens the link to the peer, then starts its script.
    void open() {
        ASSERT_EQ(FPM_OK, openLink(peer));
        peer.start();
    }

    ScriptedPeer peer = ScriptedPeer::tcp();
};

}  // namespace fpmtest::services
