// SPDX-License-Identifier: Apache-2.0
// The I/O, GPIO and Wiegand services against the module simulator over TCP and the pty: a configuration file
// with parameter, GPIO, I/O and Wiegand blocks moved from one module to another, a load of the I/O block
// alone, an input arriving and an output firing, GPIO blocks of 8- and 10-GPIO modules, and the Wiegand
// settings of new and old firmware.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "integration/fingerprint_sim.hpp"
#include "support/wiegand.hpp"

using namespace fpmtest;
using fpmsim::ModuleConfig;
using fpmsim::Simulator;

namespace {

// A bench module with both an I/O terminal and 8 GPIO lines, so that one module fills all four blocks.
ModuleConfig bench(std::uint16_t id = 1) {
    ModuleConfig c;
    c.firmware = "B23C";
    c.module_id = id;
    c.io = fpmsim::IoHardware{true, 8};
    return c;
}

// Changes the connected module away from its factory settings in every area the file carries.
void configureSource() {
    ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_SECURITY_LEVEL, 0x35));
    ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_TIMEOUT, 0x3F));

    const GPIOInputEntry in{FPM_GPIO_FUNC_DELETE_ALL_BY_CONFIRM, FPM_GPIO_IN_RISING_EDGE, 500, 0};
    const GPIOOutputEntry outs[] = {{131, 130, 0, 100}, {132, 133, 5, 50}, {143, 131, 1, 2}};
    const GPIOBuzzerEntry buzz[] = {{141, 130, 7, 20}};
    ASSERT_EQ(FPM_OK, FPM_SetSharedGPIO(0, in, 2, outs));
    ASSERT_EQ(FPM_OK, FPM_SetOutputGPIO(1, 3, outs));
    ASSERT_EQ(FPM_OK, FPM_SetBuzzerGPIO(6, 1, buzz));
    ASSERT_EQ(FPM_OK, FPM_DisableGPIO(7));
    ASSERT_EQ(FPM_OK, FPM_DisableWiegandOutput());

    ASSERT_EQ(FPM_OK, FPM_SetInputFunction(0, FPM_INPUT_DELETE_ALL, 2500));
    ASSERT_EQ(FPM_OK, FPM_SetInputFunction(1, FPM_INPUT_ENROLL, 0));
    ASSERT_EQ(FPM_OK, FPM_SetInputFunction(2, FPM_INPUT_RESET_MODULE, 50));
    ASSERT_EQ(FPM_OK, FPM_ClearAllOutputEvent(3));
    ASSERT_EQ(FPM_OK, FPM_SetOutputEvent(3, FPM_EVENT_DETECT_INPUT0, {10, 4, 250, 750}));
    ASSERT_EQ(FPM_OK, FPM_SetOutputEvent(0, 23, {500, 2, 100, 100}));
    ASSERT_EQ(FPM_OK, FPM_ClearOutputEvent(0, 39));

    const WiegandFormatHeader h{FPM_WIEGAND_FORMAT_CUSTOM, 26};
    const WiegandFieldRecord f = customWiegand26();
    ASSERT_EQ(FPM_OK, FPM_SetWiegandFormat(&h, &f, 60, 1800));
}

// The four blocks as a configuration transfer builds them: the output-event cache emptied, then filled
// with every event of the six outputs before the I/O block is made.
void saveAllFour(const std::string& path) {
    ConfigBlockHeader headers[4]{};
    std::vector<std::uint8_t> params(300), gpio(FPM_CFG_GPIO_BLOCK_SIZE), io(FPM_CFG_IO_BLOCK_SIZE);
    WiegandConfigBlock wiegand{};
    ASSERT_EQ(FPM_OK, FPM_MakeParameterConfiguration(&headers[0], params.data()));
    ASSERT_EQ(FPM_OK, FPM_MakeGPIOConfiguration(&headers[1], gpio.data()));
    FPM_InitIO();
    for (int o = 0; o < FPM_IO_OUTPUT_COUNT; ++o) {
        int events[FPM_MAX_OUTPUT_EVENTS], count = 0;
        ASSERT_EQ(FPM_OK, FPM_GetOutputEventList(o, events, &count));
        for (int i = 0; i < count; ++i) {
            OutputEventConfig c{};
            ASSERT_EQ(FPM_OK, FPM_GetOutputEvent(o, events[i], &c));
        }
    }
    ASSERT_EQ(FPM_OK, FPM_MakeIOConfiguration(&headers[2], io.data()));
    int width = 0, interval = 0;
    ASSERT_EQ(FPM_OK, FPM_GetWiegandFormat(&wiegand.header, &wiegand.fields, &width, &interval));
    wiegand.pulseWidth = static_cast<std::uint16_t>(width);
    wiegand.pulseInterval = static_cast<std::uint16_t>(interval);
    ASSERT_EQ(FPM_OK, FPM_MakeWiegandConfiguration(&headers[3], reinterpret_cast<const std::uint8_t*>(&wiegand)));
    EXPECT_EQ(248u, headers[3].length);
    const std::uint8_t* blocks[] = {params.data(), gpio.data(), io.data(),
                                    reinterpret_cast<const std::uint8_t*>(&wiegand)};
    ASSERT_EQ(FPM_OK, FPM_SaveConfiguration(path.c_str(), "bench module", 4, headers, blocks));
}

// The settings the file carries, as the simulator holds them.
struct Carried {
    std::uint32_t security = 0, timeout = 0;
    std::vector<fpmsim::GpioLine> gpio;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> inputs;
    std::vector<std::map<std::uint8_t, fpmsim::PulsePattern>> outputs;
    fpmsim::WiegandFormat format;
    bool operator==(const Carried&) const = default;
};

Carried carried(const Simulator& sim) {
    const auto st = sim.state(0);
    Carried c;
    c.security = st.parameters.at(FPM_PARAM_SECURITY_LEVEL);
    c.timeout = st.parameters.at(FPM_PARAM_TIMEOUT);
    c.gpio.assign(st.io.gpio.begin(), st.io.gpio.begin() + 8);
    for (const auto& in : st.io.terminal.inputs) c.inputs.emplace_back(in.function, in.duration);
    for (const auto& out : st.io.terminal.outputs) c.outputs.push_back(out.events);
    c.format = st.io.wiegand.format;
    return c;
}

class IoSim : public FingerprintSimTest {
protected:
    void SetUp() override {
        FingerprintSimTest::SetUp();
        FPM_InitIO();
    }
    // A bench module configured away from its factory settings saves all four blocks to cfg; the settings
    // it held, and the link closed again.
    Carried saveFromConfiguredModule(const ScratchFile& cfg) {
        auto a = start({bench()});
        configureSource();
        saveAllFour(cfg.path());
        const Carried source = carried(*a);
        closeLink();
        return source;
    }
};
INSTANTIATE_TEST_SUITE_P(Lines, IoSim, bothLines(), lineName);

}  // namespace


// Saved from one module and loaded into another, the file reproduces every setting its blocks carry.
TEST_P(IoSim, ConfigurationFileWithAllFourBlocksReproducesEverySetting) {
    ScratchFile cfg("fpm-io-cfg");
    const Carried source = saveFromConfiguredModule(cfg);
    auto b = start({bench()});
    ASSERT_NE(source, carried(*b)) << "the target starts from other settings";
    const int all[] = {FPM_CFG_PARAMETERS, FPM_CFG_GPIO, FPM_CFG_IO, FPM_CFG_WIEGAND};
    ASSERT_EQ(FPM_OK, FPM_LoadConfiguration(cfg.c_str(), 4, all));
    const Carried target = carried(*b);
    EXPECT_EQ(source.security, target.security);
    EXPECT_EQ(source.timeout, target.timeout);
    for (std::size_t g = 0; g < 8; ++g) EXPECT_TRUE(source.gpio[g] == target.gpio[g]) << "GPIO " << g;
    EXPECT_EQ(source.inputs, target.inputs);
    EXPECT_EQ(source.outputs, target.outputs);
    EXPECT_EQ(source.format, target.format);
    EXPECT_EQ(3, target.format.format);
    EXPECT_EQ(60, target.format.pulse_width);
}

// Loading only {4} from the same file changes the I/O ports and nothing else: no other command reaches the
// module, and its parameters, GPIO lines and Wiegand settings stay as they were.
TEST_P(IoSim, LoadingOnlyTheIOBlockTouchesNothingButIO) {
    ScratchFile cfg("fpm-io-cfg");
    const Carried source = saveFromConfiguredModule(cfg);
    auto b = start({bench()});
    const auto before = b->state(0);
    const Carried untouched = carried(*b);
    const int io[] = {FPM_CFG_IO};
    ASSERT_EQ(FPM_OK, FPM_LoadConfiguration(cfg.c_str(), 1, io));
    const auto after = b->state(0);
    const Carried now = carried(*b);
    EXPECT_EQ(source.inputs, now.inputs);
    EXPECT_EQ(source.outputs, now.outputs);
    EXPECT_EQ(before.parameters, after.parameters);
    EXPECT_EQ(untouched.gpio, now.gpio);
    EXPECT_EQ(untouched.format, now.format);
    std::map<std::uint8_t, unsigned> sent;
    for (const auto& [command, n] : after.requests) {
        const auto it = before.requests.find(command);
        const unsigned was = it == before.requests.end() ? 0 : it->second;
        if (n != was) sent[command] = n - was;
    }
    const unsigned events = static_cast<unsigned>(le32At(readFile(cfg.path()), 264 + 12 + 284 + 12 + 1600 + 12 + 12));
    EXPECT_EQ((std::map<std::uint8_t, unsigned>{{0x47, 3}, {0x4A, 6 + events}}), sent);
}

// An input arriving and an output firing, through the library and the control channel.
TEST_P(IoSim, AnInputArrivesAndAnOutputFires) {
    ModuleConfig terminal;
    terminal.firmware = "B23C";
    auto sim = start({terminal});
    ASSERT_EQ(FPM_OK, FPM_SetOutputEvent(1, FPM_EVENT_DETECT_INPUT2, {0, 3, 200, 100}));
    std::uint32_t status = 9;
    ASSERT_EQ(FPM_OK, FPM_GetInputStatus(2, 1, &status));
    EXPECT_EQ(0u, status);
    EXPECT_EQ("ok\n", sim->control("input 0 2 on"));
    ASSERT_EQ(FPM_OK, FPM_GetInputStatus(2, 0, &status));
    EXPECT_EQ(1u, status);
    EXPECT_EQ("ok\n", sim->control("input 0 2 off"));
    ASSERT_EQ(FPM_OK, FPM_GetInputStatus(2, 1, &status));
    EXPECT_EQ(0u, status) << "the latch was cleared by the read before";
    const auto fired = sim->state(0).io.terminal.outputs[1].fired;
    ASSERT_EQ(1u, fired.size());
    EXPECT_EQ(FPM_EVENT_DETECT_INPUT2, fired[0].event);
    EXPECT_EQ((fpmsim::PulsePattern{0, 3, 200, 100}), fired[0].pattern);
    ASSERT_EQ(FPM_OK, FPM_SetOutputStatus(4, 1));
    EXPECT_TRUE(sim->state(0).io.terminal.outputs[4].on);
}

// A 10-GPIO module's block has the same 1600 bytes and no trace of GPIOs 8 and 9; an 8-GPIO module reads
// back what it was given and refuses I/O-terminal commands.
TEST_P(IoSim, GpioBlocksOfEightAndTenGpioModules) {
    ModuleConfig ten;
    ten.firmware = "C23C";
    auto sim = start({ten});
    ConfigBlockHeader h{};
    std::vector<std::uint8_t> block(FPM_CFG_GPIO_BLOCK_SIZE);
    ASSERT_EQ(FPM_OK, FPM_MakeGPIOConfiguration(&h, block.data()));
    EXPECT_EQ(1600u, h.length);
    EXPECT_EQ(8u, requestsOf(*sim, 0x36));
    int mode = 0, count = 0;
    GPIOEntry entries[FPM_MAX_GPIO_ENTRIES];
    ASSERT_EQ(FPM_OK, FPM_GetGPIOConfiguration(9, &mode, &count, entries));
    EXPECT_EQ(FPM_GPIO_MODE_OUTPUT, mode);
    closeLink();

    auto eight = start();
    const GPIOWiegandEntry wg{34, 10, 24, 7};
    ASSERT_EQ(FPM_OK, FPM_EnableWiegandInput(wg));
    ASSERT_EQ(FPM_OK, FPM_GetGPIOConfiguration(3, &mode, &count, entries));
    EXPECT_EQ(FPM_GPIO_MODE_WIEGAND_INPUT, mode);
    ASSERT_EQ(1, count);
    EXPECT_EQ(34, entries[0].wiegand.totalBits);
    EXPECT_EQ(7, entries[0].wiegand.fcCode);
    EXPECT_EQ(FPM_ERR_UNSUPPORTED, FPM_GetGPIOConfiguration(8, &mode, &count, entries));
    std::uint32_t function = 0, duration = 0;
    EXPECT_EQ(FPM_ERR_UNSUPPORTED, FPM_GetInputFunction(0, &function, &duration));
    ASSERT_EQ(FPM_OK, FPM_SetDefaultGPIO());
    ASSERT_EQ(FPM_OK, FPM_GetGPIOConfiguration(3, &mode, &count, entries));
    EXPECT_EQ(26, entries[0].wiegand.totalBits);
}

// Ports, options, alternative values and command cards of firmware 4 and above; the legacy settings of
// older firmware, which has no extended configuration.
TEST_P(IoSim, WiegandSettingsOfNewAndOldFirmware) {
    ModuleConfig terminal;
    terminal.firmware = "B23C";
    auto sim = start({terminal});
    ASSERT_EQ(FPM_OK, FPM_SetWiegandIO(FPM_WIEGAND_INPUT_VERIFY, FPM_WIEGAND_OUTPUT_ABA_TRACK_II, 10));
    ASSERT_EQ(FPM_OK, FPM_SetWiegandOption(1, 4242, 1));
    int in = 0, out = 0, extra = 0, useFailID = 0, inverse = 0;
    std::uint32_t failID = 0, value = 0;
    ASSERT_EQ(FPM_OK, FPM_GetWiegandIO(&in, &out, &extra));
    EXPECT_EQ(0x22, in);
    EXPECT_EQ(3, out);
    EXPECT_EQ(10, extra);
    ASSERT_EQ(FPM_OK, FPM_GetWiegandOption(&useFailID, &failID, &inverse));
    EXPECT_EQ(2, useFailID);
    EXPECT_EQ(4242u, failID);
    EXPECT_EQ(1, inverse);
    ASSERT_EQ(FPM_OK, FPM_SetAltValue(0, 99));
    ASSERT_EQ(FPM_OK, FPM_GetAltValue(0, &value));
    EXPECT_EQ(99u, value);
    ASSERT_EQ(FPM_OK, FPM_ClearAltValue(0));
    EXPECT_EQ(FPM_ERR_NOT_FOUND, FPM_GetAltValue(0, &value));
    ASSERT_EQ(FPM_OK, FPM_AddWiegandCommandCard(1001, FPM_INPUT_ENROLL));
    ASSERT_EQ(FPM_OK, FPM_AddWiegandCommandCard(1002, FPM_INPUT_DELETE_ALL));
    WiegandCommandCard cards[FPM_MAX_WIEGAND_COMMAND_CARDS];
    int count = 0;
    ASSERT_EQ(FPM_OK, FPM_GetWiegandCommandCardList(&count, cards));
    ASSERT_EQ(2, count);
    EXPECT_EQ(1002u, cards[1].cardID);
    EXPECT_EQ(FPM_INPUT_DELETE_ALL, cards[1].action);
    EXPECT_EQ("ok\n", sim->control("card 0 1002"));
    EXPECT_EQ(FPM_INPUT_DELETE_ALL, sim->state(0).io.wiegand.last_action.value_or(0));
    ASSERT_EQ(FPM_OK, FPM_ClearAllWiegandCommandCard());
    ASSERT_EQ(FPM_OK, FPM_GetWiegandCommandCardList(&count, cards));
    EXPECT_EQ(0, count);
    closeLink();

    ModuleConfig old;
    old.firmware = "B03C";
    auto legacy = start({old});
    WiegandFormatHeader h{};
    WiegandFieldRecord f{};
    int width = 0, interval = 0;
    EXPECT_EQ(FPM_ERR_UNSUPPORTED, FPM_GetWiegandFormat(&h, &f, &width, &interval));
    ASSERT_EQ(FPM_OK, FPM_SetLegacyWiegandConfig(0, 1, 10, 77));
    std::uint32_t bits = 0, code = 0;
    ASSERT_EQ(FPM_OK, FPM_GetLegacyWiegandConfig(&in, &out, &bits, &code));
    EXPECT_EQ(0, in);
    EXPECT_EQ(1, out);
    EXPECT_EQ(10u, bits);
    EXPECT_EQ(77u, code);
    EXPECT_EQ("error: the Wiegand input is disabled\n", legacy->control("card 0 5"));
}

// Raw blocks both ways on a line in ASCII-hex: GPIO entries written and read back, an event list read.
TEST_P(IoSim, RawBlocksInAsciiMode) {
    ModuleConfig c = bench();
    c.ascii = true;
    auto sim = std::make_unique<Simulator>(simOn(line(), {c}));
    ASSERT_EQ(FPM_OK, connectTo(*sim, line(), 115200, 1));
    const GPIOOutputEntry outs[] = {{0x8A0A, 0x0A40, 0x400A, 0xFFFF}, {135, 130, 1, 2}};
    ASSERT_EQ(FPM_OK, FPM_SetOutputGPIO(1, 2, outs));
    int mode = 0, count = 0;
    GPIOEntry entries[FPM_MAX_GPIO_ENTRIES];
    ASSERT_EQ(FPM_OK, FPM_GetGPIOConfiguration(1, &mode, &count, entries));
    ASSERT_EQ(2, count);
    EXPECT_EQ(0x8A0A, entries[0].output.event);
    EXPECT_EQ(0x0A40, entries[0].output.level);
    EXPECT_EQ(0xFFFF, entries[0].output.period);
    int events[FPM_MAX_OUTPUT_EVENTS];
    ASSERT_EQ(FPM_OK, FPM_GetOutputEventList(4, events, &count));
    EXPECT_EQ((std::vector<int>{23, 39, 55}), std::vector<int>(events, events + count));
}
