// SPDX-License-Identifier: Apache-2.0
// The link services against the module simulator: discovery over a pty and TCP, multi-drop lines,
// parameters in ASCII mode, configuration files moved between modules, maintenance, and every fault
// the simulator can inject.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "integration/sim_fixture.hpp"
#include "support/check.hpp"
#include "support/files.hpp"

using namespace fpmtest;
using fpmsim::Fault;
using fpmsim::ModuleConfig;
using fpmsim::Simulator;

namespace {

// Each SimTest body below runs once for every line that bothLines() yields, and line() tells it
// which one it is on; the LinkTest bodies run once and name their line themselves. The tests share
// one pattern: start a Simulator from ModuleConfig values, open the link, act through the FPM_
// calls, then compare the outputs with sim.state(), which shows the module's side. The link
// belongs to the library and not to the Simulator, so a test that starts several simulators closes
// the link between them.
INSTANTIATE_TEST_SUITE_P(Lines, SimTest, bothLines(), lineName);

// At file scope because recordRate gets nothing but the port and the rate, so it has no other
// place to leave what it saw. It outlives a test, so a test that counts attempts clears it first.
std::vector<std::pair<std::string, int>> g_tried;
// Called by the search for each rate it tries. The port is copied into a std::string, so the entry
// does not depend on the pointer later. After the 0 returned here the search goes on to the next
// rate, which is why two entries are expected below.
int recordRate(const char* port, int baud) {
    g_tried.emplace_back(port, baud);
    return 0;
}


}  // namespace

TEST_F(LinkTest, SerialSearchFindsANetworkModuleWhereItReallyIs) {
    ModuleConfig m;
    m.baud = 57600;
    m.network_mode = 1;
    m.module_id = 3;
    Simulator sim(simOn(Line::Pty, {m}));
    g_tried.clear();
    // The start values differ from all the expected results, so an output that the search leaves
    // unwritten fails its check.
    int baud = 0, ascii = -1, network = -1, id = -1;
    ASSERT_EQ(FPM_OK, FPM_SearchModule(sim.pty_path().c_str(), &baud, &ascii, &network, &id, recordRate));
    EXPECT_EQ(57600, baud);
    EXPECT_EQ(0, ascii);
    EXPECT_EQ(1, network);
    EXPECT_EQ(3, id);
    ASSERT_EQ(2u, g_tried.size());  // 115200 first, where the module does not understand the host
    EXPECT_EQ(115200, g_tried[0].second);
    EXPECT_EQ(sim.pty_path(), g_tried[1].first);
    // The link is left set up: the next command reaches the module in network protocol.
    EXPECT_EQ(1, FPM_GetProtocol());
    EXPECT_EQ(3, FPM_GetModuleID());
    EXPECT_EQ(1000, FPM_GetGenericCommandTimeout());  // restored after the search
    uint32_t value = 0;
    EXPECT_EQ(FPM_OK, FPM_GetSysParameter(FPM_PARAM_MODULE_ID, &value));
    EXPECT_EQ(3u, value);
}

TEST_F(LinkTest, SerialSearchFindsAnAsciiModuleInSingleProtocol) {
    ModuleConfig m;
    m.ascii = true;
    m.module_id = 4;
    Simulator sim(simOn(Line::Pty, {m}));
    int baud = 0, ascii = -1, network = -1, id = -1;
    ASSERT_EQ(FPM_OK, FPM_SearchModule(sim.pty_path().c_str(), &baud, &ascii, &network, &id, nullptr));
    EXPECT_EQ(115200, baud);
    EXPECT_EQ(1, ascii);
    EXPECT_EQ(0, network);
    // The ID is reported for a module in single protocol as well: 4 is the configured module_id,
    // not the -1 put in above.
    EXPECT_EQ(4, id);
    EXPECT_EQ(0, FPM_GetProtocol());
}

TEST_F(LinkTest, SerialSearchOfAnEmptyLineFails) {
    ModuleConfig m;
    Simulator sim(simOn(Line::Pty, {m}));
    // Only the module is off; the simulator still holds the pty open. The port therefore opens and
    // stays silent, which gives FPM_ERR_NOT_FOUND, while a path that cannot be opened gives
    // FPM_ERR_PORT below.
    sim.power_off(0);
    int baud = 0, ascii = 0, network = 0, id = 0;
    EXPECT_EQ(FPM_ERR_NOT_FOUND, FPM_SearchModule(sim.pty_path().c_str(), &baud, &ascii, &network, &id, nullptr));
    // The failed search has to put the time-out back just as the successful one does.
    EXPECT_EQ(1000, FPM_GetGenericCommandTimeout());
    EXPECT_EQ(FPM_ERR_PORT, FPM_SearchModule("/nonexistent/port", &baud, &ascii, &network, &id, nullptr));
}

TEST_F(LinkTest, SocketSearchFindsSingleNetworkAndAsciiModules) {
    struct Row {
        int network;
        uint16_t id;
        bool ascii;
    };
    // The second row has network mode 2: the search reports only whether network protocol is in
    // use, so 2 comes back as 1, while the parameter read gives the mode itself.
    for (Row r : {Row{0, 5, false}, Row{2, 12, false}, Row{0, 3, true}, Row{1, 4, true}}) {
        SCOPED_TRACE(testing::Message() << "network " << r.network << " ascii " << r.ascii);
        ModuleConfig m;
        m.network_mode = r.network;
        m.module_id = r.id;
        m.ascii = r.ascii;
        Simulator sim(simOn(Line::Tcp, {m}));
        int ascii = -1, network = -1, id = -1;
        ASSERT_EQ(FPM_OK, FPM_SearchModuleBySocket("127.0.0.1", sim.tcp_port(), &ascii, &network, &id));
        EXPECT_EQ(r.ascii ? 1 : 0, ascii);
        EXPECT_EQ(r.network ? 1 : 0, network);
        EXPECT_EQ(r.id, id);
        // This read uses the link just as the search left it, so it succeeds only if protocol, ID
        // and packet format were all set to suit the module.
        uint32_t value = 0;
        EXPECT_EQ(FPM_OK, FPM_GetSysParameter(FPM_PARAM_NETWORK_MODE, &value));
        // The parameter carries the mode as an ASCII digit: mode 2 reads as 0x30 + 2 = 0x32.
        EXPECT_EQ(0x30u + r.network, value);
        // Closed while the simulator is still there; sim is destroyed at the end of each pass and
        // the next row starts a new one.
        closeLink();
    }
}

TEST_P(SimTest, MultiDropLineAnswersTheIdSearchAndOnlyTheAddressedModuleAnswers) {
    std::vector<ModuleConfig> ms(3);
    const uint16_t ids[] = {1, 7, 9};
    for (int i = 0; i < 3; ++i) {
        ms[i].network_mode = 1;
        ms[i].module_id = ids[i];
    }
    Simulator sim(simOn(line(), ms));
    ASSERT_EQ(FPM_OK, connectTo(sim, line()));
    // Network protocol with ID 0, which none of the three modules has; the search, not this
    // setting, has to turn up the IDs.
    FPM_SetProtocol(1, 0);
    uint16_t found[8] = {};
    int count = 0;
    ASSERT_EQ(FPM_OK, FPM_SearchModuleIDEx(nullptr, 0, found, &count, 8));
    ASSERT_EQ(3, count);
    EXPECT_EQ((std::vector<uint16_t>{1, 7, 9}), std::vector<uint16_t>(found, found + 3));
    // Room for two: the third answer is read and dropped.
    ASSERT_EQ(FPM_OK, FPM_SearchModuleIDEx(nullptr, 0, found, &count, 2));
    // The count is what was stored, capped by the capacity of 2, not the 3 modules that answered.
    // An answer left unread would lie ahead of those the loop below waits for.
    EXPECT_EQ(2, count);

    for (uint16_t id : ids) {
        // Makes the next read go to the module. A module ID still held by the library from the
        // pass before could otherwise be returned, and the check would say nothing about who
        // answered.
        FPM_InitSysParameter();
        FPM_SetProtocol(1, id);
        uint32_t value = 0;
        ASSERT_EQ(FPM_OK, FPM_GetSysParameter(FPM_PARAM_MODULE_ID, &value));
        EXPECT_EQ(id, value);
    }
    // Nobody answers a module ID that is not on the line.
    FPM_InitSysParameter();
    FPM_SetProtocol(1, 2);
    // The read below has to run out its time-out, so a short one keeps the test quick.
    FPM_SetGenericCommandTimeout(200);
    uint32_t value = 0;
    EXPECT_EQ(codesFor(line()).readFail, FPM_GetSysParameter(FPM_PARAM_MODULE_ID, &value));
}

TEST_F(LinkTest, ParametersTravelInAsciiModeOnceSwitched) {
    Simulator sim(simOn(Line::Pty));
    ASSERT_EQ(FPM_OK, connectTo(sim, Line::Pty));
    // 0x31 turns ASCII packets on and 0x30 turns them off. The library has to change its own
    // packet format along with the module, or the very next write would not be understood.
    ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_ASCII_PACKET, 0x31));
    EXPECT_TRUE(sim.state(0).ascii);
    ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_SECURITY_LEVEL, 0x35));
    EXPECT_EQ(0x35u, sim.state(0).parameters.at(FPM_PARAM_SECURITY_LEVEL));
    // Forces the read below across the line in ASCII, instead of returning the 0x35 that was just
    // written.
    FPM_InitSysParameter();
    uint32_t value = 0;
    ASSERT_EQ(FPM_OK, FPM_GetSysParameter(FPM_PARAM_SECURITY_LEVEL, &value));
    EXPECT_EQ(0x35u, value);
    // And back to binary.
    ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_ASCII_PACKET, 0x30));
    EXPECT_FALSE(sim.state(0).ascii);
    // Again forces real traffic: the read succeeds only if host and module both went back to
    // binary.
    FPM_InitSysParameter();
    EXPECT_EQ(FPM_OK, FPM_GetSysParameter(FPM_PARAM_SECURITY_LEVEL, &value));
}

TEST_P(SimTest, NetworkModeAndModuleIdWritesKeepTheHostInStep) {
    Simulator sim(simOn(line()));
    ASSERT_EQ(FPM_OK, connectTo(sim, line()));
    FPM_SetProtocol(0, 1);  // the module's ID is known; network protocol then addresses it
    ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_NETWORK_MODE, 0x31));
    EXPECT_EQ(1, FPM_GetProtocol());
    // This write is still addressed to ID 1. Once it is accepted the module answers to 42 only, so
    // the library must take over the new ID for the read below to get an answer.
    ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_MODULE_ID, 42));
    EXPECT_EQ(42, FPM_GetModuleID());
    EXPECT_EQ(42, sim.state(0).module_id);
    FPM_InitSysParameter();
    uint32_t value = 0;
    ASSERT_EQ(FPM_OK, FPM_GetSysParameter(FPM_PARAM_NETWORK_MODE, &value));
    EXPECT_EQ(0x31u, value);
}

TEST_P(SimTest, SavedParametersSurviveAPowerCycleAndUnsavedOnesDoNot) {
    Simulator sim(simOn(line()));
    ASSERT_EQ(FPM_OK, connectTo(sim, line()));
    ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_SECURITY_LEVEL, 0x36));
    ASSERT_EQ(FPM_OK, FPM_Save());
    // Set after FPM_Save on purpose: the power cycle must bring back the saved 0x36 and lose this
    // 0x32.
    ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_SENSITIVITY, 0x32));
    sim.power_cycle(0);
    // The only library call between the power cycle and the reads, which must then show what the
    // module holds now and not the values written earlier.
    FPM_Reconnect();
    uint32_t level = 0, sensitivity = 0;
    ASSERT_EQ(FPM_OK, FPM_GetSysParameter(FPM_PARAM_SECURITY_LEVEL, &level));
    ASSERT_EQ(FPM_OK, FPM_GetSysParameter(FPM_PARAM_SENSITIVITY, &sensitivity));
    EXPECT_EQ(0x36u, level);
    // Only asks that 0x32 is gone, so the default need not be known here; the check relies on that
    // default not being 0x32.
    EXPECT_NE(0x32u, sensitivity);
}

TEST_P(SimTest, UnsupportedParametersAreRememberedAndSkippedByMultiReads) {
    ModuleConfig m;
    m.unsupported = std::set<uint8_t>{0x72, 0x98};
    Simulator sim(simOn(line(), {m}));
    ASSERT_EQ(FPM_OK, connectTo(sim, line()));
    // Supported and unsupported identifiers are mixed, so the test also shows that each result
    // lands at the index of its identifier. The unsupported ones do not make the whole read fail.
    const int ids[] = {0x66, 0x72, 0x98, 0x81};
    uint32_t values[4] = {};
    ASSERT_EQ(FPM_OK, FPM_GetMultiSysParameter(4, ids, values));
    EXPECT_EQ(FPM_PARAM_UNSUPPORTED, values[1]);
    EXPECT_EQ(FPM_PARAM_UNSUPPORTED, values[2]);
    EXPECT_NE(FPM_PARAM_UNSUPPORTED, values[0]);
    // Taken after the multi-read, which is where the library learns what is unsupported. The two
    // calls below must be refused from that memory, leaving this count as it is.
    const unsigned reads = sim.state(0).requests.at(FPM_CMD_READ_PARAMETER);
    EXPECT_EQ(FPM_ERR_NOT_FOUND, FPM_SetSysParameter(0x72, 0x31));
    EXPECT_EQ(FPM_ERR_NOT_FOUND, FPM_GetSysParameter(0x98, &values[0]));
    EXPECT_EQ(reads, sim.state(0).requests.at(FPM_CMD_READ_PARAMETER));
    // Uses count() because no write was ever requested, so the map has no entry for the command
    // and at() would throw.
    EXPECT_EQ(0u, sim.state(0).requests.count(FPM_CMD_WRITE_PARAMETER));
}

TEST_P(SimTest, ModuleInfoFollowsTheFirmwareString) {
    struct Row {
        const char* firmware;
        int type, version, sensor;
    };
    for (Row r : {Row{"A23C", 0, 13, 2}, Row{"B15F", 1, 5, 4}, Row{"S21L", 4, 11, 1}}) {
        SCOPED_TRACE(r.firmware);
        ModuleConfig m;
        m.firmware = r.firmware;
        Simulator sim(simOn(line(), {m}));
        ASSERT_EQ(FPM_OK, connectTo(sim, line()));
        // No row expects -2, so an output left unwritten is noticed.
        int type = -2, version = -2, sensor = -2;
        ASSERT_EQ(FPM_OK, FPM_GetModuleInfo(&type, &version, &sensor));
        EXPECT_EQ(r.type, type);
        EXPECT_EQ(r.version, version);
        EXPECT_EQ(r.sensor, sensor);
        // A second source for the type: the simulator's own value, besides the table.
        EXPECT_EQ(sim.state(0).module_type, type);
        closeLink();
    }
}

TEST_P(SimTest, ConfigurationSavedFromOneModuleLoadsIntoAnother) {
    TempDir dir;
    const std::string path = dir.file("module.cfg");
    {
        // Module a lives only in this block and the link is closed before it goes, so what module
        // b shows later can only have come through the file.
        Simulator a(simOn(line()));
        ASSERT_EQ(FPM_OK, connectTo(a, line()));
        ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_SECURITY_LEVEL, 0x34));
        ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_ENROLL_MODE, 0x31));
        ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_FAKE_DETECTION, 0x32));
        ConfigBlockHeader header{};
        uint8_t block[FPM_CFG_PARAMETER_BLOCK_SIZE + 16];
        ASSERT_EQ(FPM_OK, FPM_MakeParameterConfiguration(&header, block));
        // Headers and block pointers go in as parallel arrays. With a count of 1, the address of
        // the single header serves as the header array.
        const uint8_t* blocks[] = {block};
        ASSERT_EQ(FPM_OK, FPM_SaveConfiguration(path.c_str(), "bench module", 1, &header, blocks));
        closeLink();
    }
    // The exact size of a file with one parameter block; a change in the size of any part written
    // shows up here.
    EXPECT_EQ(560u, std::filesystem::file_size(path));
    ConfigFileHeader head{};
    ASSERT_EQ(FPM_OK, FPM_ReadConfigurationHeader(path.c_str(), &head));
    EXPECT_STREQ("bench module", head.comment);

    // The target is of the other family: it has the auxiliary baud rate (0x72) the source lacked, which the
    // file marks as unsupported; the mark is not written to it.
    ModuleConfig other;
    other.firmware = "B23C";
    Simulator b(simOn(line(), {other}));
    ASSERT_EQ(FPM_OK, connectTo(b, line()));
    // Read before the load, which is the step that might overwrite it. at() also requires that
    // this module has the parameter at all.
    const uint32_t auxBefore = b.state(0).parameters.at(FPM_PARAM_AUX_BAUDRATE);
    const int wanted[] = {FPM_CFG_PARAMETERS};
    ASSERT_EQ(FPM_OK, FPM_LoadConfiguration(path.c_str(), 1, wanted));
    const auto st = b.state(0);
    EXPECT_EQ(0x34u, st.parameters.at(FPM_PARAM_SECURITY_LEVEL));
    EXPECT_EQ(0x31u, st.parameters.at(FPM_PARAM_ENROLL_MODE));
    EXPECT_EQ(0x32u, st.parameters.at(FPM_PARAM_FAKE_DETECTION));
    EXPECT_EQ(auxBefore, st.parameters.at(FPM_PARAM_AUX_BAUDRATE));
    // Written, not saved.
    EXPECT_NE(0x34u, st.saved_parameters.count(FPM_PARAM_SECURITY_LEVEL)
                         ? st.saved_parameters.at(FPM_PARAM_SECURITY_LEVEL)
                         : 0u);
}

TEST_P(SimTest, MaintenanceLockPasswordAndChallenge) {
    Simulator sim(simOn(line()));
    ASSERT_EQ(FPM_OK, connectTo(sim, line()));
    uint8_t zero[16] = {}, secret[16], code[32], back[32] = {};
    for (int i = 0; i < 16; ++i) secret[i] = static_cast<uint8_t>(0xA0 + i);
    // Runs 1, 4, 7 up to 3 * 31 + 1 = 94, so no value repeats or overflows a byte, and a shifted
    // or cut answer fails the comparison.
    for (int i = 0; i < 32; ++i) code[i] = static_cast<uint8_t>(3 * i + 1);

    ASSERT_EQ(FPM_OK, FPM_Lock());
    EXPECT_TRUE(sim.state(0).locked);
    // A locked module still tells its parameters but changes nothing.
    EXPECT_EQ(FPM_ERR_LOCKED, FPM_SetSysParameter(FPM_PARAM_SENSITIVITY, 0x33));
    // Any refusal will do, as the exact code is not fixed here. The failed try must leave the
    // module locked yet ready to take the right password.
    EXPECT_NE(FPM_OK, FPM_Unlock(secret));  // wrong password
    EXPECT_TRUE(sim.state(0).locked);
    ASSERT_EQ(FPM_OK, FPM_Unlock(zero));
    EXPECT_FALSE(sim.state(0).locked);

    ASSERT_EQ(FPM_OK, FPM_ChangePassword(zero, secret));
    ASSERT_EQ(FPM_OK, FPM_Lock());
    // The old password is tried first, while the module is locked; after a successful unlock a
    // refusal would prove nothing.
    EXPECT_NE(FPM_OK, FPM_Unlock(zero));
    ASSERT_EQ(FPM_OK, FPM_Unlock(secret));

    ASSERT_EQ(FPM_OK, FPM_WriteChallengeCode(code));
    ASSERT_EQ(FPM_OK, FPM_ReadChallengeCode(back));
    EXPECT_EQ(0, memcmp(code, back, 32));
    EXPECT_EQ(FPM_OK, FPM_CalibrateSensor());
    // Calibration must leave the generic command time-out as it found it.
    EXPECT_EQ(1000, FPM_GetGenericCommandTimeout());
    EXPECT_EQ(FPM_OK, FPM_Reset());
}

TEST_P(SimTest, CancelEndsACommandThatWaitsForAFinger) {
    Simulator sim(simOn(line()));
    sim.set_handler(0, FPM_CMD_IDENTIFY, fpmsim::aids::finger_scan());
    ASSERT_EQ(FPM_OK, connectTo(sim, line()));
    // Far above the 10 s limit checked below, so running out this time-out cannot pass for a
    // cancel.
    FPM_SetInputCommandTimeout(20000);
    std::thread canceller([&] {
        // Waits up to 500 * 10 ms = 5 s for the module to be waiting for a finger, because a
        // cancel sent before the command would have nothing to end. If that state never comes, the
        // cancel is sent anyway.
        for (int i = 0; i < 500 && !sim.state(0).waiting_for_finger; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // With 0 the call does not collect the cancel's answer. The main thread is reading the
        // line meanwhile, and it picks that answer up after the join.
        FPM_Cancel(0);
    });
    Stopwatch sw;
    uint32_t param = 0, size = 0;
    uint8_t flag = 0;
    int rc = FPM_CommandEx(FPM_CMD_IDENTIFY, &param, &size, &flag, nullptr);
    // Joined before the first ASSERT: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the whole process.
    canceller.join();
    ASSERT_EQ(FPM_OK, rc);
    // The exchange itself succeeded, so rc is FPM_OK and the cancel shows only in the flag.
    EXPECT_EQ(FPM_RESULT_CANCELED, flag);
    EXPECT_LT(sw.ms(), 10000) << "ended by the cancel, not by the 20 s time-out";
    // The cancel's own answer follows and is read and judged by a waiting cancel.
    uint8_t p[FPM_PACKET_SIZE];
    EXPECT_EQ(FPM_OK, FPM_ReceivePacket(p, 1000));
    EXPECT_EQ(FPM_CMD_CANCEL, FPM_GetPacketValue(FPM_FIELD_COMMAND, p));
}

// Every fault the simulator injects comes back as a return code, within the time-outs.
TEST_P(SimTest, InjectedFaultsGiveTheirReturnCodes) {
    const LineCodes codes = codesFor(line());
    Simulator sim(simOn(line()));
    const uint8_t kSink = 0x87, kSource = 0x89, kRawSource = 0x14;
    sim.set_handler(0, kSink, fpmsim::aids::data_sink());
    sim.set_handler(0, kSource, fpmsim::aids::data_source(fpmsim::aids::pattern(10000)));
    sim.set_handler(0, kRawSource, fpmsim::aids::raw_source(fpmsim::aids::pattern(3000)));
    ASSERT_EQ(FPM_OK, connectTo(sim, line()));
    // Short, so that the rows that wait for a missing answer stay well below the 3000 ms limit.
    FPM_SetGenericCommandTimeout(300);
    // Clears the library's parameter values first. A read answered from them would never touch the
    // line, and the injected fault would go unnoticed.
    auto readParam = [] {
        FPM_InitSysParameter();
        uint32_t v = 0;
        return FPM_GetSysParameter(FPM_PARAM_SECURITY_LEVEL, &v);
    };
    std::vector<uint8_t> data(10000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
    // The command announces all 10000 bytes, then the data follows in packets of at most 4096:
    // 4096 + 4096 + 1808. The transfer starts only if the command was accepted; otherwise its
    // return code is the result.
    auto sendPackets = [&] {
        uint32_t param = 0, size = static_cast<uint32_t>(data.size());
        uint8_t flag = 0;
        int rc = FPM_Command(kSink, &param, &size, &flag);
        if (rc != FPM_OK) return rc;
        return FPM_SendDataPacket(kSink, data.data(), static_cast<uint32_t>(data.size()), 4096);
    };
    std::vector<uint8_t> in(10000);
    // Here the command carries 4096 as its size, and the full 10000 goes to FPM_ReceiveDataPacket
    // instead.
    auto receivePackets = [&] {
        uint32_t param = 0, size = 4096;
        uint8_t flag = 0;
        int rc = FPM_Command(kSource, &param, &size, &flag);
        if (rc != FPM_OK) return rc;
        return FPM_ReceiveDataPacket(kSource, in.data(), static_cast<uint32_t>(in.size()));
    };
    std::vector<uint8_t> raw(3000);
    auto receiveRaw = [&] {
        uint32_t param = 0, size = 0;
        uint8_t flag = 0;
        int rc = FPM_Command(kRawSource, &param, &size, &flag);
        if (rc != FPM_OK) return rc;
        return FPM_ReceiveRawData(raw.data(), static_cast<int>(raw.size()), 300, 1);
    };

    // run is a std::function because each lambda has a type of its own. The transfer lambdas hold
    // references to data, in and raw, which must outlive the table.
    struct Row {
        const char* name;
        Fault fault;
        std::function<int()> run;
        int expected;
    };
    // Noise is the one fault the library must get over by itself, hence FPM_OK. A lost answer and
    // a closed connection take their codes from codesFor, as these differ between pty and TCP. The
    // close at 1000 falls inside the 3000 raw bytes.
    const Row rows[] = {
        {"noise", Fault::noise(5), readParam, FPM_OK},
        {"wrong checksum", Fault::corrupt_checksum(), readParam, FPM_ERR_PACKET},
        {"lost answer", Fault::drop_answer(), readParam, codes.readFail},
        {"nak of data packet 1", Fault::nak_data_packet(1), sendPackets, FPM_ERR_DATA_ERROR},
        {"bad data packet checksum", Fault::corrupt_data(1), receivePackets, FPM_ERR_DATA_ERROR},
        {"bad raw end byte", Fault::corrupt_data(0), receiveRaw, FPM_ERR_DATA_ERROR},
        {"closed mid-transfer", Fault::close_after(1000), receiveRaw, codes.readIncomplete},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Injected only once the link is open, so that the fault meets the operation of the row
        // and not the connecting.
        sim.inject(0, r.fault);
        Stopwatch sw;
        EXPECT_EQ(r.expected, r.run());
        EXPECT_LT(sw.ms(), 3000);
        // A fault that was not used up must not strike the recovery check or the next row.
        sim.clear_faults(0);
        // A broken transfer can leave unread bytes or a dead connection behind, so each row ends
        // with a fresh link.
        closeLink();
        ASSERT_EQ(FPM_OK, connectTo(sim, line()));
        EXPECT_EQ(FPM_OK, readParam()) << "the module answers again afterwards";
    }
    // Without faults the transfers are intact.
    EXPECT_EQ(FPM_OK, sendPackets());
    EXPECT_EQ(data, sim.state(0).last_data);
    EXPECT_EQ(FPM_OK, receivePackets());
    // The bad-checksum row has used this buffer before; comparing all of it shows that the whole
    // transfer was written anew.
    EXPECT_EQ(fpmsim::aids::pattern(10000), in);
}

TEST_F(LinkTest, LineRateTransfersArriveIntact) {
    Simulator sim(simOn(Line::Pty));
    sim.set_handler(0, 0x14, fpmsim::aids::raw_source(fpmsim::aids::pattern(2000)));
    // The simulator now paces its bytes at the baud rate. At 115200 baud and 10 bits a byte, 2000
    // bytes take about 174 ms, well within the 3000 ms allowed below.
    sim.set_line_rate(true);
    ASSERT_EQ(FPM_OK, connectTo(sim, Line::Pty));
    uint32_t param = 0, size = 0;
    uint8_t flag = 0;
    ASSERT_EQ(FPM_OK, FPM_Command(0x14, &param, &size, &flag));
    std::vector<uint8_t> raw(2000);
    ASSERT_EQ(FPM_OK, FPM_ReceiveRawData(raw.data(), 2000, 3000, 1));
    EXPECT_EQ(fpmsim::aids::pattern(2000), raw);
}

// A user list of several data packets at 9600 baud: each chunk of 2048 bytes takes 2.2 s to cross the
// line, longer than the module waits for an acknowledgement (2 s), which it reckons from the chunk's
// last byte on the line.
TEST_F(LinkTest, MultiPacketListingAt9600Baud) {
    ModuleConfig m;
    m.users = 300;  // 2400 bytes of listing: chunks of 2048 and 352
    m.baud = 9600;
    Simulator sim(simOn(Line::Pty, {m}));
    sim.set_line_rate(true);
    ASSERT_EQ(FPM_OK, connectTo(sim, Line::Pty, 9600));
    // A setting of the library, not of this link, so it is put back after the listing. The listing
    // is checked with EXPECT, which does not return, so a failed listing still reaches that line.
    FPM_SetDefaultPacketSize(2048);
    uint32_t n = 0, templates = 0;
    // n first holds the module's template maximum, which sizes the buffer; the listing then
    // replaces it with the number of users, 300.
    ASSERT_EQ(FPM_OK, FPM_GetMaxNumOfTemplate(&n));
    std::vector<UserInfo> users(n);
    EXPECT_EQ(FPM_OK, FPM_GetAllUserInfo(users.data(), &n, &templates));
    FPM_SetDefaultPacketSize(FPM_DEFAULT_PACKET_SIZE);
    EXPECT_EQ(300u, n);
    EXPECT_EQ(300u, templates);
}

// The module closes the connection in the middle of a database save: the save ends at once instead of
// waiting out its time-outs, and every later call fails at once until the link is opened again.
TEST_F(LinkTest, AConnectionClosedDuringADatabaseSaveIsNoticedAtOnce) {
    ModuleConfig m;
    m.users = 20;
    Simulator sim(simOn(Line::Tcp, {m}));
    ASSERT_EQ(FPM_OK, connectTo(sim, Line::Tcp));
    // Twice the 2500 ms limit below, so a save that waits out even one such time-out fails the
    // test.
    FPM_SetGenericCommandTimeout(5000);
    TempDir dir;
    const std::string path = dir.file("closed.db");
    sim.inject(0, Fault::close_after(100));
    Stopwatch sw;
    const int rc = FPM_SaveDB(path.c_str());
    // Either read error is accepted, because the test does not fix where in an answer the
    // connection breaks.
    EXPECT_TRUE(rc == FPM_ERR_SOCKET_READ_INCOMPLETE || rc == FPM_ERR_SOCKET_READ) << rc;
    EXPECT_LT(sw.ms(), 2500) << "not after the 5 s time-out";
    EXPECT_FALSE(std::filesystem::exists(path)) << "a failed save leaves no file";
    // Two rounds, to show that the failure lasts and is not just reported once.
    for (int i = 0; i < 2; ++i) {
        Stopwatch later;
        uint32_t v = 0;
        // Without this the read might be answered from values the library holds and never notice
        // the dead link.
        FPM_InitSysParameter();
        EXPECT_EQ(FPM_ERR_SOCKET_WRITE, FPM_GetSysParameter(FPM_PARAM_SECURITY_LEVEL, &v));
        EXPECT_LT(later.ms(), 2500);
    }
    // The fault is not cleared first: the close was used up by the first save, so the second save,
    // on a new connection, runs to its end.
    ASSERT_EQ(FPM_OK, connectTo(sim, Line::Tcp));
    EXPECT_EQ(FPM_OK, FPM_SaveDB(path.c_str()));
}
