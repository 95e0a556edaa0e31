// SPDX-License-Identifier: Apache-2.0
// A host for the fingerprint commands of the simulator: one simulated module over TCP, manual
// fingers, and the data moves of the wire (data packets both ways, raw blocks) spelled out byte by
// byte with the test's own packet builder.
#pragma once

#include <memory>

#include "sim/sensor.h"
#include "sim/simulator.h"
#include "tests/sim/host.hpp"

namespace simtest {

class FingerprintHost {
public:
    explicit FingerprintHost(fpmsim::ModuleConfig c = {}) {
        c.data_timeout_ms = 400;
        sim = std::make_unique<fpmsim::Simulator>(one(c));
        link = std::make_unique<TcpLink>(sim->tcp_port());
    }

    // A request and its (first) answer.
    Answer ask(std::uint8_t cmd, std::uint32_t param = 0, std::uint32_t size = 0, std::uint8_t flag = 0) {
        link->write(packet(cmd, param, size, flag));
        return link->expect(false);
    }
    Answer next(int timeout_ms = 3000) { return link->expect(false, false, timeout_ms); }

    // The module's data packets of `cmd`, acknowledged one by one, until `total` bytes have come.
    Bytes receive_packets(std::uint8_t cmd, std::size_t total, std::size_t* packets = nullptr) {
        Bytes data;
        std::size_t n = 0;
        while (data.size() < total) {
            const Answer h = next();
            EXPECT_EQ(h.cmd, cmd);
            EXPECT_GE(h.param & 0xFFFF, 1u) << "data packet count";
            EXPECT_EQ(h.param >> 16, n) << "data packet index";
            if (h.size == 0 || h.size > total - data.size()) {
                ADD_FAILURE() << "data packet of " << h.size << " bytes with " << total - data.size() << " to come";
                break;
            }
            const Bytes chunk = link->read(h.size + 4, 3000);
            if (chunk.size() != h.size + 4) {
                ADD_FAILURE() << "data packet cut short";
                break;
            }
            EXPECT_EQ(get32(chunk, h.size), sum32(slice(chunk, 0, h.size))) << "checksum of data packet " << n;
            data.insert(data.end(), chunk.begin(), chunk.end() - 4);
            link->write(packet(cmd, 0, 0, 0x83));
            ++n;
            if ((h.param >> 16) + 1 >= (h.param & 0xFFFF)) break;
        }
        if (packets) *packets = n;
        return data;
    }

    // Sends `data` as data packets of `chunk` bytes; true when every one was acknowledged with 0x83.
    bool send_packets(std::uint8_t cmd, const Bytes& data, std::size_t chunk) {
        const std::size_t count = (data.size() + chunk - 1) / chunk;
        for (std::size_t k = 0; k < count; ++k) {
            const Bytes c = slice(data, k * chunk, std::min(chunk, data.size() - k * chunk));
            link->write(
                cat(packet(cmd, static_cast<std::uint32_t>(k << 16 | count), static_cast<std::uint32_t>(c.size())),
                    cat(c, le32(sum32(c)))));
            const Answer ack = next();
            EXPECT_EQ(ack.cmd, cmd);
            if (ack.flag != 0x83) return false;
        }
        return true;
    }

    // A request followed at once by a raw block (the data and the end byte 0x0A).
    Answer ask_with_block(std::uint8_t cmd, std::uint32_t param, const Bytes& block, std::uint8_t flag = 0,
                          std::optional<std::uint32_t> size = std::nullopt) {
        link->write(cat(packet(cmd, param, size.value_or(static_cast<std::uint32_t>(block.size())), flag),
                        cat(block, Bytes{0x0A})));
        return next();
    }

    // A raw block of n bytes from the module; checks its end byte.
    Bytes receive_block(std::size_t n) {
        Bytes b = link->read(n + 1, 3000);
        if (b.size() != n + 1) {
            ADD_FAILURE() << "raw block of " << b.size() << " bytes, not " << n << " and the end byte";
            return b;
        }
        EXPECT_EQ(b.back(), 0x0A) << "end byte of the raw block";
        b.pop_back();
        return b;
    }

    // The finger lies on the sensor for the next command that waits for one.
    void finger(std::uint32_t id, bool fake = false) { sim->present_finger(0, fpmsim::Finger{id, fake}); }

    void set(std::uint8_t id, std::uint32_t value) {
        sim->with_module(0, [&](fpmsim::Module& m) { m.set_parameter(id, value); });
    }
    std::uint32_t param(std::uint8_t id) {
        const Answer a = ask(0x03, 0, 0, id);
        EXPECT_EQ(a.flag, 0x61) << "read of parameter " << int(id);
        return a.size;
    }
    // The module takes the next request (nothing left over on the line).
    void expect_idle() {
        EXPECT_TRUE(link->silent(60));
        EXPECT_EQ(ask(0x04).flag, 0x61) << "the module is not idle";
    }
    const fpmsim::User* user(std::uint32_t id) {
        store_ = sim->store(0);
        return store_.find(id);
    }
    std::size_t templates_of(std::uint32_t id) {
        const fpmsim::User* u = user(id);
        return u ? u->template_count() : 0;
    }

    std::unique_ptr<fpmsim::Simulator> sim;
    std::unique_ptr<TcpLink> link;

private:
    fpmsim::Store store_;
};

}  // namespace simtest
