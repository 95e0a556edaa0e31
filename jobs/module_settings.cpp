// SPDX-License-Identifier: Apache-2.0
#include "jobs/module_settings.h"

#include <algorithm>

namespace fpmjobs {

int saveSettings() { return FPM_Save(); }

ModuleIdentity readModuleIdentity() {
    ModuleIdentity m;
    m.rc = FPM_GetModuleInfo(&m.type, &m.version, &m.sensor);
    return m;
}

int saveAfter(int writeRc, bool andSave) { return writeRc == 0 && andSave ? saveSettings() : writeRc; }

int readInputStatus(int input, bool clear, std::uint32_t* active) {
    return FPM_GetInputStatus(input, clear ? 0u : 1u, active);
}

int setOutputStatus(int output, bool on) { return FPM_SetOutputStatus(output, on ? 1u : 0u); }

int setDefaultGpios() { return FPM_SetDefaultGPIO(); }

int readSystemParameters(const int* ids, int count, std::uint32_t* values, const Steps& steps) {
    for (int i = 0; i < count; ++i) {
        if (steps.stop()) return FPM_ERR_CANCELED;
        const int rc = FPM_GetSysParameter(ids[i], &values[i]);
        if (rc == FPM_ERR_NOT_FOUND) values[i] = FPM_PARAM_UNSUPPORTED;
        // A stop asked while the module kept silent ends the read as stopped, not as failed.
        else if (rc != 0) return steps.failed(rc);
        steps.at(i + 1, count);
    }
    return 0;
}

ParameterWriteResult writeSystemParameters(const std::vector<ParameterWrite>& entries, int watchedId,
                                           const Steps& steps) {
    ParameterWriteResult r;
    r.written.assign(entries.size(), false);
    const int total = static_cast<int>(entries.size());
    for (int i = 0; i < total; ++i) {
        if (steps.stop()) {
            r.rc = FPM_ERR_CANCELED;
            return r;
        }
        const ParameterWrite& e = entries[static_cast<std::size_t>(i)];
        if (watchedId != 0 && e.id == watchedId) {
            std::uint32_t cached = 0;
            FPM_GetSysParameter(e.id, &cached);
            r.watchedChanged = cached != e.value;
        }
        const int rc = FPM_SetSysParameter(e.id, e.value);
        if (rc != 0 && rc != FPM_ERR_NOT_FOUND) {
            r.rc = rc;
            return r;
        }
        r.written[static_cast<std::size_t>(i)] = rc == 0;
        steps.at(i + 1, total);
    }
    return r;
}

namespace {

bool enabled(const OutputEventConfig& c) { return c.high != 0 || c.low != 0; }


}  // namespace

int readOutputPatterns(int output, OutputPort& port) {
    if (port.loaded) return 0;
    for (int k = 0; k < port.count; ++k)
        if (const int rc = FPM_GetOutputEvent(output, port.codes[k], &port.configs[k]); rc != 0) return rc;
    port.loaded = true;
    return 0;
}

int readIOConfiguration(IOConfiguration& c, const Steps& steps) {
    constexpr int total = FPM_IO_INPUT_COUNT + FPM_IO_OUTPUT_COUNT;
    int done = 0;
    for (int i = 0; i < FPM_IO_INPUT_COUNT; ++i) {
        if (steps.stop()) return FPM_ERR_CANCELED;
        if (const int rc = FPM_GetInputFunction(i, &c.functions[i], &c.durations[i]); rc != 0) return steps.failed(rc);
        steps.at(++done, total);
    }
    for (int o = 0; o < FPM_IO_OUTPUT_COUNT; ++o) {
        if (steps.stop()) return FPM_ERR_CANCELED;
        OutputPort& p = c.ports[o];
        int count = 0;
        if (const int rc = FPM_GetOutputEventList(o, p.codes.data(), &count); rc != 0) return steps.failed(rc);
        p.count = std::clamp(count, 0, FPM_MAX_OUTPUT_EVENTS);
        p.loaded = false;
        steps.at(++done, total);
    }
    return 0;
}

IOWriteResult writeIOConfiguration(IOConfiguration& c, const Steps& steps) {
    IOWriteResult r;
    constexpr int total = FPM_IO_INPUT_COUNT + FPM_IO_OUTPUT_COUNT;
    for (int i = 0; i < FPM_IO_INPUT_COUNT; ++i) {
        if (steps.stop()) return r.rc = FPM_ERR_CANCELED, r;
        if ((r.rc = FPM_SetInputFunction(i, c.functions[i], c.durations[i])) != 0) return r;
        r.inputsWritten = i + 1;
        steps.at(i + 1, total);
    }
    for (int o = 0; o < FPM_IO_OUTPUT_COUNT; ++o) {
        OutputPort& p = c.ports[o];
        if (p.loaded) {
            for (int k = 0; k < p.count;) {
                if (steps.stop()) return r.rc = FPM_ERR_CANCELED, r;
                if (enabled(p.configs[k])) {
                    if ((r.rc = FPM_SetOutputEvent(o, p.codes[k], p.configs[k])) != 0) return r;
                    ++k;
                    continue;
                }
                if ((r.rc = FPM_ClearOutputEvent(o, p.codes[k])) != 0) return r;
                std::copy(p.codes.begin() + k + 1, p.codes.begin() + p.count, p.codes.begin() + k);
                std::copy(p.configs.begin() + k + 1, p.configs.begin() + p.count, p.configs.begin() + k);
                --p.count;
            }
        }
        r.outputsWritten = o + 1;
        steps.at(FPM_IO_INPUT_COUNT + o + 1, total);
    }
    return r;
}

int readGpioConfigurations(int count, int maxEntries, bool keepGoing, std::vector<GpioRead>& out, const Steps& steps) {
    out.assign(static_cast<std::size_t>(std::max(count, 0)), GpioRead{});
    std::vector<GPIOEntry> entries(static_cast<std::size_t>(std::max(maxEntries, 1)));
    for (int g = 0; g < count; ++g) {
        if (steps.stop()) return FPM_ERR_CANCELED;
        GpioRead& r = out[static_cast<std::size_t>(g)];
        int n = 0;
        r.rc = FPM_GetGPIOConfiguration(g, &r.mode, &n, entries.data());
        if (r.rc != 0) {
            if (!keepGoing) return steps.failed(r.rc);
            continue;
        }
        n = std::clamp(n, 0, maxEntries);
        r.entries.assign(entries.begin(), entries.begin() + n);
        steps.at(g + 1, count);
    }
    return 0;
}

int writeGpioConfigurations(const std::vector<GpioWrite>& gpios, const Steps& steps) {
    const int total = static_cast<int>(gpios.size());
    for (int k = 0; k < total; ++k) {
        if (steps.stop()) return FPM_ERR_CANCELED;
        const GpioWrite& w = gpios[static_cast<std::size_t>(k)];
        const int n = static_cast<int>(w.outputs.size());
        int rc = 0;
        switch (w.mode) {
        case FPM_GPIO_MODE_INPUT: rc = FPM_SetInputGPIO(w.gpio, w.input); break;
        case FPM_GPIO_MODE_OUTPUT: rc = FPM_SetOutputGPIO(w.gpio, n, w.outputs.data()); break;
        case FPM_GPIO_MODE_SHARED: rc = FPM_SetSharedGPIO(w.gpio, w.input, n, w.outputs.data()); break;
        case FPM_GPIO_MODE_WIEGAND_INPUT: rc = FPM_EnableWiegandInput(w.wiegand); break;
        case FPM_GPIO_MODE_WIEGAND_OUTPUT: rc = FPM_EnableWiegandOutput(w.wiegand); break;
        case FPM_GPIO_MODE_BUZZER: {
            std::vector<GPIOBuzzerEntry> buzzer;
            for (const GPIOOutputEntry& e : w.outputs) buzzer.push_back({e.event, e.level, e.interval, e.period});
            rc = FPM_SetBuzzerGPIO(w.gpio, n, buzzer.data());
            break;
        }
        default: rc = FPM_DisableGPIO(w.gpio); break;
        }
        if (rc != 0) return rc;
        steps.at(k + 1, total);
    }
    return 0;
}

int readWiegandConfiguration(bool legacy, WiegandRead& r, const Steps& steps) {
    auto fail = [&](int rc) { return r.rc = rc != 0 ? steps.failed(rc) : rc; };
    r.cardsRc = FPM_GetWiegandCommandCardList(&r.cardCount, r.cards.data());
    r.noCards = legacy && r.cardsRc == FPM_ERR_UNSUPPORTED;
    if (r.noCards) {
        r.cardCount = 0;
        r.cardsRc = 0;
    }
    if (r.cardsRc != 0) return fail(r.cardsRc);
    r.cardCount = std::clamp(r.cardCount, 0, FPM_MAX_WIEGAND_COMMAND_CARDS);
    steps.at(1, 4);
    if (steps.stop()) return r.rc = FPM_ERR_CANCELED;
    if (legacy) return fail(FPM_GetLegacyWiegandConfig(&r.enableInput, &r.enableOutput, &r.fcBits, &r.fcCode));

    WiegandFormatHeader header = r.header;
    WiegandFieldRecord record = r.record;
    int width = r.pulseWidth, interval = r.pulseInterval;
    if ((r.formatRc = FPM_GetWiegandFormat(&header, &record, &width, &interval)) != 0) return fail(r.formatRc);
    r.header = header;
    r.record = record;
    r.pulseWidth = width;
    r.pulseInterval = interval;
    // An alternative value the module does not give is none.
    r.altFlags.fill(0);
    if (r.header.format == FPM_WIEGAND_FORMAT_STANDARD_26) {
        if (FPM_GetAltValue(0, &r.altValues[0]) == 0) r.altFlags[0] = 1;
    } else if (r.header.format == FPM_WIEGAND_FORMAT_CUSTOM) {
        const int n = std::min<int>(r.record.custom.numOfField, FPM_WIEGAND_MAX_FIELDS);
        for (int j = 0; j < n; ++j) {
            const auto f = static_cast<std::size_t>(j);
            if (!((r.record.custom.idMask >> j) & 1u) && FPM_GetAltValue(j, &r.altValues[f]) == 0) r.altFlags[f] = 1;
        }
    }
    steps.at(2, 4);
    if (steps.stop()) return r.rc = FPM_ERR_CANCELED;
    if ((r.ioRc = FPM_GetWiegandIO(&r.input, &r.output, &r.extra)) != 0) return fail(r.ioRc);
    steps.at(3, 4);
    if (steps.stop()) return r.rc = FPM_ERR_CANCELED;
    r.optionRc = FPM_GetWiegandOption(&r.useFailId, &r.failIdValue, &r.inverseParity);
    if (r.optionRc != 0) return fail(r.optionRc);
    steps.at(4, 4);
    return r.rc = 0;
}

int writeWiegandConfiguration(const WiegandWrite& w, const Steps& steps) {
    int rc = 0;
    for (const WiegandCommandCard& c : w.cards) {
        if (steps.stop()) return FPM_ERR_CANCELED;
        if ((rc = FPM_AddWiegandCommandCard(c.cardID, c.action)) != 0) return rc;
    }
    if (w.legacy) return FPM_SetLegacyWiegandConfig(w.enableInput, w.enableOutput, w.fcBits, w.fcCode);

    // A frame with more fields or parity bits than the module's record holds is not sent.
    if (!w.formatValid) return FPM_ERR_INVALID_PARAM;
    if ((rc = FPM_SetWiegandFormat(&w.header, &w.record, w.pulseWidth, w.pulseInterval)) != 0) return rc;
    auto alt = [&w](int j) {
        const auto f = static_cast<std::size_t>(j);
        return w.altFlags[f] ? FPM_SetAltValue(j, w.altValues[f]) : FPM_ClearAltValue(j);
    };
    if (w.header.format == FPM_WIEGAND_FORMAT_STANDARD_26) {
        if ((rc = alt(0)) != 0) return rc;
    } else if (w.header.format == FPM_WIEGAND_FORMAT_CUSTOM) {
        const int n = std::min<int>(w.record.custom.numOfField, FPM_WIEGAND_MAX_FIELDS);
        for (int j = 0; j < n; ++j)
            if ((rc = alt(j)) != 0) return rc;
    }
    if (steps.stop()) return FPM_ERR_CANCELED;
    if ((rc = FPM_SetWiegandIO(w.input, w.output, w.extra)) != 0) return rc;
    return FPM_SetWiegandOption(w.useFailId, w.failIdValue, w.inverseParity);
}

}  // namespace fpmjobs
