/* SPDX-License-Identifier: Apache-2.0 */
// The settings views' module work (system parameters, I/O, GPIO, Wiegand), as plain C++ on top of
// libfpm: each reads or writes a view's whole set in one go, between checks for a stop, and tells
// how far it got. The windows run them on the module session's thread; nothing here touches a
// window, so the command line can run the same procedures.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "fpm/fpm.h"

namespace fpmjobs {

// How a procedure is watched: whether to stop at its next boundary (empty: never), and how far it
// got in percent (empty: not told).
struct Steps {
    std::function<bool()> cancelled;
    std::function<void(int)> progress;
    // Told the code of an exchange that failed while a stop was asked, which the procedure then
    // reports as FPM_ERR_CANCELED (empty: not told): the link state can follow what the module did.
    std::function<void(int)> cutShort;

    bool stop() const { return cancelled && cancelled(); }
    // After exchange `rc` failed: FPM_ERR_CANCELED (cutShort() told `rc`) when a stop was asked,
    // else `rc`.
    int failed(int rc) const {
        if (!stop()) return rc;
        if (cutShort) cutShort(rc);
        return FPM_ERR_CANCELED;
    }
    void at(int done, int total) const {
        if (progress && total > 0) progress(done * 100 / total);
    }
};

// Keeps what the module was given (parameters, I/O, GPIO, Wiegand, card settings, user memory)
// over a power cycle: FPM_Save(). Returns 0 or its error.
int saveSettings();

// The module's type, firmware version and sensor as FPM_GetModuleInfo() reads them; -1 where not
// read (rc not 0).
struct ModuleIdentity {
    int rc = 0;
    int type = -1, version = -1, sensor = -1;
};
ModuleIdentity readModuleIdentity();

// After a write that returned `writeRc`: with `andSave` and when the write succeeded, saves
// (saveSettings()). Returns the write's error, else the save's.
int saveAfter(int writeRc, bool andSave);

// ---- System parameters

// Reads parameters ids[0..count-1] into values[], from the library's cache where it holds them, one
// at a time: a parameter the module lacks reads as FPM_PARAM_UNSUPPORTED and the loop goes on. Returns
// 0, FPM_ERR_CANCELED (stopped between two parameters, or a stop asked while the read that failed
// waited), or the first other error. values[] is
// written up to the parameter that failed.
int readSystemParameters(const int* ids, int count, std::uint32_t* values, const Steps& steps = {});

struct ParameterWrite {
    int id = 0;
    std::uint32_t value = 0;
};

// What writeSystemParameters() did.
struct ParameterWriteResult {
    int rc = 0;
    std::vector<bool> written;    // by entry: the module took it (a parameter it lacks is passed over)
    bool watchedChanged = false;  // the watched parameter is written with a value other than its cached one
};

// Writes the entries in order (the library sends only what its cache does not hold already). A
// parameter the module lacks (FPM_ERR_NOT_FOUND) is passed over; any other error ends the write and
// is the result's rc, FPM_ERR_CANCELED when stopped between two entries. Before parameter
// `watchedId` (0: none) is written, its cached value is read to tell whether it changes.
ParameterWriteResult writeSystemParameters(const std::vector<ParameterWrite>& entries, int watchedId,
                                           const Steps& steps = {});

// ---- I/O terminal: three inputs, six outputs

// The state of input `input` (0 to FPM_IO_INPUT_COUNT-1) into *active (0: inactive); with `clear`
// the module clears its latched state after the read. Returns 0 or the error.
int readInputStatus(int input, bool clear, std::uint32_t* active);
// Sets output `output` (0 to FPM_IO_OUTPUT_COUNT-1) on or off. Returns 0 or the error.
int setOutputStatus(int output, bool on);

// One output's event list. An entry whose high and low are both 0 is a pending removal: the write
// clears it on the module and drops it.
struct OutputPort {
    std::array<int, FPM_MAX_OUTPUT_EVENTS> codes{};
    std::array<OutputEventConfig, FPM_MAX_OUTPUT_EVENTS> configs{};
    int count = 0;
    bool loaded = false;  // the patterns of the listed events have been read
};

struct IOConfiguration {
    std::array<std::uint32_t, FPM_IO_INPUT_COUNT> functions{};
    std::array<std::uint32_t, FPM_IO_INPUT_COUNT> durations{};
    std::array<OutputPort, FPM_IO_OUTPUT_COUNT> ports{};
};

// Reads the patterns of the events `port` lists of output `output` (nothing when already loaded).
// Returns 0 or the first error (the port then stays not loaded).
int readOutputPatterns(int output, OutputPort& port);

// Reads the input functions and durations and the event lists of the outputs (their patterns not
// yet: readOutputPatterns()) into `c`. Returns 0, FPM_ERR_CANCELED (stopped between two reads, or a
// stop asked while the read that failed waited), or the first error; `c` is then partly filled.
int readIOConfiguration(IOConfiguration& c, const Steps& steps = {});

// How far writeIOConfiguration() got: the inputs and the outputs done (all of them after success).
struct IOWriteResult {
    int rc = 0;
    int inputsWritten = 0;
    int outputsWritten = 0;  // the outputs before this one are done (the ones not loaded are passed over)
};

// Writes the input functions, then the events of every loaded output: enabled ones are set, pending
// removals cleared and dropped from `c`. Ends at the first error.
IOWriteResult writeIOConfiguration(IOConfiguration& c, const Steps& steps = {});

// ---- GPIO

// Gives every GPIO the module's default configuration. Returns 0 or the error.
int setDefaultGpios();

// One GPIO as the module reports it.
struct GpioRead {
    int rc = 0;  // of its read (the others are not filled when it failed)
    int mode = 0;
    std::vector<GPIOEntry> entries;
};

// Reads GPIOs 0 to count-1 (at most `maxEntries` entries each) into `out`. With `keepGoing` a GPIO
// whose read failed keeps its code in its entry and the next is read; without, the first failure
// ends the read. Returns 0 (also with failed GPIOs when `keepGoing`), FPM_ERR_CANCELED, or the
// first error.
int readGpioConfigurations(int count, int maxEntries, bool keepGoing, std::vector<GpioRead>& out,
                           const Steps& steps = {});

// One GPIO to write: its mode (FPM_GPIO_MODE_*; any other value disables it) and what that mode
// takes.
struct GpioWrite {
    int gpio = 0;
    int mode = 0;
    GPIOInputEntry input{};
    std::vector<GPIOOutputEntry> outputs;  // also the buzzer's pattern
    GPIOWiegandEntry wiegand{};
};

// Writes the GPIOs in order; returns 0, FPM_ERR_CANCELED, or the first error (the GPIOs before it
// are written).
int writeGpioConfigurations(const std::vector<GpioWrite>& gpios, const Steps& steps = {});

// ---- Wiegand

// The Wiegand settings besides the command cards: the legacy ones, or the extended format with the
// alternative values of its fields, the port modes and the options.
struct WiegandSettings {
    // Legacy firmware.
    int enableInput = 0, enableOutput = 0;
    std::uint32_t fcBits = 0, fcCode = 0;
    // Extended format.
    WiegandFormatHeader header{};
    WiegandFieldRecord record{};
    int pulseWidth = 0, pulseInterval = 0;
    std::array<std::uint32_t, FPM_WIEGAND_MAX_FIELDS> altValues{};
    std::array<int, FPM_WIEGAND_MAX_FIELDS> altFlags{};  // 1: the field has an alternative value
    int input = 0, output = 0, extra = 0;  // as FPM_GetWiegandIO() gives and FPM_SetWiegandIO() takes them
    int useFailId = 0, inverseParity = 0;
    std::uint32_t failIdValue = 0;
};

// What readWiegandConfiguration() got, part by part in the order it reads them: each part is
// filled only when the ones before it were read. The caller fills the values the module's answers
// replace (format, timing, alternative values, fail ID) with what it holds before the read: a read
// that fails in its data has already given some of them.
struct WiegandRead : WiegandSettings {
    int rc = 0;            // the first failure; 0 when everything was read
    bool noCards = false;  // legacy firmware without command cards (not a failure)
    int cardsRc = 0;
    int cardCount = 0;
    std::array<WiegandCommandCard, FPM_MAX_WIEGAND_COMMAND_CARDS> cards{};
    int formatRc = -1;  // -1: not read
    int ioRc = -1;
    int optionRc = -1;
};

// Reads the command cards, then the legacy settings (`legacy`) or the extended format with its
// alternative values, the port modes and the options. Older firmware without command cards
// (FPM_ERR_UNSUPPORTED in legacy mode) reads as an empty list. Returns r.rc.
int readWiegandConfiguration(bool legacy, WiegandRead& r, const Steps& steps = {});

// What writeWiegandConfiguration() sends.
struct WiegandWrite : WiegandSettings {
    bool legacy = false;
    std::vector<WiegandCommandCard> cards;
    bool formatValid = true;  // false: the format is not sent (FPM_ERR_INVALID_PARAM after the cards)
};

// Adds the command cards, then writes the legacy settings, or the format, the alternative values
// of its fields (set or cleared), the port modes and the options. Returns 0, FPM_ERR_CANCELED, or
// the first error (what came before it is written).
int writeWiegandConfiguration(const WiegandWrite& w, const Steps& steps = {});

}  // namespace fpmjobs
