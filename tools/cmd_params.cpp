// SPDX-License-Identifier: Apache-2.0
// fpmctl param: the system parameters by name, their choice texts, and saving them.
#include <cstdio>

#include "app/param_choices.hpp"
#include "fpm/fpm.h"
#include "tools/commands.hpp"

namespace fpmctl {

Json parameter_json(const Parameter& p, std::optional<uint32_t> value) {
    Json j{{"id", p.id},         {"hex", hex_id(p.id)}, {"name", p.name},
           {"supported", false}, {"value", nullptr},    {"text", nullptr}, {"default", nullptr}};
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

const Parameter& parameter_arg(const std::string& key) {
    const Parameter* p = find_parameter(key);
    if (p == nullptr) throw UsageError("unknown parameter '" + key + "' ('fpmctl param list' names them)");
    return *p;
}

int cmd_param_list(Context& ctx, const Args& a);

int cmd_param(Context& ctx, const Args& a) {
    const std::string& sub = subcommand(a, {"get", "set", "save", "list"}, "param");
    const std::vector<std::string> rest(a.positional().begin() + 1, a.positional().end());
    if (sub == "get") {
        Json list = Json::array();
        std::string text;
        std::vector<const Parameter*> wanted;
        for (const auto& k : rest) wanted.push_back(&parameter_arg(k));
        NEED_LINK(ctx);
        if (rest.empty()) {
            std::vector<int> ids;
            for (const auto& p : parameters()) ids.push_back(p.id);
            std::vector<uint32_t> values(ids.size());
            const int rc = FPM_GetMultiSysParameter(static_cast<int>(ids.size()), ids.data(), values.data());
            if (rc != FPM_OK) return ctx.fail(rc);
            for (std::size_t i = 0; i < ids.size(); ++i) {
                const auto& p = parameters()[i];
                std::optional<uint32_t> v;
                if (values[i] != FPM_PARAM_UNSUPPORTED) v = values[i];
                list.push_back(parameter_json(p, v));
                text += parameter_line(p, v);
            }
        } else {
            for (const Parameter* p : wanted) {
                uint32_t v = 0;
                const int rc = FPM_GetSysParameter(p->id, &v);
                if (rc != FPM_OK) return ctx.fail(rc, p->name);
                list.push_back(parameter_json(*p, v));
                text += parameter_line(*p, v);
            }
        }
        ctx.result(Json{{"parameters", list}}, text);
        return kExitOk;
    }
    if (sub == "set") {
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
        NEED_LINK(ctx);
        bool baud_changed = false;
        uint32_t new_baud = 0;
        Json list = Json::array();
        Steps steps;
        std::string written;
        for (const auto& [p, v] : writes) {
            if (steps.stop_requested())
                return stopped(ctx, steps,
                               (written.empty() ? std::string("no parameter was written")
                                                : "written before it, not saved: " + written),
                               nullptr);
            if (p->id == FPM_PARAM_NETWORK_MODE && v != 0x30 && FPM_GetProtocol() == FPM_PROTOCOL_SINGLE) {
                // The switch to network protocol keeps the library's module ID: make it the module's.
                uint32_t id = 0;
                const int rc = FPM_GetSysParameter(FPM_PARAM_MODULE_ID, &id);
                if (rc != FPM_OK) return ctx.fail(rc, "Module ID");
                FPM_SetProtocol(FPM_PROTOCOL_SINGLE, static_cast<int>(id));
            }
            if (p->id == FPM_PARAM_BAUDRATE) {
                uint32_t old = 0;
                if (FPM_GetSysParameter(p->id, &old) == FPM_OK && old != v) baud_changed = true, new_baud = v;
            }
            const int rc = FPM_SetSysParameter(p->id, v);
            if (rc != FPM_OK) return ctx.fail(rc, p->name);
            list.push_back(parameter_json(*p, v));
            written += (written.empty() ? "" : ", ") + std::string(p->name);
        }
        if (steps.stop_requested()) return stopped(ctx, steps, "written, not saved: " + written, nullptr);
        note_link_change(ctx);
        // A new host rate takes effect only once saved, as the parameter view does it.
        const bool save = a.has("save") || baud_changed;
        if (baud_changed && !ctx.json) ctx.note(text_of(58031));
        if (save) {
            const int rc = FPM_Save();
            if (rc != FPM_OK) return ctx.fail(rc);
        }
        std::string text = text_of(save ? 58003 : 58002);
        if (baud_changed)
            text +=
                "\nThe module's host rate is now " + value_text(FPM_PARAM_BAUDRATE, new_baud) + " baud (use --baud " +
                value_text(FPM_PARAM_BAUDRATE, new_baud).substr(0, value_text(FPM_PARAM_BAUDRATE, new_baud).find('*')) +
                ")";
        ctx.result(Json{{"parameters", list}, {"saved", save}}, text);
        return kExitOk;
    }
    if (sub == "save") {
        if (!rest.empty()) throw UsageError("unexpected argument '" + rest[0] + "'");
        NEED_LINK(ctx);
        const int rc = FPM_Save();
        if (rc != FPM_OK) return ctx.fail(rc);
        ctx.result(Json{{"saved", true}}, text_of(58003));
        return kExitOk;
    }
    return cmd_param_list(ctx, a);
}

// 'param list' needs no module.
int cmd_param_list(Context& ctx, const Args& a) {
    const std::vector<std::string> rest(a.positional().begin() + 1, a.positional().end());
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

}  // namespace fpmctl
