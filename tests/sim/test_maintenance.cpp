// SPDX-License-Identifier: Apache-2.0
// Maintenance commands, the lock, the challenge code, the echo of the link test, and the frame's
// wait for a finger with its time-out and cancel.
#include <condition_variable>
#include <mutex>

#include "sim/simulator.h"
#include "tests/sim/host.hpp"

using namespace simtest;
using fpmsim::FingerPolicy;
using fpmsim::ModuleConfig;
using fpmsim::Simulator;
using fpmsim::SimulatorOptions;

namespace {

// The sum goes on low byte first, and the casts keep its lower 16 bits. Sixteen bytes of 0xAB add
// up to 2736, or 0x0AB0, so B0 0A is appended.
Bytes with_sum16(Bytes b) {
    unsigned s = 0;
    for (auto x : b) s += x;
    b.push_back(static_cast<std::uint8_t>(s));
    b.push_back(static_cast<std::uint8_t>(s >> 8));
    return b;
}

// A request announcing a raw block, the block and its end byte.
Bytes with_block(std::uint8_t cmd, const Bytes& block, std::uint8_t end = 0x0A) {
    // The announced size counts the block with its own checksum but not the end byte. A 16-byte
    // password with its 2-byte sum is announced as 18, and 19 bytes follow the packet.
    Bytes b = cat(packet(cmd, 0, static_cast<std::uint32_t>(block.size())), block);
    b.push_back(end);
    return b;
}

TEST(Maintenance, LockAndUnlockWithPassword) {
    ModuleConfig c;
    c.password.fill(1);
    Simulator sim(one(c));
    TcpLink h(sim.tcp_port());
    // The 2-byte checksum of sixteen bytes 01 is 10 00.
    const Bytes good = cat(Bytes(16, 1), Bytes{0x10, 0x00});
    Bytes wrong_pw = good;
    // The first byte and the low sum byte both go up by one (15 + 2 = 17 = 0x11), so the checksum
    // still holds and the refusal can come from the password alone.
    wrong_pw[0] = 2;
    wrong_pw[16] = 0x11;
    Bytes wrong_sum = good;
    // Here the password is right and the high sum byte is wrong, which separates a checksum error
    // (0x82) from a wrong password (0x6A).
    wrong_sum[17] = 0x01;

    EXPECT_EQ(h.ask(packet(0xB1)).flag, 0x61);
    EXPECT_TRUE(sim.state(0).locked);
    // Writing a parameter, saving, 0x1A and writing the challenge code are refused with 0xA1 under
    // the lock, while reading a parameter, 0x04, 0x91 and 0x60 still work. The 0xB6 block is well
    // formed, so its refusal cannot be put down to a bad sum.
    struct Refused {
        Bytes request;
        std::uint8_t result;
    } while_locked[] = {
        {packet(0x01, 0, 0x31, 0x62), 0xA1},
        {packet(0x02), 0xA1},
        {packet(0x1A), 0xA1},
        {with_block(0xB6, with_sum16(Bytes(32))), 0xA1},
        {packet(0x03, 0, 0, 0x62), 0x61},
        {packet(0x04), 0x61},
        {packet(0x91), 0x61},
        {packet(0x60), 0x61},
    };
    for (auto& r : while_locked) EXPECT_EQ(h.ask(r.request).flag, r.result) << str(r.request);

    EXPECT_EQ(h.ask(with_block(0xB0, wrong_pw)).flag, 0x6A);
    EXPECT_EQ(h.ask(with_block(0xB0, wrong_sum)).flag, 0x82);
    EXPECT_EQ(h.ask(with_block(0xB0, good, 0x0D)).flag, 0x82);
    // The announced size is 17 and the end byte follows, so no data is missing; the block is
    // refused for its length, with the same 0x82 as a bad sum or end byte.
    EXPECT_EQ(h.ask(with_block(0xB0, Bytes(good.begin(), good.begin() + 17))).flag, 0x82);
    sim.power_cycle(0);
    EXPECT_TRUE(sim.state(0).locked) << "the lock is non-volatile";
    EXPECT_EQ(h.ask(with_block(0xB0, good)).flag, 0x61);
    EXPECT_FALSE(sim.state(0).locked);
    // The same write was refused with 0xA1 above, so its success shows that the unlock reached the
    // commands as well as the state flag.
    EXPECT_EQ(h.ask(packet(0x01, 0, 0x31, 0x62)).flag, 0x61);
}

TEST(Maintenance, ChangePasswordNeedsTheCurrentOne) {
    Simulator sim(one());
    TcpLink h(sim.tcp_port());
    const Bytes zero = with_sum16(Bytes(16, 0));
    const Bytes next = with_sum16(Bytes(16, 0xAB));
    // New password first, then the current one.
    EXPECT_EQ(h.ask(with_block(0xB2, cat(next, next))).flag, 0x6A);
    // This succeeds with the old zero password as the current one, which also shows that the
    // refused request before it changed nothing.
    EXPECT_EQ(h.ask(with_block(0xB2, cat(next, zero))).flag, 0x61);
    EXPECT_EQ(sim.state(0).password[0], 0xAB);
    // Locking gives a way to try the passwords out: the old one must now fail to unlock and the
    // new one must work.
    EXPECT_EQ(h.ask(packet(0xB1)).flag, 0x61);
    EXPECT_EQ(h.ask(with_block(0xB0, zero)).flag, 0x6A);
    EXPECT_EQ(h.ask(with_block(0xB0, next)).flag, 0x61);
}

TEST(Maintenance, ChallengeCodeReadAndWrite) {
    ModuleConfig c;
    c.challenge.fill(0xFF);
    Simulator sim(one(c));
    TcpLink h(sim.tcp_port());
    Answer a = h.ask(packet(0xB5));
    EXPECT_EQ(a.flag, 0x61);
    // 32 bytes FF, their checksum E0 1F, the end byte.
    EXPECT_EQ(h.read(35, 1000), cat(Bytes(32, 0xFF), Bytes{0xE0, 0x1F, 0x0A}));

    Bytes code(32);
    // The cast wraps from i = 29 on (261 becomes 5), but the 32 values all differ, so a shifted or
    // reordered code would not compare equal.
    for (int i = 0; i < 32; ++i) code[i] = static_cast<std::uint8_t>(i * 9);
    Bytes bad = with_sum16(code);
    // One flipped bit in the low checksum byte, at index 32 just after the code, is enough for a
    // refusal.
    bad[32] ^= 0x40;
    EXPECT_EQ(h.ask(with_block(0xB6, bad)).flag, 0x82);
    EXPECT_EQ(h.ask(with_block(0xB6, with_sum16(code))).flag, 0x61);
    a = h.ask(packet(0xB5));
    // The 35 raw bytes behind the answer have to be read before the next request, or they would be
    // taken for the start of the next answer.
    EXPECT_EQ(h.read(35, 1000), cat(with_sum16(code), Bytes{0x0A}));
    sim.power_cycle(0);
    h.ask(packet(0xB5));
    EXPECT_EQ(h.read(35, 1000), cat(Bytes(32, 0xFF), Bytes{0xE0, 0x1F, 0x0A})) << "code lives until power-up";
}

TEST(Maintenance, ResetPowerOffCalibrate) {
    Simulator sim(one());
    TcpLink h(sim.tcp_port());
    EXPECT_EQ(h.ask(packet(0x1A)).flag, 0x61);
    sim.present_finger(0, {.id = 4});
    EXPECT_EQ(h.ask(packet(0x1A)).flag, 0x63) << "a finger on the sensor spoils the calibration";
    sim.remove_finger(0);

    EXPECT_EQ(h.ask(packet(0xD0)).flag, 0x61);
    EXPECT_EQ(h.ask(packet(0x04)).flag, 0x61) << "back after the reset";

    EXPECT_EQ(h.ask(packet(0xD2)).flag, 0x61);
    EXPECT_FALSE(sim.state(0).powered);
    h.write(packet(0x04));
    // The request is written without waiting for an answer, because a module that is off must stay
    // silent. The same link is used again once the power is back.
    EXPECT_TRUE(h.silent());
    sim.power_on(0);
    EXPECT_EQ(h.ask(packet(0x04)).flag, 0x61);
}

// Echo of the communication test: n bytes and their 32-bit sum as a raw block.
TEST(Maintenance, EchoChecksTheBlock) {
    ModuleConfig c;
    // The last case stops in the middle of a block and is answered after this time-out, so a short
    // one keeps the test quick.
    c.data_timeout_ms = 200;
    Simulator sim(one(c));
    TcpLink h(sim.tcp_port());
    auto block = [](std::size_t n, std::uint8_t v) {
        Bytes b(n, v);
        // All n bytes have the value v, so the sum is n * v: 300 for 100 bytes of 3. It goes into
        // four bytes, which makes the announced size n + 4.
        appendLe32(b, static_cast<std::uint32_t>(n * v));
        return b;
    };
    EXPECT_EQ(h.ask(packet(0x91)).flag, 0x61);
    EXPECT_EQ(h.ask(with_block(0x91, block(100, 3))).flag, 0x61);
    // Both the size (65540) and the sum (65536) need more than 16 bits, so a counter or sum cut to
    // 16 bits would fail here.
    EXPECT_EQ(h.ask(with_block(0x91, block(65536, 1))).flag, 0x61);
    Bytes bad = block(100, 3);
    // The bytes now add up to 301 while the block still carries 300.
    bad[5] = 4;
    EXPECT_EQ(h.ask(with_block(0x91, bad)).flag, 0x82);
    EXPECT_EQ(h.ask(with_block(0x91, block(10, 7), 0x0D)).flag, 0x82);
    // The host stops after 60 of 104 bytes: "missing data", received in size, expected in param.
    h.write(cat(packet(0x91, 0, 104), Bytes(60, 3)));
    const Answer a = h.expect(false);
    EXPECT_EQ(a.flag, 0x6B);
    EXPECT_EQ(a.size, 60u);
    EXPECT_EQ(a.param, 104u);
    // The 60 bytes of the broken-off block must be gone by now, or this packet would be read as
    // the rest of it.
    EXPECT_EQ(h.ask(packet(0x04)).flag, 0x61);
}

// The frame's wait for a finger, on a command installed for the test.
class FingerWait : public ::testing::Test {
protected:
    FingerWait() {
        SimulatorOptions o = one();
        sim = std::make_unique<Simulator>(o);
        // The command tells the test when its handler has run (and so has started waiting).
        sim->set_handler(0, 0x11, [this, scan = fpmsim::aids::finger_scan()](fpmsim::Exchange& x) {
            // The scan runs before the flag is set, so a test that wakes up finds the wait already
            // begun.
            scan(x);
            std::lock_guard l(m);
            started = true;
            cv.notify_all();
        });
        host = std::make_unique<TcpLink>(sim->tcp_port());
    }
    // Call this after writing 0x11 and before acting on the wait; otherwise the finger, cancel or
    // disconnect could overtake the request. It clears the flag so that it can be used again for a
    // later request.
    void wait_until_waiting() {
        std::unique_lock l(m);
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(3), [this] { return started; }));
        started = false;
        ASSERT_TRUE(sim->state(0).waiting_for_finger);
    }
    // The handler uses the mutex, the condition variable and the flag through this object. Members
    // are destroyed in reverse order, so these must stay declared above the simulator to outlive
    // it.
    std::mutex m;
    std::condition_variable cv;
    bool started = false;
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<TcpLink> host;
};

TEST_F(FingerWait, FingerTold) {
    host->write(packet(0x11));
    wait_until_waiting();
    sim->present_finger(0, {.id = 42});
    EXPECT_EQ(host->expect(false).flag, 0x62);  // scan success (parameter 0x75 is on)
    const Answer a = host->expect(false);
    EXPECT_EQ(a.flag, 0x61);
    EXPECT_EQ(a.param, 42u);
    EXPECT_FALSE(sim->state(0).waiting_for_finger);
}

TEST_F(FingerWait, FingerAlreadyOnTheSensorAndScanSuccessOff) {
    // With 0x75 set to 0x30 the 0x62 answer is left out, so a single ask gets the final result.
    EXPECT_EQ(host->ask(packet(0x01, 0, 0x30, 0x75)).flag, 0x61);
    sim->present_finger(0, {.id = 5});
    const Answer a = host->ask(packet(0x11));
    EXPECT_EQ(a.flag, 0x61);
    EXPECT_EQ(a.param, 5u);
    EXPECT_FALSE(sim->state(0).finger) << "the scan took the finger";
    sim->present_finger(0, {.id = 6, .fake = true});
    EXPECT_EQ(host->ask(packet(0x11)).flag, 0xB0);
}

TEST_F(FingerWait, CancelEndsTheWait) {
    host->write(packet(0x11));
    wait_until_waiting();
    host->write(packet(0x04));  // other requests meanwhile: busy
    EXPECT_EQ(host->expect(false).flag, 0x80);
    host->write(packet(0x60));
    // The order matters: the cancelled command closes with 0x81 first, and then the cancel request
    // gets its own 0x61.
    Answer a = host->expect(false);
    EXPECT_EQ(a.cmd, 0x11);
    EXPECT_EQ(a.flag, 0x81);
    a = host->expect(false);
    EXPECT_EQ(a.cmd, 0x60);
    EXPECT_EQ(a.flag, 0x61);
    EXPECT_FALSE(sim->state(0).busy);
    // Cancel with nothing waiting is acknowledged alone.
    a = host->ask(packet(0x60));
    EXPECT_EQ(a.cmd, 0x60);
    EXPECT_EQ(a.flag, 0x61);
    EXPECT_TRUE(host->silent(150));
}

TEST_F(FingerWait, NoFingerGivesTheModulesTimeOut) {
    EXPECT_EQ(host->ask(packet(0x01, 0, 0x31, 0x62)).flag, 0x61);  // 1 s
    const auto t0 = SteadyClock::now();
    host->write(packet(0x11));
    const Answer a = host->expect(false, false, 4000);
    EXPECT_EQ(a.flag, 0x6C);
    // The wait is set to 1 s; the bound of 900 ms leaves some slack for timing and still catches a
    // time-out that comes at once.
    EXPECT_GE(SteadyClock::now() - t0, Ms(900));
}

TEST_F(FingerWait, AutomaticPolicyPresentsFingersInTurn) {
    FingerPolicy p;
    p.kind = FingerPolicy::Kind::Auto;
    p.delay_ms = 20;
    p.fingers = {7, 8};
    sim->set_finger_policy(p);
    EXPECT_EQ(host->ask(packet(0x01, 0, 0x30, 0x75)).flag, 0x61);
    EXPECT_EQ(host->ask(packet(0x11)).param, 7u);
    EXPECT_EQ(host->ask(packet(0x11)).param, 8u);
    // The list starts again after its last finger: 7, 8, then 7.
    EXPECT_EQ(host->ask(packet(0x11)).param, 7u);
}

TEST_F(FingerWait, ClosingTheConnectionEndsTheWait) {
    host->write(packet(0x11));
    wait_until_waiting();
    host.reset();
    host = std::make_unique<TcpLink>(sim->tcp_port());
    // If the wait outlived its connection, the module would still be busy and answer 0x80 here.
    EXPECT_EQ(host->ask(packet(0x04)).flag, 0x61);
    EXPECT_FALSE(sim->state(0).busy);
}

}  // namespace

namespace {

// A command that lets time pass is busy meanwhile and can be cancelled like a finger wait.
TEST(Maintenance, TimedCommandAnswersLaterOrIsCancelled) {
    SimulatorOptions o = one();
    Simulator sim(o);
    sim.set_handler(0, 0x1A, [](fpmsim::Exchange& x) {
        // The handler returns at once and the answer is given from the callback 150 ms later,
        // through the exchange passed to the callback.
        x.after(std::chrono::milliseconds(150), [](fpmsim::Exchange& x) { x.answer(0x61, 1, 2); });
    });
    TcpLink h(sim.tcp_port());
    const auto t0 = SteadyClock::now();
    const Answer a = h.ask(packet(0x1A));
    EXPECT_EQ(a.flag, 0x61);
    EXPECT_EQ(a.size, 2u);
    EXPECT_GE(SteadyClock::now() - t0, Ms(140));

    h.write(packet(0x1A));
    h.write(packet(0x03, 0, 0, 0x66));
    EXPECT_EQ(h.expect(false).flag, 0x80);
    h.write(packet(0x60));
    EXPECT_EQ(h.expect(false).flag, 0x81);
    EXPECT_EQ(h.expect(false).cmd, 0x60);
    // The silence is watched for 300 ms, twice the delay of the command, so a callback that
    // survived the cancel would be noticed.
    EXPECT_TRUE(h.silent(300)) << "the cancelled command answered after all";
}

}  // namespace
