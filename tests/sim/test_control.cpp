// SPDX-License-Identifier: Apache-2.0
// The control channel, and fpm-sim as a process: started with port 0, its printed ports read back,
// stopped by its own pid.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "sim/simulator.h"
#include "tests/sim/host.hpp"

using namespace simtest;
using fpmsim::ModuleConfig;
using fpmsim::Simulator;
using fpmsim::SimulatorOptions;

namespace {

// Successful replies end in a line "ok", after any output, while errors have no such line. The
// size test comes first because size() - 3 would wrap round on a shorter reply.
bool ends_ok(const std::string& reply) { return reply.size() >= 3 && reply.compare(reply.size() - 3, 3, "ok\n") == 0; }

// Two modules share the line, steered over one connection and spoken to over another. Control
// commands name a module by its index from 0, packets by its id, so index 1 here is id 2.
TEST(Control, SteersARunningSimulator) {
    SimulatorOptions o;
    ModuleConfig a, b;
    a.module_id = 1;
    a.network_mode = 1;
    b.module_id = 2;
    b.network_mode = 1;
    o.modules = {a, b};
    o.pty = false;
    o.control_tcp = true;
    Simulator sim(o);
    // Both links below need a real port, so this is an ASSERT.
    ASSERT_NE(sim.control_port(), 0);
    ControlLink ctl(sim.control_port());
    TcpLink host(sim.tcp_port());

    std::string r = ctl.command("list");
    EXPECT_TRUE(ends_ok(r)) << r;
    EXPECT_NE(r.find("module 0: id=1 power=on locked=no mode=half-duplex"), std::string::npos) << r;
    EXPECT_NE(r.find("module 1: id=2"), std::string::npos) << r;

    // Parameters.
    EXPECT_EQ(ctl.command("get 1 0x6D"), "0x00000002\nok\n");
    // Set through the channel, then read back by a packet: command 0x03 names the parameter in its
    // flag byte and the value returns in the size field.
    EXPECT_EQ(ctl.command("set 1 0x66 0x34"), "ok\n");
    EXPECT_EQ(host.ask(npacket(2, 0x03, 0, 0, 0x66), true).size, 0x34u);
    // Module 0 must still show its own 0x50 here, although 0x66 was just set to 0x34 on module 1.
    r = ctl.command("params 0");
    EXPECT_NE(r.find("0x72 (Aux. Baudrate)=unsupported"), std::string::npos) << r;
    EXPECT_NE(r.find("0x66 (Security Level)=0x00000050 saved=0x00000050"), std::string::npos) << r;
    EXPECT_NE(r.find("0x83 (Network Mode)=0x00000031"), std::string::npos) << r;

    // A fault and a power cycle.
    EXPECT_EQ(ctl.command("fault 1 drop"), "ok\n");
    // The "ok" has been read by now, so the fault is in place before this packet leaves on the
    // other connection. It swallows one request: the first stays unanswered, the same one sent
    // again gets 0x61.
    host.write(npacket(2, 0x04));
    EXPECT_TRUE(host.silent());
    EXPECT_EQ(host.ask(npacket(2, 0x04), true).flag, 0x61);
    EXPECT_EQ(ctl.command("power 1 off"), "ok\n");
    // A module without power is silent on the line, yet the channel still lists it and can switch
    // it on again.
    host.write(npacket(2, 0x04));
    EXPECT_TRUE(host.silent());
    EXPECT_NE(ctl.command("list").find("module 1: id=2 power=off"), std::string::npos);
    EXPECT_EQ(ctl.command("power 1 on"), "ok\n");
    EXPECT_EQ(host.ask(npacket(2, 0x04), true).flag, 0x61);

    // A finger for a waiting command.
    EXPECT_EQ(ctl.command("handler 0 0x11 scan"), "ok\n");
    EXPECT_EQ(ctl.command("set 0 0x75 0x30"), "ok\n");
    host.write(npacket(1, 0x11));
    // The request and the finger travel different connections; the module takes a finger that
    // comes first as lying on the sensor, so the order does not matter.
    EXPECT_EQ(ctl.command("finger 0 77"), "ok\n");
    // The scan is answered once the finger arrives, and param carries the finger number given to
    // the "finger" command.
    const Answer s = host.expect(true);
    EXPECT_EQ(s.flag, 0x61);
    EXPECT_EQ(s.param, 77u);

    // Errors.
    struct Bad {
        const char* command;
        // Null means that any reply ending in "ok" will do; it serves "list 1", where the extra
        // word is ignored and the listing itself is not compared.
        const char* reply;
    } bad[] = {
        {"frobnicate", "error: unknown command 'frobnicate' (try help)\n"},
        {"list 1", nullptr},
        {"get 2 0x66", "error: no module 2 (the line has 2)\n"},
        {"get 0 0x72", "error: module has no parameter 0x72\n"},
        {"fault 0 noise", "error: missing byte count\n"},
        {"fault 0 wobble", "error: unknown fault 'wobble'\n"},
        {"power 0 sideways", "error: expected off, on or cycle\n"},
        {"finger x", "error: bad module 'x'\n"},
        // An empty line is answered like any other, so replies stay in step with lines.
        {"", "ok\n"},
        {"   ", "ok\n"},
    };
    // All the lines go over one connection, so a reply too many or too few would shift those after
    // it and fail the later rows as well.
    for (auto& c : bad) {
        const std::string reply = ctl.command(c.command);
        // The null test must come before the comparison, as a std::string cannot be compared with
        // a null pointer.
        if (c.reply) EXPECT_EQ(reply, c.reply) << c.command;
        else EXPECT_TRUE(ends_ok(reply)) << c.command;
    }
    // An over-long word is quoted in part, not echoed back whole.
    const std::string longWord(5000, 'x');
    const std::string reply = ctl.command(longWord);
    // rfind with position 0 can match only at the start, which makes it a "starts with" test.
    // Together with the 200-byte limit it shows that the 5000 characters were cut.
    EXPECT_EQ(reply.rfind("error: unknown command 'xxx", 0), 0u) << reply.substr(0, 80);
    EXPECT_LT(reply.size(), 200u);
    EXPECT_EQ(ctl.command("get 0 0x6D"), "0x00000001\nok\n") << "the channel is still in step";
    EXPECT_TRUE(ends_ok(ctl.command("help")));
    EXPECT_NE(ctl.command("help").find("fault M close N"), std::string::npos);
}

// A control client that sends without reading its replies: the module port keeps answering while its
// input is taken, and the client is dropped once its unread replies pass the bound; the channel still
// serves other clients.
TEST(Control, ClientThatDoesNotReadIsDroppedWithoutStallingTheModule) {
    SimulatorOptions o;
    o.pty = false;
    o.control_tcp = true;
    Simulator sim(o);
    TcpLink host(sim.tcp_port());
    // A plain TcpLink on the control port, because ControlLink's command() takes the reply of each
    // line and this client must leave its replies unread.
    TcpLink flood(sim.control_port());
    // Without O_NONBLOCK, send() would block this thread once the buffers are full, and the same
    // thread has to go on asking the module.
    ASSERT_EQ(fcntl(flood.fd(), F_SETFL, fcntl(flood.fd(), F_GETFL) | O_NONBLOCK), 0);
    std::string lines;
    // 5000 bytes a round. Each 5-byte line calls for a much longer help text, so the unread
    // replies grow faster than the input. A partial send may cut a line in two, which does no harm
    // as no reply is checked.
    for (int i = 0; i < 1000; ++i) lines += "help\n";
    // 1 MB of lines, as fast as the channel takes them, with the module asked in between.
    std::size_t sent = 0;
    bool dropped = false;
    const auto end = SteadyClock::now() + Ms(10000);
    // Three ways out: 1 MB sent (about 210 full rounds), the connection broken, or ten seconds
    // gone. The loop need not see the drop itself; the recv loop below settles that.
    while (sent < (1u << 20) && !dropped && SteadyClock::now() < end) {
        // MSG_NOSIGNAL turns a send on a closed connection into an error; otherwise SIGPIPE would
        // end the whole test program.
        const ssize_t n = ::send(flood.fd(), lines.data(), lines.size(), MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<std::size_t>(n);
        // EAGAIN only says that the buffers are full for now, so the client still counts as
        // connected. errno is read before any other call can change it.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) dropped = true;
        const auto t0 = SteadyClock::now();
        EXPECT_EQ(host.ask(packet(0x04)).flag, 0x61);
        EXPECT_LT(SteadyClock::now() - t0, Ms(3000)) << "the module port is not held up";
        // Waits only when nothing could be sent, so that the loop does not spin while the channel
        // takes no more input.
        if (n < 0 && !dropped) std::this_thread::sleep_for(Ms(20));
    }
    // The simulator closes the flooding client: its socket reaches its end (or a reset).
    bool eof = false;
    // A deadline of its own, since the first loop may have used up its ten seconds.
    const auto until = SteadyClock::now() + Ms(5000);
    while (!eof && SteadyClock::now() < until) {
        char buf[65536];
        // Replies that had already reached this socket are delivered ahead of the end of the
        // stream, so they are read and thrown away until recv reports 0 or a real error.
        const ssize_t n = ::recv(flood.fd(), buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) eof = true;
        if (n < 0 && !eof) std::this_thread::sleep_for(Ms(10));
    }
    EXPECT_TRUE(eof) << "the client that does not read is dropped";
    // A fresh client after the drop: losing one connection must not take the listening port or the
    // module port with it.
    ControlLink ctl(sim.control_port());
    EXPECT_TRUE(ends_ok(ctl.command("list")));
    EXPECT_EQ(host.ask(packet(0x04)).flag, 0x61);
}

// An over-long line must be answered once and skipped to its newline; otherwise its remainder
// would be taken for further commands and every later reply would be off by one.
TEST(Control, AnOverlongLineGetsOneErrorAndTheNextLineIsServed) {
    SimulatorOptions o;
    o.pty = false;
    o.control_tcp = true;
    Simulator sim(o);
    ControlLink ctl(sim.control_port());
    // 204800 characters and no newline, so the first command below becomes the tail of this same
    // line and gets the error in place of its value.
    ctl.write(text(std::string(200 * 1024, 'x')));
    // The overlong line is answered once, up to its newline; the command after it is served.
    EXPECT_EQ(ctl.command("get 0 0x6D"), "error: line too long\n");
    EXPECT_EQ(ctl.command("get 0 0x6D"), "0x00000001\nok\n");
    EXPECT_EQ(ctl.command("get 0 0x6D"), "0x00000001\nok\n");
}

// "set" may put the template size out of range (to try the host's refusals); templates enrolled through
// the channel are still made at a size the module can make, not at whatever the parameter says.
TEST(Control, EnrolmentAfterAnOutOfRangeTemplateSizeStaysBounded) {
    SimulatorOptions o;
    o.pty = false;
    Simulator sim(o);
    // The channel takes the value as it is; the limit has to hold later, when a template is made.
    EXPECT_EQ(sim.control("set 0 0x64 555555555"), "ok\n");
    EXPECT_EQ(sim.control("enroll 0 5 77 2"), "ok\n");
    const fpmsim::Store store = sim.store(0);
    // at(5) below throws if the user is absent, hence the ASSERT.
    ASSERT_EQ(store.users().count(5), 1u);
    int made = 0;
    for (const auto& slot : store.users().at(5).slots) {
        // A user's slots may be empty. The filled ones are counted, so the size check cannot pass
        // merely because there was nothing to look at.
        if (!slot) continue;
        ++made;
        EXPECT_EQ(slot->data.size(), 384u);
    }
    EXPECT_EQ(made, 2);
}

// sim.control() takes the same command lines without a control connection, so only the module port
// is opened here. Faults, policy and handlers stay in force from step to step, which makes the
// order matter.
TEST(Control, FaultsAndPolicyThroughTheChannel) {
    SimulatorOptions o;
    o.pty = false;
    Simulator sim(o);
    TcpLink host(sim.tcp_port());
    EXPECT_EQ(sim.control("fault 0 noise 3"), "ok\n");
    host.write(packet(0x04));
    // Three noise bytes, then the 13-byte answer, 16 in all. The byte before the closing 0A is the
    // sum of those before it in the packet: 40 + 04 + 61 = A5.
    EXPECT_EQ(str(host.read(16, 1000)), "00 FF 0A 40 04 00 00 00 00 00 00 00 00 61 A5 0A");
    EXPECT_EQ(sim.control("fault 0 noise-bytes 4142 1"), "ok\n");
    EXPECT_EQ(sim.control("fault 0 corrupt 2"), "ok\n");
    // Both faults above are still waiting, as no packet has been sent since. The normal answer
    // that follows shows that clear removed them.
    EXPECT_EQ(sim.control("fault 0 clear"), "ok\n");
    EXPECT_EQ(host.ask(packet(0x04)).flag, 0x61);
    // With this policy no "finger" command is needed. The scan is answered twice, first 0x62 and
    // then the result with param 5, the first number in the list 5,6.
    EXPECT_EQ(sim.control("policy auto 10 5,6"), "ok\n");
    EXPECT_EQ(sim.control("handler 0 0x11 scan"), "ok\n");
    EXPECT_EQ(host.ask(packet(0x11)).flag, 0x62);
    EXPECT_EQ(host.expect(false).param, 5u);
    EXPECT_EQ(sim.control("handler 0 0x11 none"), "ok\n");
    EXPECT_EQ(host.ask(packet(0x11)).flag, 0x75);
    // "none" also takes away a command the module handles by itself, leaving 0x75 as the answer,
    // until "default" brings the built-in handling back.
    EXPECT_EQ(sim.control("handler 0 0x04 none"), "ok\n");
    EXPECT_EQ(host.ask(packet(0x04)).flag, 0x75);
    EXPECT_EQ(sim.control("handler 0 0x04 default"), "ok\n");
    EXPECT_EQ(host.ask(packet(0x04)).flag, 0x61);
    EXPECT_EQ(sim.control("handler 0 0xD0 answer 0x75"), "ok\n");
    EXPECT_EQ(host.ask(packet(0xD0)).flag, 0x75);
    // The words after "answer" are the flag, param and size of the reply. The flag is one byte, so
    // 0x100 is refused further down.
    EXPECT_EQ(sim.control("handler 0 0x04 answer 0x61 7 0x80000001"), "ok\n");
    const Answer big = host.ask(packet(0x04));
    EXPECT_EQ(big.param, 7u);
    EXPECT_EQ(big.size, 0x80000001u);  // values from 2^31 up go out unchanged
    EXPECT_EQ(sim.control("handler 0 0x04 answer 0x100"), "error: bad result byte '0x100'\n");
    EXPECT_EQ(sim.control("linerate on"), "ok\n");
    EXPECT_NE(sim.control("list").find("linerate=on policy=auto"), std::string::npos);
}

// Every command, fault kind and handler kind the channel lists is taken; a wrong word gets its own message.
TEST(Control, EveryKindIsTakenAndAWrongOneNamed) {
    SimulatorOptions o;
    o.pty = false;
    Simulator sim(o);
    // All lines run in order on one simulator. The "set" stands after the power cycle, so the
    // value read back below is the one set last.
    for (const char* line : {"fault 0 noise 3 2",
                             "fault 0 noise-bytes 4142",
                             "fault 0 corrupt 2",
                             "fault 0 drop",
                             "fault 0 nak 1",
                             "fault 0 corrupt-data 0",
                             "fault 0 close 100",
                             "fault 0 clear",
                             "handler 0 0x11 sink",
                             "handler 0 0x11 raw-sink",
                             "handler 0 0x11 source 10",
                             "handler 0 0x11 raw-source 10",
                             "handler 0 0x11 scan",
                             "handler 0 0x11 default",
                             "power 0 cycle",
                             "linerate off",
                             "policy manual",
                             "policy demo 50",
                             "policy auto",
                             "finger 0 3 fake",
                             "lift 0",
                             "set 0 0x62 0x31",
                             "params 0",
                             "list",
                             "help"})
        EXPECT_TRUE(ends_ok(sim.control(line))) << line;
    EXPECT_EQ(sim.control("get 0 0x62"), "0x00000031\nok\n");
    struct Row {
        const char* line;
        const char* reply;
    };
    // Replies are compared whole. Where a line has two bad words, as in "noise x y", the first is
    // the one named, and a missing handler kind is quoted as an empty word.
    const Row rows[] = {
        {"fault 0", "error: missing fault kind\n"},
        {"fault 0 hail", "error: unknown fault 'hail'\n"},
        {"fault 0 noise-bytes zz", "error: bad noise bytes\n"},
        {"fault 0 noise 5000", "error: bad byte count '5000'\n"},
        {"fault 0 noise x y", "error: bad byte count 'x'\n"},
        {"fault 7 drop", "error: no module 7 (the line has 1)\n"},
        {"handler 0 0x11 juggle", "error: unknown handler kind 'juggle'\n"},
        {"handler 0 0x11", "error: unknown handler kind ''\n"},
        {"power 0 sideways", "error: expected off, on or cycle\n"},
        {"linerate maybe", "error: expected on or off\n"},
        {"policy random", "error: expected manual, auto or demo\n"},
        {"finger 0 3 real", "error: expected 'fake', got 'real'\n"},
        {"frobnicate", "error: unknown command 'frobnicate' (try help)\n"},
    };
    for (const Row& r : rows) EXPECT_EQ(sim.control(r.line), r.reply) << r.line;
}

TEST(Program, ServesOnPrintedPortsUntilStoppedByPid) {
    // The process id keeps test runs going on at the same time from fighting over one link path.
    const std::string link = ::testing::TempDir() + "fpm-sim-link-" + std::to_string(getpid());
    // Port 0 lets the system choose free ports, which the program then prints. In --handler the
    // leading 1 is the module's index, so it applies to the second --module, id 4.
    SimProcess p({"--port", "0", "--control-port", "0", "--link", link, "--finger-policy", "manual", "--handler",
                  "1:0x11:answer:0x6C", "--module", "id=3,net=1,fw=B20F,0x62=0x31", "--module",
                  "id=4,net=1,baud=57600"});
    auto info = p.startup();
    // The lines below read info with [], which would add an empty entry for a missing key, and
    // stoi throws on an empty string.
    ASSERT_TRUE(info.count("pty")) << "no pty line";
    ASSERT_TRUE(info.count("tcp port"));
    ASSERT_TRUE(info.count("control port"));
    EXPECT_EQ(info["link"], link);
    const auto port = static_cast<std::uint16_t>(std::stoi(info["tcp port"]));
    const auto cport = static_cast<std::uint16_t>(std::stoi(info["control port"]));
    EXPECT_NE(port, 0);
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), info["pty"]);

    {
        TcpLink host(port);
        Answer a = host.ask(npacket(3, 0x03, 0, 0, 0x6E), true);
        // The four characters come highest byte first: 42 '2'=32 '0'=30 46.
        EXPECT_EQ(a.size, 0x42323046u);  // "B20F"
        a = host.ask(npacket(3, 0x03, 0, 0, 0x62), true);
        EXPECT_EQ(a.size, 0x31u);
        EXPECT_EQ(host.ask(npacket(4, 0x11), true).flag, 0x6C);  // the --handler
    }
    {
        PtyLink host(link, 57600);  // through the link; only module 4 runs at 57600
        host.write(npacket(0, 0x85, 0, 500));
        // The answer holds 41, the module id 4 with its low byte first, and the sum 41 + 04 + 00 =
        // 45.
        EXPECT_EQ(str(host.read(4, 1000)), "41 04 00 45");
    }
    ControlLink ctl(cport);
    const std::string r = ctl.command("list");
    EXPECT_NE(r.find("module 0: id=3"), std::string::npos) << r;
    EXPECT_NE(r.find("module 1: id=4 power=on locked=no mode=half-duplex ascii=off baud=57600"), std::string::npos)
        << r;
    EXPECT_NE(r.find("policy=manual"), std::string::npos) << r;

    EXPECT_EQ(p.stop(), 0);
    struct stat st {};
    // lstat looks at the link itself. stat would follow it to a pty that went away with the
    // process, and so fail even if the link had been left behind.
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link outlived the simulator";
}

// Commands and replies share the program's standard streams here, so startup() has to take the
// opening lines before the first reply is read.
TEST(Program, ControlOnStandardInputAndStopCommand) {
    SimProcess p({"--no-pty", "-p", "0", "--control-stdin", "-f", "D23E", "-n", "2"}, true);
    auto info = p.startup();
    EXPECT_FALSE(info.count("pty"));
    p.write_stdin("list\n");
    auto l = p.line();
    ASSERT_TRUE(l);
    EXPECT_NE(l->find("module 0: id=1 power=on locked=no mode=half-duplex ascii=off baud=115200 firmware=D23E type=7"),
              std::string::npos)
        << *l;
    EXPECT_NE(p.line()->find("module 1: id=2"), std::string::npos);
    // Read and discarded, so that the next line is the closing "ok".
    p.line();  // line: ...
    EXPECT_EQ(p.line(), "ok");
    // "stop" is still answered before the program ends, and it ends with status 0.
    p.write_stdin("stop\n");
    EXPECT_EQ(p.line(), "ok");
    EXPECT_EQ(p.wait(), 0);
}

TEST(Program, HelpDocumentsEveryOption) {
    SimProcess p({"--help"});
    std::string all;
    while (auto l = p.line()) all += *l + "\n";
    // The output is read to its end before the wait; a child blocked on a full pipe would never
    // exit.
    EXPECT_EQ(p.wait(), 0);
    for (const char* opt : {"--port",    "--no-tcp",       "--no-pty",
                            "--link",    "--line-rate",    "--module",
                            "--modules", "--firmware",     "--finger-policy",
                            "--handler", "--control-port", "--control-stdin",
                            "--help",    "--version",      "10001",
                            "pty: PATH", "tcp port: N",    "control port: N",
                            "ready",     "fault M noise",  "power M off|on|cycle",
                            "finger M"})
        EXPECT_NE(all.find(opt), std::string::npos) << opt;
}

// Each bad argument gets exactly one message, saying what is wrong, and exit status 2; values out of
// range are refused, not clamped.
TEST(Program, RefusesBadArgumentsWithOneClearMessage) {
    struct Row {
        std::vector<std::string> args;
        // A fragment that the message has to contain, not the full text.
        const char* says;
    };
    // Several rows sit just past a limit, such as 2001 users for 2000 places or 0 modules. Others
    // are wrong only in combination: --no-pty and --no-tcp are each accepted alone.
    const Row rows[] = {
        {{"--module", "baud=1234"}, "baud rate must be"},
        {{"--module", "fw=TOOLONG"}, "firmware 'TOOLONG'"},
        {{"--port", "70000"}, "bad port '70000'"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--port"}, "option '--port' needs a value"},
        {{"-u"}, "option '-u' needs a value"},
        {{"--finger-policy", "sometimes"}, "finger policy is"},
        {{"--module", "colour=blue"}, "unknown module key 'colour'"},
        {{"--no-pty", "--no-tcp"}, "nothing would carry the line"},
        {{"--handler", "5:0x11:scan"}, "names module 5"},
        {{"-u", "2001"}, "2001 users do not fit its 2000 template places"},
        {{"--module", "users=5,capacity=3"}, "5 users do not fit its 3 template places"},
        {{"-n", "0"}, "module count must be 1 to 64"},
        {{"-f", "ZZZZ"}, "firmware 'ZZZZ'"},
        {{"--module", "fw=A2XC"}, "firmware 'A2XC'"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args[0] + " " + (r.args.size() > 1 ? r.args[1] : ""));
        SimProcess p(r.args, false, true);
        std::vector<std::string> lines;
        while (auto l = p.line(3000)) lines.push_back(*l);
        EXPECT_EQ(p.wait(), 2);
        // Both lines are indexed below, so the count is an ASSERT; it also catches a second
        // complaint about the same mistake.
        ASSERT_EQ(lines.size(), 2u) << "one message and the hint";
        EXPECT_EQ(lines[0].rfind("fpm-sim: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(r.says), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], "Try 'fpm-sim --help'.");
    }
}

TEST(Program, VersionAndAFullStoreWithinCapacity) {
    SimProcess v({"--version"});
    const auto l = v.line();
    // Waits before the ASSERT, so the process is finished even if it printed nothing.
    EXPECT_EQ(v.wait(), 0);
    ASSERT_TRUE(l);
    EXPECT_EQ(*l, std::string("fpm-sim ") + FPM_SIM_VERSION);
    // users equal to the capacity fit.
    SimProcess p({"--no-pty", "-p", "0", "--module", "users=3,capacity=3", "--control-stdin"}, true);
    // Takes the start-up lines, so that the next line read is the reply to "get".
    p.startup();
    p.write_stdin("get 0 0x73\n");  // enrolled templates
    EXPECT_EQ(p.line(), "0x00000003");
    p.write_stdin("stop\n");
}

// The module serves one host at a time: a second one is told at once by a closed connection and a line
// on the simulator's output; the first host is still served, and after it leaves the next one is.
TEST(Program, ASecondTcpHostIsClosedAtOnceWithAReason) {
    SimProcess p({"--no-pty", "-p", "0"}, false, true);
    auto info = p.startup();
    const auto port = static_cast<std::uint16_t>(std::stoi(info["tcp port"]));
    {
        TcpLink first(port);
        // An answer proves that this host is already being served, so the connection opened next
        // is certainly the second.
        EXPECT_EQ(first.ask(packet(0x04)).flag, 0x61);
        TcpLink second(port);
        second.write(packet(0x04));
        const auto t0 = SteadyClock::now();
        EXPECT_TRUE(second.read(1, 10000).empty());
        // An empty read may mean a closed connection or a time-out. The read would wait 10
        // seconds, so returning in under 5 shows that the connection was closed.
        EXPECT_LT(SteadyClock::now() - t0, Ms(5000)) << "closed at once, not left waiting";
        const auto said = p.line(3000);
        ASSERT_TRUE(said);
        EXPECT_NE(said->find("refused a second TCP host"), std::string::npos) << *said;
        EXPECT_EQ(first.ask(packet(0x04)).flag, 0x61);
    }
    // The first host's connection closed at the end of the block above, which frees the module for
    // this one.
    TcpLink next(port);
    EXPECT_EQ(next.ask(packet(0x04)).flag, 0x61);
}

}  // namespace
