// SPDX-License-Identifier: Apache-2.0
// fpmctl param: the system parameters by name, their choice texts, and saving them, through the System
// view's jobs.
#include <cstdio>

#include "fpm/fpm.h"
#include "jobs/module_actions.h"
#include "jobs/parameters.h"
#include "texts/param_choices.hpp"
#include "tools/commands.hpp"

namespace fpmctl {

Json parameter_json(const Parameter& p, std::optional<uint32_t> value) {
    Json j{{"id", p.id},       {"hex", hex_id(p.id)}, {"name", p.name},    {"supported", false},
           {"value", nullptr}, {"text", nullptr},     {"default", nullptr}};
    if (value.has_value()) {
        const uint32_t v = value.value();
        const std::string text = value_text(p.id, v);
        j["supported"] = true;
        j["value"] = v;
        // The default mark of the choice texts becomes a field of its own.
        j["text"] = orv::without_default_mark(text);
        j["default"] = choice_texts(p.id).empty() ? Json(nullptr) : Json(!text.empty() && text.back() == '*');
    }
    return j;
}

std::string parameter_line(const Parameter& p, std::optional<uint32_t> value) {
    char b[160];
    const std::string shown = value.has_value() ? value_text(p.id, value.value()) : "(not supported)";
    std::snprintf(b, sizeof b, "%-4s  %-20s  %s\n", hex_id(p.id).c_str(), p.name, shown.c_str());
    return b;
}

namespace {

const Parameter& parameter_arg(const std::string& key) {
    const Parameter* p = find_parameter(key);
    if (p == nullptr) throw UsageError("unknown parameter '" + key + "' ('fpmctl param list' names them)");
    return *p;
}

std::vector<std::string> rest_of(const Args& a) { return {a.positional().begin() + 1, a.positional().end()}; }

int param_get(Context& ctx, const Args& a) {
    const std::vector<std::string> rest = rest_of(a);
    Json list = Json::array();
    std::string text;
    std::vector<const Parameter*> wanted;
    for (const auto& k : rest) wanted.push_back(&parameter_arg(k));
    NEED_LINK(ctx);
    if (rest.empty()) {
        // The System view's read, over every parameter: one the module lacks reads as not supported.
        std::vector<int> ids;
        for (const auto& p : parameters()) ids.push_back(p.id);
        const fpmjobs::ParameterValues got = fpmjobs::readParameters(ids, false);
        if (got.rc != FPM_OK) return ctx.fail(got.rc);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const auto& p = parameters()[i];
            std::optional<uint32_t> v;
            if (got.values[i] != FPM_PARAM_UNSUPPORTED) v = got.values[i];
            list.push_back(parameter_json(p, v));
            text += parameter_line(p, v);
        }
    } else {
        for (const Parameter* p : wanted) {
            uint32_t v = 0;
            const int rc = fpmjobs::readParameter(p->id, v);
            if (rc != FPM_OK) return ctx.fail(rc, p->name);
            list.push_back(parameter_json(*p, v));
            text += parameter_line(*p, v);
        }
    }
    ctx.result(Json{{"parameters", list}}, text);
    return kExitOk;
}

// The writes that `param set` names, checked before the module is asked anything.
std::vector<std::pair<const Parameter*, uint32_t>> parameter_writes(const std::vector<std::string>& rest) {
    if (rest.empty() || rest.size() % 2 != 0) throw UsageError("'param set' takes pairs of NAME VALUE");
    std::vector<std::pair<const Parameter*, uint32_t>> writes;
    for (std::size_t i = 0; i < rest.size(); i += 2) {
        const Parameter& p = parameter_arg(rest[i]);
        if (p.read_only) throw UsageError(std::string("'") + p.name + "' is read-only");
        const auto v = parse_value(p.id, rest[i + 1]);
        if (!v) {
            std::string choices;
            for (const auto& c : choice_texts(p.id)) choices += (choices.empty() ? "" : ", ") + c;
            throw UsageError("bad value '" + rest[i + 1] + "' for '" + p.name + "'" +
                             (choices.empty() ? " (a number)" : " (one of: " + choices + ")"));
        }
        writes.emplace_back(&p, *v);
    }
    return writes;
}

// The library keeps its own module ID when a write of the network mode switches it to the network
// protocol: make it the module's, the one written before it in this list or else the module's own.
int keep_module_id(const std::vector<std::pair<const Parameter*, uint32_t>>& writes) {
    if (FPM_GetProtocol() != FPM_PROTOCOL_SINGLE) return FPM_OK;
    std::optional<uint32_t> id;
    for (const auto& [p, v] : writes) {
        if (p->id == FPM_PARAM_MODULE_ID) id = v;
        if (p->id != FPM_PARAM_NETWORK_MODE || v == 0x30) continue;
        uint32_t own = 0;
        if (!id) {
            if (const int rc = fpmjobs::readParameter(FPM_PARAM_MODULE_ID, own); rc != FPM_OK) return rc;
            id = own;
        }
        FPM_SetProtocol(FPM_PROTOCOL_SINGLE, static_cast<int>(*id));
        return FPM_OK;
    }
    return FPM_OK;
}

std::string names_of(const std::vector<std::pair<const Parameter*, uint32_t>>& writes, const std::vector<bool>& which,
                     bool wanted) {
    std::string names;
    for (std::size_t i = 0; i < writes.size(); ++i)
        if (which[i] == wanted) names += (names.empty() ? "" : ", ") + std::string(writes[i].first->name);
    return names;
}

int param_set(Context& ctx, const Args& a) {
    const auto writes = parameter_writes(rest_of(a));
    NEED_LINK(ctx);
    if (const int rc = keep_module_id(writes); rc != FPM_OK) return ctx.fail(rc, "Module ID");
    // The System view's write, in order, the host rate watched; a signal stops it between two
    // parameters.
    std::vector<fpmjobs::ParameterWrite> entries;
    for (const auto& [p, v] : writes) entries.push_back({p->id, v});
    Steps steps;
    fpmjobs::Steps stop;
    stop.cancelled = [&] { return steps.stop_requested(); };
    const fpmjobs::ParameterWriteResult w = fpmjobs::writeParameters(entries, false, stop).write;
    const std::string written = names_of(writes, w.written, true);
    if (w.rc == FPM_ERR_CANCELED && steps.stop_requested())
        return stopped(
            ctx, steps,
            written.empty() ? std::string("no parameter was written") : "written before it, not saved: " + written,
            nullptr);
    if (w.rc != FPM_OK) {
        const int code = ctx.fail(w.rc);
        if (!written.empty()) ctx.note("Written before the failure, not saved: " + written);
        return code;
    }
    // A parameter the module lacks is passed over by the write; here it is the operator's mistake.
    std::vector<bool> lacking(writes.size());
    for (std::size_t i = 0; i < writes.size(); ++i) lacking[i] = !w.written[i];
    if (const std::string missing = names_of(writes, lacking, true); !missing.empty()) {
        const int code = ctx.fail(FPM_ERR_NOT_FOUND, missing);
        if (!written.empty()) ctx.note("Written, not saved: " + written);
        return code;
    }
    if (steps.stop_requested()) return stopped(ctx, steps, "written, not saved: " + written, nullptr);
    note_link_change(ctx);
    // A new host rate takes effect only once saved, as the parameter view does it.
    const bool baud_changed = w.watchedChanged;
    uint32_t new_baud = 0;
    for (const auto& [p, v] : writes)
        if (p->id == FPM_PARAM_BAUDRATE) new_baud = v;
    const bool save = a.has("save") || baud_changed;
    if (baud_changed && !ctx.json) ctx.note(text_of(58031));
    if (save) {
        const int rc = fpmjobs::saveParameters();
        if (rc != FPM_OK) return ctx.fail(rc);
    }
    Json list = Json::array();
    for (const auto& [p, v] : writes) list.push_back(parameter_json(*p, v));
    std::string text = text_of(save ? 58003 : 58002);
    if (baud_changed) {
        const std::string rate = value_text(FPM_PARAM_BAUDRATE, new_baud);
        text += "\nThe module's host rate is now " + rate + " baud (use --baud " + rate.substr(0, rate.find('*')) + ")";
    }
    ctx.result(Json{{"parameters", list}, {"saved", save}}, text);
    return kExitOk;
}

int param_save(Context& ctx, const Args& a) {
    const std::vector<std::string> rest = rest_of(a);
    if (!rest.empty()) throw UsageError("unexpected argument '" + rest[0] + "'");
    NEED_LINK(ctx);
    const int rc = fpmjobs::saveParameters();
    if (rc != FPM_OK) return ctx.fail(rc);
    ctx.result(Json{{"saved", true}}, text_of(58003));
    return kExitOk;
}

// 'param list' needs no module.
int param_list(Context& ctx, const Args& a) {
    const std::vector<std::string> rest = rest_of(a);
    std::vector<const Parameter*> wanted;
    if (rest.empty())
        for (const auto& p : parameters()) wanted.push_back(&p);
    for (const auto& k : rest) wanted.push_back(&parameter_arg(k));
    Json list = Json::array();
    std::string text;
    for (const Parameter* p : wanted) {
        const auto choices = choice_texts(p->id);
        Json choice_list = Json::array();
        for (std::size_t i = 0; i < choices.size(); ++i) {
            uint32_t v = 0;
            if (!orv::choice_value(p->id, static_cast<int>(i), &v)) continue;
            choice_list.push_back({{"value", v},
                                   {"text", orv::without_default_mark(choices[i])},
                                   {"default", !choices[i].empty() && choices[i].back() == '*'}});
        }
        list.push_back({{"id", p->id},
                        {"hex", hex_id(p->id)},
                        {"name", p->name},
                        {"read_only", p->read_only},
                        {"choices", choice_list}});
        std::string c;
        for (const auto& x : choices) c += (c.empty() ? "" : " | ") + x;
        char b[96];
        std::snprintf(b, sizeof b, "%-4s  %-20s  ", hex_id(p->id).c_str(), p->name);
        text += b + (p->read_only ? std::string("(read-only)") : c.empty() ? std::string("(a number)") : c) + "\n";
    }
    ctx.result(Json{{"parameters", list}}, text);
    return kExitOk;
}

}  // namespace

int cmd_param(Context& ctx, const Args& a) {
    return run_subcommand(ctx, a, "param",
                          {{"get", param_get}, {"set", param_set}, {"save", param_save}, {"list", param_list}});
}

}  // namespace fpmctl
