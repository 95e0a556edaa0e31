// SPDX-License-Identifier: Apache-2.0
// The fpmctl commands, each a thin layer over FPM_ functions.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "texts/strings.hpp"
#include "fpm/fpm.h"
#include "jobs/backup.h"
#include "jobs/configuration.h"
#include "jobs/files.h"
#include "tools/cli.hpp"
#include "texts/log_names.hpp"
#include "texts/param_choices.hpp"
#include "tools/params.hpp"
#include "tools/site.hpp"

namespace fpmctl {
namespace {

std::string format(const char* fmt, long long a) {
    char b[128];
    std::snprintf(b, sizeof b, fmt, a);
    return b;
}

std::string format(const char* fmt, long long a, long long b2) {
    char b[128];
    std::snprintf(b, sizeof b, fmt, a, b2);
    return b;
}

// The text for a return code while connected.
std::string rc_text(int rc) { return text_of(orv::message_for_code(rc, true)); }

std::string hex_id(int id) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", id);
    return b;
}

// The link, once the arguments have been checked.
#define NEED_LINK(ctx)                                             \
    do {                                                           \
        if (const int link_rc_ = (ctx).connect()) return link_rc_; \
    } while (0)

void need_args(const Args& a, std::size_t min, std::size_t max, const char* what) {
    const auto n = a.positional().size();
    if (n < min) throw UsageError(std::string("missing ") + what);
    if (n > max) throw UsageError("unexpected argument '" + a.positional()[max] + "'");
}

// The first argument of a command with several sub-commands: one of names.
const std::string& subcommand(const Args& a, const std::vector<std::string>& names, const std::string& command) {
    std::string list;
    for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
    if (a.positional().empty()) throw UsageError("'" + command + "' needs one of: " + list);
    const std::string& sub = a.positional()[0];
    if (std::find(names.begin(), names.end(), sub) == names.end())
        throw UsageError("unknown " + command + " command '" + sub + "' (" + list + ")");
    return sub;
}

uint32_t user_id_arg(const std::string& s) {
    return static_cast<uint32_t>(parse_number(s, 0, 0xFFFFFFFFll, "user ID"));
}

// A whole regular file, at most max bytes of it; false when it cannot be read or is not a regular file
// (a FIFO or a device is refused without waiting on it).
bool read_file(const std::string& path, std::vector<uint8_t>& out, std::size_t max) {
    return fpmjobs::readRegularFile(path, out, max) == FPM_OK;
}

// Templates and user memory: written beside the target and renamed into place, created 0600.
bool write_file(const std::string& path, const uint8_t* data, std::size_t n) {
    return fpmjobs::writeFileAtomically(path, data, n) == FPM_OK;
}

// The minor version character of the firmware decides between the single-template and the
// multi-template commands (firmware x.0 to x.4 has only the single one).
int single_template_firmware(bool& single) {
    uint32_t fw = 0;
    int rc = FPM_GetSysParameter(FPM_PARAM_FIRMWARE_VERSION, &fw);
    if (rc != FPM_OK) return rc;
    const char c1 = static_cast<char>(fw >> 8);
    single = c1 >= '0' && c1 <= '4';
    return FPM_OK;
}

// Template files given with --template, read into one buffer of template-size slots (as the main
// tab does); one file of at most 384 bytes on firmware with the single-template commands only.
struct HostTemplates {
    std::vector<uint8_t> data;
    uint32_t count = 0;
    uint32_t size = 0;
    bool single = true;  // one file for the single-template command
};

enum class Templates {
    kOne,         // one file, at most 384 bytes of it
    kByFirmware,  // one file, or up to 10 where the firmware has the multi-template commands
    kSlots,       // up to 10 files in template-size slots
};

int load_templates(Context& ctx, const std::vector<std::string>& files, Templates how, HostTemplates& t,
                   int& exit_code) {
    exit_code = kExitOk;
    if (files.size() > FPM_MAX_TEMPLATES_PER_USER) throw UsageError("at most 10 template files");
    bool single = how == Templates::kOne;
    if (how == Templates::kByFirmware) {
        int rc = single_template_firmware(single);
        if (rc != FPM_OK) return exit_code = ctx.fail(rc), rc;
    }
    t.single = single;
    if (single) {
        if (files.size() > 1) throw UsageError("this module takes one template file at a time");
        if (!read_file(files[0], t.data, FPM_DEFAULT_TEMPLATE_SIZE) || t.data.empty())
            return exit_code = ctx.fail(FPM_ERR_FILE, files[0]), FPM_ERR_FILE;
        t.count = 1;
        t.size = static_cast<uint32_t>(t.data.size());
        return FPM_OK;
    }
    uint32_t size = 0;
    int rc = FPM_GetSysParameter(FPM_PARAM_TEMPLATE_SIZE, &size);
    if (rc != FPM_OK) return exit_code = ctx.fail(rc), rc;
    if (size == 0 || size > FPM_MAX_TEMPLATE_SIZE) return exit_code = ctx.fail(FPM_ERR_DATA_ERROR), FPM_ERR_DATA_ERROR;
    t.size = size;
    t.data.assign(static_cast<std::size_t>(size) * files.size(), 0);
    for (const auto& f : files) {
        std::vector<uint8_t> one;
        if (!read_file(f, one, size) || one.size() < size) return exit_code = ctx.fail(FPM_ERR_FILE, f), FPM_ERR_FILE;
        std::copy(one.begin(), one.end(), t.data.begin() + static_cast<long>(t.count * size));
        ++t.count;
    }
    return FPM_OK;
}

// A .bmp through the library into a grey record.
struct LoadedImage {
    std::unique_ptr<uint8_t, decltype(&std::free)> buffer{nullptr, &std::free};
    ImageRecord* record() const { return reinterpret_cast<ImageRecord*>(buffer.get()); }
};

int load_image(Context& ctx, const std::string& path, LoadedImage& img, int& exit_code) {
    img.buffer.reset(static_cast<uint8_t*>(std::calloc(1, FPM_MAX_IMAGE_RECORD)));
    if (!img.buffer) return exit_code = ctx.fail(FPM_ERR_MEMORY), FPM_ERR_MEMORY;
    int rc = FPM_LoadImage(path.c_str(), img.record());
    if (rc != FPM_OK) return exit_code = ctx.fail(rc, path), rc;
    exit_code = kExitOk;
    return FPM_OK;
}

// Progress reports of the finger commands, on standard error.
int report_scan(int result) {
    if (result == FPM_RESULT_SCAN_SUCCESS) std::fprintf(stderr, "%s\n", text_of(58001).c_str());
    if (result == FPM_RESULT_CONTINUE) std::fprintf(stderr, "%s\n%s\n", text_of(58022).c_str(), text_of(58000).c_str());
    return 0;
}

int report_enroll(int result, int, int) { return report_scan(result); }

// After parameters were written: when the module now answers in another framing than the options
// of this run gave, says which options reach it next time.
void note_link_change(Context& ctx) {
    uint32_t network = 0, id = 0, ascii = 0;
    if (FPM_GetSysParameter(FPM_PARAM_NETWORK_MODE, &network) != FPM_OK) return;
    const bool net = network != 0x30;
    if (net && FPM_GetSysParameter(FPM_PARAM_MODULE_ID, &id) != FPM_OK) return;
    const bool asc = FPM_GetSysParameter(FPM_PARAM_ASCII_PACKET, &ascii) == FPM_OK && ascii == 0x31;
    if (net == ctx.link.network && (!net || static_cast<int>(id) == ctx.link.module_id) && asc == ctx.link.ascii)
        return;
    std::string how = net ? "network protocol, module ID " + std::to_string(id) : std::string("single protocol");
    how += asc ? ", ASCII packets" : ", binary packets";
    std::string options = net ? "--network " + std::to_string(id) : std::string("no --network");
    options += asc ? " --ascii" : ", no --ascii";
    ctx.note("The module now answers in " + how + " (" + options + ")");
}

// ---------------------------------------------------------------------------------------------------

int cmd_search(Context& ctx, const Args& a) {
    need_args(a, 0, 0, "");
    Json found = Json::array();
    std::string text;
    auto add = [&](const std::string& where, int baud, int ascii, int network, int id) {
        Json j;
        if (ctx.link.tcp) {
            j["tcp"] = where;
        } else {
            j["port"] = where;
            j["baud"] = baud;
        }
        j["ascii"] = ascii != 0;
        j["network"] = network != 0;
        j["module_id"] = id;
        found.push_back(j);
        std::string line = ctx.link.tcp ? "--tcp " + where : "--port " + where + " --baud " + std::to_string(baud);
        if (network) line += " --network " + std::to_string(id);
        if (ascii) line += " --ascii";
        text += line + "\n";
    };
    // A module in network protocol may share its line with others: every one that answers is listed.
    auto add_line = [&](const std::string& where, int baud, int ascii, int network, int id) {
        std::vector<int> ids;
        if (network == 0 || every_module_on_line(ids) != FPM_OK) ids.clear();
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) add(where, baud, ascii, network, id);
        for (int other : ids) add(where, baud, ascii, network, other);
    };
    if (ctx.link.tcp) {
        int ascii = 0, network = 0, id = 0;
        std::string address;
        if (!resolve_host(ctx.link.host, address))
            return ctx.fail_text("cannot resolve host '" + ctx.link.host + "'"), kExitLink;
        int rc = FPM_SearchModuleBySocket(address.c_str(), ctx.link.tcp_port, &ascii, &network, &id);
        if (rc != FPM_OK) return ctx.fail(rc, ctx.link.host + ":" + std::to_string(ctx.link.tcp_port));
        add_line(ctx.link.host + ":" + std::to_string(ctx.link.tcp_port), 0, ascii, network, id);
    } else {
        std::vector<std::string> ports;
        if (!ctx.link.port.empty()) {
            ports.push_back(ctx.link.port);
        } else {
            // USB adapters, then the built-in ports that have a UART behind them.
            std::vector<std::string> usb, builtin;
            if (DIR* d = opendir("/dev")) {
                while (dirent* e = readdir(d)) {
                    const std::string n = e->d_name;
                    if (n.rfind("ttyUSB", 0) == 0 || n.rfind("ttyACM", 0) == 0) usb.push_back("/dev/" + n);
                    if (n.rfind("ttyS", 0) == 0) {
                        std::ifstream type("/sys/class/tty/" + n + "/type");
                        int t = 0;
                        if (type >> t && t != 0) builtin.push_back("/dev/" + n);
                    }
                }
                closedir(d);
            }
            std::sort(usb.begin(), usb.end());
            std::sort(builtin.begin(), builtin.end());
            ports = usb;
            ports.insert(ports.end(), builtin.begin(), builtin.end());
            if (ports.empty())
                return ctx.fail_text("no serial port found; name one with --port or use --tcp HOST:PORT");
        }
        static bool quiet;
        quiet = ctx.json;
        for (const auto& p : ports) {
            int baud = 0, ascii = 0, network = 0, id = 0;
            int rc = FPM_SearchModule(p.c_str(), &baud, &ascii, &network, &id, [](const char* port, int rate) {
                if (!quiet) std::fprintf(stderr, "Searching %s at %d baud\n", port, rate);
                return 0;
            });
            if (rc == FPM_OK) add_line(p, baud, ascii, network, id);  // on the link the search left open
            FPM_CloseCommPort();
            if (rc != FPM_OK && ports.size() == 1) return ctx.fail(rc, p);
        }
        if (found.empty()) return ctx.fail(FPM_ERR_NOT_FOUND, "no module on the serial ports");
    }
    if (!ctx.json) ctx.note(text_of(58011));
    ctx.result(Json{{"found", found}}, text);
    return kExitOk;
}

int cmd_info(Context& ctx, const Args& a) {
    need_args(a, 0, 0, "");
    NEED_LINK(ctx);
    int type = -1, version = -1, sensor = -1;
    int rc = FPM_GetModuleInfo(&type, &version, &sensor);
    if (rc != FPM_OK) return ctx.fail(rc);
    const std::string module = FPM_GetModuleString(type, version, sensor);
    uint32_t fw = 0, serial = 0, build = 0, stored = 0, capacity = 0;
    if ((rc = FPM_GetSysParameter(FPM_PARAM_FIRMWARE_VERSION, &fw)) != FPM_OK) return ctx.fail(rc);
    if ((rc = FPM_GetSysParameter(FPM_PARAM_SERIAL_NUMBER, &serial)) != FPM_OK) return ctx.fail(rc);
    rc = FPM_GetSysParameter(FPM_PARAM_BUILD_NUMBER, &build);
    const bool has_build = rc == FPM_OK;
    if (rc != FPM_OK && rc != FPM_ERR_NOT_FOUND) return ctx.fail(rc);
    if ((rc = FPM_GetNumOfTemplate(&stored)) != FPM_OK) return ctx.fail(rc);
    if ((rc = FPM_GetMaxNumOfTemplate(&capacity)) != FPM_OK) return ctx.fail(rc);
    Json j;
    j["module"] = module;
    j["module_type"] = type;
    j["version"] = version;
    j["sensor_type"] = sensor;
    j["firmware"] = value_text(FPM_PARAM_FIRMWARE_VERSION, fw);
    j["build"] = has_build ? Json(value_text(FPM_PARAM_BUILD_NUMBER, build)) : Json(nullptr);
    j["serial"] = static_cast<int32_t>(serial);
    j["templates"] = {{"stored", stored}, {"capacity", capacity}};
    std::ostringstream t;
    t << "Module:     " << module << "\n"
      << "Firmware:   " << value_text(FPM_PARAM_FIRMWARE_VERSION, fw)
      << (has_build ? " (build " + value_text(FPM_PARAM_BUILD_NUMBER, build) + ")" : "") << "\n"
      << "Serial No.: " << static_cast<int32_t>(serial) << "\n"
      << "Templates:  " << stored << " of " << capacity << "\n";
    ctx.result(j, t.str());
    return kExitOk;
}

const char* or_mark(const char* text) { return text ? text : "?"; }

const char* auth_text(unsigned type) {
    switch (type) {
        case FPM_AUTH_FINGERPRINT:
            return "Fingerprint";
        case FPM_AUTH_BYPASS:
            return "Bypass";
        case FPM_AUTH_REJECT:
            return "Reject";
        default:
            return "?";
    }
}

// Room for a list the module reports, checked against what a real module can hold first: an impossible
// count is the module's data error, and an allocation that fails is reported, never an abort.
template <class T>
int make_room(std::vector<T>& v, uint32_t count) {
    if (count > FPM_MAX_STORE_TEMPLATES) return FPM_ERR_DATA_ERROR;
    try {
        v.assign(std::max<uint32_t>(count, 1), T{});
    } catch (const std::bad_alloc&) {
        return FPM_ERR_MEMORY;
    }
    return FPM_OK;
}

int cmd_users(Context& ctx, const Args& a) {
    if (a.has("csv")) return users_csv(ctx, a);
    need_args(a, 0, 0, "");
    NEED_LINK(ctx);
    // Every user holds a template: the stored count sizes the list, not the capacity the module claims.
    uint32_t stored = 0;
    int rc = FPM_GetNumOfTemplate(&stored);
    if (rc != FPM_OK) return ctx.fail(rc);
    struct Row {
        uint32_t id, templates, admin, security;
        int auth;  // -1: not reported by the module
    };
    std::vector<Row> rows;
    uint32_t users = 0, templates = 0;
    {
        std::vector<UserInfoEx> ex;
        if ((rc = make_room(ex, stored)) != FPM_OK) return ctx.fail(rc);
        rc = FPM_GetAllUserInfoExRoom(ex.data(), static_cast<uint32_t>(ex.size()), &users, &templates);
        if (rc == FPM_OK) {
            rows.reserve(users);
            for (uint32_t i = 0; i < users; ++i)
                rows.push_back({ex[i].userID, ex[i].numOfTemplate, static_cast<uint32_t>(ex[i].rule >> 4),
                                ex[i].securityLevel, ex[i].rule & 0x0F});
        }
    }
    if (rc == FPM_ERR_UNSUPPORTED) {
        // Older firmware: the plain list, without authentication types, in an array of the capacity.
        uint32_t capacity = 0;
        if ((rc = FPM_GetMaxNumOfTemplate(&capacity)) != FPM_OK) return ctx.fail(rc);
        std::vector<UserInfo> plain;
        if ((rc = make_room(plain, capacity)) != FPM_OK) return ctx.fail(rc);
        rc = FPM_GetAllUserInfo(plain.data(), &users, &templates);
        if (rc != FPM_OK) return ctx.fail(rc);
        rows.reserve(users);
        for (uint32_t i = 0; i < users; ++i)
            rows.push_back({plain[i].userID, plain[i].numOfTemplate, plain[i].adminLevel, plain[i].securityLevel, -1});
    } else if (rc != FPM_OK) {
        return ctx.fail(rc);
    }
    std::sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) { return x.id < y.id; });
    // Written as it goes: a store of a million users never stands in memory as one document.
    std::ostream& out = std::cout;
    char line[160];
    if (ctx.json) {
        out << "{\n  \"schema\": " << kJsonSchema << ",\n  \"users\": [";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            Json u{{"id", r.id}, {"templates", r.templates}, {"admin_level", r.admin}};
            u["admin_level_name"] = or_mark(orv::admin_level_text(r.admin));
            u["security_level"] = r.security;
            u["security_level_name"] = or_mark(orv::security_level_text(r.security));
            u["auth_type"] = r.auth < 0 ? Json(nullptr) : Json(r.auth);
            u["auth_type_name"] = r.auth < 0 ? Json(nullptr) : Json(auth_text(static_cast<unsigned>(r.auth)));
            out << (i ? ",\n    " : "\n    ") << u.dump();
        }
        out << (rows.empty() ? "],\n" : "\n  ],\n") << "  \"count\": " << users << ",\n  \"templates\": " << templates
            << "\n}" << std::endl;
        return out ? kExitOk : kExitFailed;
    }
    std::snprintf(line, sizeof line, "%10s  %9s  %-6s  %-14s  %s\n", "ID", "Templates", "Admin", "Security", "Auth");
    out << line;
    for (const auto& r : rows) {
        std::snprintf(line, sizeof line, "%10u  %9u  %-6s  %-14s  %s\n", r.id, r.templates,
                      or_mark(orv::admin_level_text(r.admin)), or_mark(orv::security_level_text(r.security)),
                      r.auth < 0 ? "" : auth_text(static_cast<unsigned>(r.auth)));
        out << line;
    }
    out << users << " users, " << templates << " templates" << std::endl;
    return out ? kExitOk : kExitFailed;
}

uint8_t enroll_option(const Args& a, bool auto_id) {
    if (!a.has("option")) return auto_id ? FPM_ENROLL_OPTION_AUTO_ID : FPM_ENROLL_OPTION_NONE;
    static const struct {
        const char* name;
        uint8_t option;
    } names[] = {{"none", FPM_ENROLL_OPTION_NONE},
                 {"auto-id", FPM_ENROLL_OPTION_AUTO_ID},
                 {"add-new", FPM_ENROLL_OPTION_ADD_NEW},
                 {"check-id", FPM_ENROLL_OPTION_CHECK_ID},
                 {"check-finger", FPM_ENROLL_OPTION_CHECK_FINGER},
                 {"check-finger-auto-id", FPM_ENROLL_OPTION_CHECK_FINGER_AUTO_ID},
                 {"add-duress", FPM_ENROLL_OPTION_ADD_DURESS}};
    const std::string v = a.value("option");
    for (const auto& n : names)
        if (v == n.name) return n.option;
    throw UsageError("unknown enrol option '" + v +
                     "' (none, auto-id, add-new, check-id, check-finger, check-finger-auto-id, add-duress)");
}

void only_one_source(const Args& a) {
    if (a.has("template") && a.has("image")) throw UsageError("give either --template or --image");
    if (a.has("admin") && (a.has("template") || a.has("image")))
        throw UsageError("--admin applies to a finger on the sensor");
}

int cmd_enroll(Context& ctx, const Args& a) {
    need_args(a, 0, 1, "");
    only_one_source(a);
    const uint32_t id = a.positional().empty() ? 0 : user_id_arg(a.positional()[0]);
    const uint8_t option = enroll_option(a, id == 0);
    NEED_LINK(ctx);
    uint32_t enrolled = 0, quality = 0;
    int rc = FPM_OK, code = kExitOk;
    bool with_score = false;
    if (a.has("template")) {
        HostTemplates t;
        if (load_templates(ctx, a.values("template"), Templates::kByFirmware, t, code) != FPM_OK) return code;
        rc = t.single ? FPM_EnrollTemplate(id, option, t.size, t.data.data(), &enrolled)
                      : FPM_EnrollMultipleTemplates(id, option, t.count, t.size, t.data.data(), &enrolled);
    } else if (a.has("image")) {
        LoadedImage img;
        if (load_image(ctx, a.value("image"), img, code) != FPM_OK) return code;
        rc = FPM_EnrollImage(id, option, img.record()->width * img.record()->height, FPM_IMAGE_PIXELS(img.record()),
                             &enrolled, &quality);
    } else {
        uint32_t mode = 0;
        if ((rc = FPM_GetSysParameter(FPM_PARAM_ENROLL_MODE, &mode)) != FPM_OK) return ctx.fail(rc);
        FPM_SetEnrollCallback(report_enroll);
        {
            FingerWait wait(ctx, a.has("admin") ? 58023 : 58000);
            rc = a.has("admin") ? FPM_EnrollAfterVerification(id, option, &enrolled, &quality)
                                : FPM_Enroll(id, option, &enrolled, &quality);
            if (wait.cancelled_by_operator() && rc == FPM_ERR_CANCELED) return ctx.fail(rc), kExitInterrupted;
        }
        if (rc == FPM_OK && (mode == FPM_ENROLL_MODE_TWO_TIMES_II || mode == FPM_ENROLL_MODE_TWO_TEMPLATES_II)) {
            FingerWait wait(ctx, 58000);
            rc = FPM_EnrollContinue(id == 0 ? enrolled : id, &enrolled, &quality);
            if (wait.cancelled_by_operator() && rc == FPM_ERR_CANCELED) return ctx.fail(rc), kExitInterrupted;
        }
        FPM_SetEnrollCallback(nullptr);
        with_score = !a.has("admin");
    }
    if (rc != FPM_OK) return ctx.fail(rc);
    Json j{{"user_id", enrolled}};
    j["quality"] = with_score ? Json(quality) : Json(nullptr);
    ctx.result(j, with_score ? format("Enroll succeed: %lld  Score: %lld", enrolled, quality)
                             : format("Enroll succeed: %lld", enrolled));
    return kExitOk;
}

int cmd_identify(Context& ctx, const Args& a) {
    need_args(a, 0, 0, "");
    only_one_source(a);
    NEED_LINK(ctx);
    uint32_t user = 0;
    uint8_t sub = 0;
    int rc = FPM_OK, code = kExitOk;
    if (a.has("template")) {
        HostTemplates t;
        if (load_templates(ctx, a.values("template"), Templates::kOne, t, code) != FPM_OK) return code;
        rc = FPM_IdentifyTemplate(t.size, t.data.data(), &user, &sub);
    } else if (a.has("image")) {
        LoadedImage img;
        if (load_image(ctx, a.value("image"), img, code) != FPM_OK) return code;
        rc = FPM_IdentifyImage(img.record()->width * img.record()->height, FPM_IMAGE_PIXELS(img.record()), &user, &sub);
    } else {
        FPM_SetIdentifyCallback(report_scan);
        FingerWait wait(ctx, 58000);
        rc = FPM_Identify(&user, &sub);
        if (wait.cancelled_by_operator() && rc == FPM_ERR_CANCELED) return ctx.fail(rc), kExitInterrupted;
        FPM_SetIdentifyCallback(nullptr);
    }
    if (rc != FPM_OK) return ctx.fail(rc);
    ctx.result(Json{{"user_id", user}, {"sub_id", sub}}, format("Identification succeed: %lld(%lld)", user, sub));
    return kExitOk;
}

int cmd_verify(Context& ctx, const Args& a) {
    only_one_source(a);
    if (a.has("host")) {
        // Against template files only; the module's store is not used.
        need_args(a, 0, 0, "");
        if (a.has("template") || a.has("image")) throw UsageError("--host takes the template files itself");
        NEED_LINK(ctx);
        HostTemplates t;
        int code = kExitOk;
        if (load_templates(ctx, a.values("host"), Templates::kSlots, t, code) != FPM_OK) return code;
        FPM_SetVerifyCallback(report_scan);
        FingerWait wait(ctx, 58000);
        const int rc = FPM_VerifyHostTemplate(t.count, t.size, t.data.data());
        if (wait.cancelled_by_operator() && rc == FPM_ERR_CANCELED) return ctx.fail(rc), kExitInterrupted;
        FPM_SetVerifyCallback(nullptr);
        if (rc != FPM_OK) return ctx.fail(rc);
        ctx.result(Json{{"verified", true}}, "Verification succeed");
        return kExitOk;
    }
    need_args(a, 1, 1, "user ID");
    const uint32_t id = user_id_arg(a.positional()[0]);
    NEED_LINK(ctx);
    uint8_t sub = 0;
    int rc = FPM_OK, code = kExitOk;
    if (a.has("template")) {
        HostTemplates t;
        if (load_templates(ctx, a.values("template"), Templates::kOne, t, code) != FPM_OK) return code;
        rc = FPM_VerifyTemplate(t.size, t.data.data(), id, &sub);
    } else if (a.has("image")) {
        LoadedImage img;
        if (load_image(ctx, a.value("image"), img, code) != FPM_OK) return code;
        rc = FPM_VerifyImage(img.record()->width * img.record()->height, FPM_IMAGE_PIXELS(img.record()), id, &sub);
    } else {
        FPM_SetVerifyCallback(report_scan);
        FingerWait wait(ctx, 58000);
        rc = FPM_Verify(id, &sub);
        if (wait.cancelled_by_operator() && rc == FPM_ERR_CANCELED) return ctx.fail(rc), kExitInterrupted;
        FPM_SetVerifyCallback(nullptr);
    }
    if (rc != FPM_OK) return ctx.fail(rc);
    ctx.result(Json{{"user_id", id}, {"sub_id", sub}}, format("Verification succeed: %lld", sub));
    return kExitOk;
}

// ---------------------------------------------------------------------------------------------------
// Steps that erase the store: a backup first, and what the module holds when a signal stopped them

// Saves the store to the backup directory unless --no-backup is given. Returns kExitOk (b.path is the
// file, empty when nothing was saved) or the exit status after the message; nothing is erased then.
int take_backup(Context& ctx, const Args& a, fpmjobs::Backup& b) {
    b = fpmjobs::Backup{};
    if (a.has("no-backup")) return kExitOk;
    const std::string dir = fpmjobs::backupDirectory();
    if (dir.empty())
        return ctx.fail_text("no home directory for the backup of the store; nothing was erased (--no-backup goes "
                             "on without a backup)");
    int rc;
    {
        Progress bar("Backing up", Progress::kUsers);
        rc = fpmjobs::backupStore(b, dir);
    }
    if (rc != FPM_OK) {
        const int code = ctx.fail(rc, "backup of the store in " + dir);
        ctx.note("Nothing was erased (--no-backup goes on without a backup)");
        return code;
    }
    if (b.written) ctx.note("The store (" + std::to_string(b.templates) + " templates) is saved to " + b.path);
    return kExitOk;
}

Json backup_json(const fpmjobs::Backup& b) { return b.written ? Json(b.path) : Json(nullptr); }

// What the module holds now, read afresh (not from the parameter cache): "N users, T templates".
std::string store_now() {
    FPM_InitSysParameter();
    uint32_t stored = 0, users = 0, templates = 0;
    if (FPM_GetNumOfTemplate(&stored) != FPM_OK) return "(the module did not say)";
    std::vector<UserInfoEx> ex;
    if (make_room(ex, stored) == FPM_OK &&
        FPM_GetAllUserInfoExRoom(ex.data(), static_cast<uint32_t>(ex.size()), &users, &templates) == FPM_OK)
        return std::to_string(users) + " users, " + std::to_string(templates) + " templates";
    return std::to_string(stored) + " templates";
}

// After a signal stopped a command between its steps: what happened, what the module holds, where the
// backup is; the exit status of the signal.
int stopped(Context& ctx, const Steps& steps, const std::string& what, const fpmjobs::Backup* b) {
    std::string text = "Stopped by a signal: " + what;
    Json j{{"stopped", true}, {"message", what}};
    if (b != nullptr) {
        const std::string held = store_now();
        text += "\nThe module now holds " + held;
        j["module_holds"] = held;
        j["backup"] = backup_json(*b);
        if (b->written) text += "\nThe store before it is saved to " + b->path;
    }
    std::fprintf(stderr, "fpmctl: %s\n", text.c_str());
    if (ctx.json) std::cout << j.dump(2) << std::endl;
    return steps.exit_status();
}

int cmd_delete(Context& ctx, const Args& a) {
    if (a.has("all")) {
        need_args(a, 0, 0, "");
        if (!ctx.confirm(a.has("yes"), "[WARNING] every user and template in the module will be deleted"))
            return kExitFailed;
        NEED_LINK(ctx);
        fpmjobs::Backup backup;
        {
            Steps steps;
            if (const int code = take_backup(ctx, a, backup)) return code;
            if (steps.stop_requested()) return stopped(ctx, steps, "nothing was deleted", &backup);
        }
        int rc;
        if (a.has("admin")) {
            FingerWait wait(ctx, 58023);
            rc = FPM_DeleteAllAfterVerification();
            if (wait.cancelled_by_operator() && rc == FPM_ERR_CANCELED) return ctx.fail(rc), kExitInterrupted;
        } else {
            rc = FPM_DeleteAll();
        }
        if (rc != FPM_OK) return ctx.fail(rc);
        ctx.result(Json{{"deleted", "all"}, {"backup", backup_json(backup)}}, text_of(58004));
        return kExitOk;
    }
    need_args(a, 1, 1, "user ID, range FIRST-LAST, or --all");
    const std::string& what = a.positional()[0];
    if (const auto dash = what.find('-'); dash != std::string::npos && dash > 0) {
        if (a.has("sub")) throw UsageError("--sub applies to one user");
        const uint32_t first = user_id_arg(what.substr(0, dash));
        const uint32_t last = user_id_arg(what.substr(dash + 1));
        if (first > last) throw UsageError("range '" + what + "' runs backwards");
        NEED_LINK(ctx);
        uint32_t deleted = 0;
        const int rc = FPM_DeleteMultipleTemplates(first, last, &deleted);
        if (rc != FPM_OK) return ctx.fail(rc);
        ctx.result(Json{{"first", first}, {"last", last}, {"deleted_templates", deleted}},
                   format("IDs %lld to %lld: ", first, last) + std::to_string(deleted) + " templates deleted");
        return kExitOk;
    }
    const uint32_t id = user_id_arg(what);
    if (a.has("sub")) {
        const auto sub = static_cast<uint8_t>(a.number("sub", 0, 0, FPM_MAX_TEMPLATES_PER_USER - 1));
        NEED_LINK(ctx);
        const int rc = FPM_DeleteOneTemplate(id, sub);
        if (rc != FPM_OK) return ctx.fail(rc);
        ctx.result(Json{{"user_id", id}, {"sub_id", sub}}, format("ID %lld(%lld) is deleted", id, sub));
        return kExitOk;
    }
    NEED_LINK(ctx);
    const int rc = FPM_Delete(id);
    if (rc != FPM_OK) return ctx.fail(rc);
    ctx.result(Json{{"user_id", id}}, format("ID %lld is deleted", id));
    return kExitOk;
}

// FILE.dat -> FILE-SUB.dat, for a user with several templates.
std::string numbered(const std::string& path, unsigned sub) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has_ext ? path.substr(0, dot) : path) + "-" + std::to_string(sub) + (has_ext ? path.substr(dot) : "");
}

int cmd_template(Context& ctx, const Args& a) {
    const std::string& sub = subcommand(a, {"read", "scan"}, "template");
    if (sub == "scan") {
        need_args(a, 2, 2, "file");
        NEED_LINK(ctx);
        std::vector<uint8_t> t(FPM_MAX_TEMPLATE_SIZE);
        uint32_t size = 0, quality = 0;
        FPM_SetScanCallback(report_scan);
        int rc;
        {
            FingerWait wait(ctx, 58000);
            rc = FPM_ScanTemplate(t.data(), &size, &quality);
            if (wait.cancelled_by_operator() && rc == FPM_ERR_CANCELED) return ctx.fail(rc), kExitInterrupted;
        }
        FPM_SetScanCallback(nullptr);
        if (rc != FPM_OK) return ctx.fail(rc);
        const std::string& file = a.positional()[1];
        if (!write_file(file, t.data(), size)) return ctx.fail(FPM_ERR_FILE, file);
        ctx.result(
            Json{{"file", file}, {"size", size}, {"quality", quality}},
            "Template of " + std::to_string(size) + " bytes (score " + std::to_string(quality) + ") saved to " + file);
        return kExitOk;
    }
    need_args(a, 3, 3, "user ID and file");
    const uint32_t id = user_id_arg(a.positional()[1]);
    const std::string& file = a.positional()[2];
    const int one = static_cast<int>(a.number("sub", -1, 0, FPM_MAX_TEMPLATES_PER_USER - 1));  // -1: all
    NEED_LINK(ctx);
    uint32_t size = 0;
    int rc = FPM_GetSysParameter(FPM_PARAM_TEMPLATE_SIZE, &size);
    if (rc != FPM_OK) return ctx.fail(rc);
    if (size == 0 || size > FPM_MAX_TEMPLATE_SIZE) return ctx.fail(FPM_ERR_DATA_ERROR);
    Json files = Json::array();
    std::string text;
    Progress bar("Reading", Progress::kTransfers);
    if (one >= 0) {
        const auto s = static_cast<uint8_t>(one);
        std::vector<uint8_t> t(FPM_MAX_TEMPLATE_SIZE);
        if ((rc = FPM_ReadOneTemplate(id, s, t.data())) != FPM_OK) return ctx.fail(rc);
        if (!write_file(file, t.data(), size)) return ctx.fail(FPM_ERR_FILE, file);
        files.push_back({{"sub_id", s}, {"file", file}});
        text = "Template " + std::to_string(s) + " of ID " + std::to_string(id) + " saved to " + file;
    } else {
        std::vector<uint8_t> t(static_cast<std::size_t>(FPM_MAX_TEMPLATES_PER_USER) * FPM_MAX_TEMPLATE_SIZE);
        uint32_t count = 0;
        if ((rc = FPM_ReadTemplate(id, t.data(), &count)) != FPM_OK) return ctx.fail(rc);
        for (uint32_t i = 0; i < count; ++i) {
            const std::string name = count == 1 ? file : numbered(file, i);
            if (!write_file(name, t.data() + static_cast<std::size_t>(i) * size, size))
                return ctx.fail(FPM_ERR_FILE, name);
            files.push_back({{"sub_id", i}, {"file", name}});
            text += "Template " + std::to_string(i) + " of ID " + std::to_string(id) + " saved to " + name + "\n";
        }
    }
    ctx.result(Json{{"user_id", id}, {"size", size}, {"files", files}}, text);
    return kExitOk;
}

int cmd_image(Context& ctx, const Args& a) {
    const std::string& sub = subcommand(a, {"scan", "read"}, "image");
    need_args(a, 2, 2, "file");
    const std::string& file = a.positional()[1];
    NEED_LINK(ctx);
    LoadedImage img;
    img.buffer.reset(static_cast<uint8_t*>(std::calloc(1, FPM_MAX_IMAGE_RECORD)));
    if (!img.buffer) return ctx.fail(FPM_ERR_MEMORY);
    int rc;
    {
        Progress bar(sub == "scan" ? "Scanning" : "Reading", Progress::kTransfers);
        if (sub == "scan") {
            FingerWait wait(ctx, 58000);
            rc = FPM_ScanImage(img.record());
            if (wait.cancelled_by_operator() && rc == FPM_ERR_CANCELED) return ctx.fail(rc), kExitInterrupted;
        } else {
            rc = FPM_ReadImage(img.record());
        }
    }
    if (rc != FPM_OK) return ctx.fail(rc);
    if ((rc = FPM_SaveImage(file.c_str(), img.record())) != FPM_OK) return ctx.fail(rc, file);
    const ImageRecord& r = *img.record();
    const char* fmt = r.format == FPM_IMAGE_FORMAT_GREY     ? "grey"
                      : r.format == FPM_IMAGE_FORMAT_BINARY ? "binary"
                                                            : "4-bit grey";
    ctx.result(Json{{"file", file}, {"width", r.width}, {"height", r.height}, {"format", fmt}},
               format("%lld x %lld ", r.width, r.height) + fmt + " image saved to " + file);
    return kExitOk;
}

int cmd_db(Context& ctx, const Args& a) {
    if (!a.positional().empty() && is_db_file_command(a.positional()[0])) return cmd_db_file(ctx, a);
    const std::string& sub = subcommand(a, {"save", "load"}, "db");
    need_args(a, 2, 2, "file");
    const std::string& file = a.positional()[1];
    if (sub == "load") {
        if (!ctx.confirm(a.has("yes"), text_of(58028))) return kExitFailed;
        // A file that cannot be read is refused before the store is backed up or touched; one that is no
        // template database at all is refused by the load before the erase, with no backup needed.
        std::vector<uint8_t> head;
        if (!read_file(file, head, FPM_DB_HEADER_SIZE)) return ctx.fail(FPM_ERR_FILE, file);
        const bool database = head.size() == FPM_DB_HEADER_SIZE &&
                              (head[0] | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24) == FPM_DB_MAGIC;
        NEED_LINK(ctx);
        // From here a signal stops the load between users (see Steps).
        Steps steps;
        fpmjobs::Backup backup;
        if (database) {
            if (const int code = take_backup(ctx, a, backup)) return code;
        }
        if (steps.stop_requested()) return stopped(ctx, steps, "nothing was loaded or erased", &backup);
        int rc;
        {
            Progress bar("Loading", Progress::kUsers);
            rc = FPM_LoadDB(file.c_str());
        }
        if (rc == FPM_ERR_CANCELED && steps.stop_requested())
            return stopped(ctx, steps, "the load of " + file + " ended after the user being sent", &backup);
        if (rc != FPM_OK) {
            const int code = ctx.fail(rc, rc == FPM_ERR_FILE || rc == FPM_ERR_FILE_FORMAT ? file : "");
            if (backup.written) ctx.note("The store before the load is saved to " + backup.path);
            return code;
        }
        ctx.result(Json{{"file", file}, {"loaded", true}, {"backup", backup_json(backup)}},
                   text_of(58027));
        if (steps.stop_requested()) return steps.exit_status();  // came after the last user
        return kExitOk;
    }
    NEED_LINK(ctx);
    int rc;
    {
        Progress bar("Saving", Progress::kUsers);
        rc = FPM_SaveDB(file.c_str());
    }
    if (rc != FPM_OK) return ctx.fail(rc, rc == FPM_ERR_FILE ? file : "");
    // What the file holds, from its header.
    std::vector<uint8_t> head;
    Json j{{"file", file}};
    if (read_file(file, head, FPM_DB_HEADER_SIZE) && head.size() == FPM_DB_HEADER_SIZE) {
        TemplateDBHeader h;
        std::memcpy(&h, head.data(), sizeof h);
        j["users"] = h.numOfUser;
        j["templates"] = h.numOfTemplate;
        j["template_size"] = h.templateSize;
    }
    ctx.result(j, text_of(58026));
    return kExitOk;
}

// ---------------------------------------------------------------------------------------------------
// Parameters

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

// ---------------------------------------------------------------------------------------------------
// Configuration files

struct BlockKind {
    const char* name;
    int type;
};
constexpr BlockKind kBlockKinds[] = {
    {"parameters", FPM_CFG_PARAMETERS}, {"gpio", FPM_CFG_GPIO}, {"io", FPM_CFG_IO}, {"wiegand", FPM_CFG_WIEGAND}};

const char* block_name(uint32_t type) {
    for (const auto& k : kBlockKinds)
        if (static_cast<uint32_t>(k.type) == type) return k.name;
    return "unknown";
}

constexpr int kAllBlocks = -1;

// The kinds named by --blocks, in the order given; "all" stands for every kind (kAllBlocks).
std::vector<int> block_kinds(const Args& a) {
    std::vector<int> types;
    std::string list = a.value("blocks", "parameters");
    if (list == "all") return {kAllBlocks};
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        const BlockKind* k = nullptr;
        for (const auto& x : kBlockKinds)
            if (item == x.name) k = &x;
        if (k == nullptr) throw UsageError("unknown block kind '" + item + "' (parameters, gpio, io, wiegand, or all)");
        if (std::find(types.begin(), types.end(), k->type) == types.end()) types.push_back(k->type);
    }
    if (types.empty()) throw UsageError("--blocks names no block kind");
    return types;
}

int config_show(Context& ctx, const std::string& file) {
    ConfigFileHeader h;
    int rc = FPM_ReadConfigurationHeader(file.c_str(), &h);
    if (rc != FPM_OK) return ctx.fail(rc, file);
    std::ifstream f(file, std::ios::binary);
    f.seekg(0, std::ios::end);
    const auto file_size = static_cast<long long>(f.tellg());
    f.seekg(FPM_CFG_HEADER_SIZE);
    Json blocks = Json::array();
    std::ostringstream t;
    t << "Comment: " << h.comment << "\n";
    long long at = FPM_CFG_HEADER_SIZE;
    for (uint32_t b = 0; b < h.blockCount; ++b) {
        ConfigBlockHeader bh;
        if (file_size - at < static_cast<long long>(sizeof bh) || !f.read(reinterpret_cast<char*>(&bh), sizeof bh))
            return ctx.fail(FPM_ERR_FILE, file + ": block " + std::to_string(b + 1) + " is cut short");
        at += static_cast<long long>(sizeof bh);
        if (bh.length > file_size - at)
            return ctx.fail(FPM_ERR_FILE, file + ": block " + std::to_string(b + 1) + " is longer than the file");
        std::vector<uint8_t> data(bh.length);
        f.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
        at += bh.length;
        uint32_t sum = 0;
        for (uint8_t x : data) sum += x;
        Json jb{{"type", bh.type},
                {"kind", block_name(bh.type)},
                {"length", bh.length},
                {"checksum_ok", sum == bh.checksum}};
        t << "Block " << b + 1 << ": " << block_name(bh.type) << " (type " << bh.type << "), " << bh.length << " bytes"
          << (sum == bh.checksum ? "" : ", " + text_of(60103)) << "\n";
        if (bh.type == FPM_CFG_PARAMETERS && data.size() >= 4) {
            uint32_t n = 0;
            std::memcpy(&n, data.data(), 4);
            n = std::min<uint32_t>(n, static_cast<uint32_t>((data.size() - 4) / 8));
            Json params = Json::array();
            for (uint32_t k = 0; k < n; ++k) {
                ConfigParameterEntry e;
                std::memcpy(&e, data.data() + 4 + 8 * k, sizeof e);
                const Parameter* p = find_parameter(std::to_string(e.id));
                const Parameter shown = p ? *p : Parameter{static_cast<int>(e.id), "?", false};
                std::optional<uint32_t> v;
                if (e.value != FPM_PARAM_UNSUPPORTED) v = e.value;
                params.push_back(parameter_json(shown, v));
                t << "  " << parameter_line(shown, v);
            }
            jb["parameters"] = params;
        }
        blocks.push_back(jb);
    }
    ctx.result(Json{{"file", file}, {"comment", h.comment}, {"blocks", blocks}}, t.str());
    return kExitOk;
}

int cmd_config(Context& ctx, const Args& a) {
    const std::string& sub = subcommand(a, {"save", "load", "show"}, "config");
    need_args(a, 2, 2, "file");
    const std::string& file = a.positional()[1];
    if (sub == "show") return config_show(ctx, file);
    const std::vector<int> types = block_kinds(a);
    NEED_LINK(ctx);
    if (sub == "load") {
        // "all": every kind, in the order parameters, I/O, GPIO, Wiegand.
        const std::vector<int> kinds =
            types[0] == kAllBlocks ? std::vector<int>{FPM_CFG_PARAMETERS, FPM_CFG_IO, FPM_CFG_GPIO, FPM_CFG_WIEGAND}
                                   : types;
        // The file's blocks go in whole: a signal during the load is taken once it is done, before the save.
        Steps steps;
        int rc = FPM_LoadConfiguration(file.c_str(), static_cast<int>(kinds.size()), kinds.data());
        if (rc != FPM_OK) return ctx.fail(rc, rc == FPM_ERR_FILE || rc == FPM_ERR_FILE_FORMAT ? file : "");
        if (steps.stop_requested()) {
            note_link_change(ctx);
            return stopped(ctx, steps,
                           "the blocks of " + file + " were all applied" +
                               (a.has("save") ? ", not saved (they last until a power cycle)" : ""),
                           nullptr);
        }
        if (a.has("save") && (rc = FPM_Save()) != FPM_OK) return ctx.fail(rc);
        note_link_change(ctx);
        ctx.result(Json{{"file", file}, {"saved", a.has("save")}}, text_of(58030));
        return kExitOk;
    }
    // Save, in the order parameters, GPIO, I/O, Wiegand.
    int type = -1, version = -1, sensor = -1;
    int rc = FPM_GetModuleInfo(&type, &version, &sensor);
    if (rc != FPM_OK) return ctx.fail(rc);
    auto wanted = [&](int kind) {
        if (types[0] != kAllBlocks) return std::find(types.begin(), types.end(), kind) != types.end();
        // Every kind the module has: GPIOs, or the I/O terminal and the Wiegand port.
        const bool gpio_module = type == 0 || type == 4 || type == 5 || type == 6 || type == 7;
        return kind == FPM_CFG_PARAMETERS || (kind == FPM_CFG_GPIO) == gpio_module;
    };
    fpmjobs::ConfigurationKinds kinds;
    kinds.parameters = wanted(FPM_CFG_PARAMETERS);
    kinds.gpio = wanted(FPM_CFG_GPIO);
    kinds.io = wanted(FPM_CFG_IO);
    kinds.wiegand = wanted(FPM_CFG_WIEGAND);
    std::vector<fpmjobs::ConfigurationBlock> made_blocks;
    int failed = 0;
    if ((rc = fpmjobs::makeConfigurationBlocks(kinds, made_blocks, &failed)) != FPM_OK)
        return ctx.fail(rc, block_name(static_cast<uint32_t>(failed)));
    Json made = Json::array();
    for (const auto& blk : made_blocks) made.push_back(block_name(static_cast<uint32_t>(blk.kind)));
    // A module without a Wiegand format: the file holds the other kinds.
    if (kinds.wiegand && (made_blocks.empty() || made_blocks.back().kind != FPM_CFG_WIEGAND))
        ctx.note("The module has no Wiegand format; the file holds the other blocks");
    if (made_blocks.empty()) return ctx.fail_text("no block to save");
    std::string comment = a.value("comment");
    if (!a.has("comment"))
        comment = std::string(FPM_GetModuleString(type, version, sensor)) +
                  (made_blocks.size() == 1 && made_blocks[0].kind == FPM_CFG_PARAMETERS ? ": System Parameters"
                                                                                      : ": System Configuration");
    rc = fpmjobs::writeConfigurationFile(file, comment, made_blocks);
    if (rc != FPM_OK) return ctx.fail(rc, file);
    ctx.result(Json{{"file", file}, {"comment", comment}, {"blocks", made}}, text_of(58029));
    return kExitOk;
}

// ---------------------------------------------------------------------------------------------------
// Maintenance

int cmd_comm_test(Context& ctx, const Args& a) {
    need_args(a, 0, 0, "");
    const int size = static_cast<int>(a.number("size", 0, 0, 65536));
    const int tries = static_cast<int>(a.number("tries", 1, 1, 1000000));
    NEED_LINK(ctx);
    std::vector<uint8_t> block(static_cast<std::size_t>(size) + 4);
    Json lines = Json::array();
    auto add = [&](const std::string& line) {
        lines.push_back(line);
        if (!ctx.json) std::cout << line << std::endl;
    };
    char b[96];
    std::snprintf(b, sizeof b, ">>> Test Started: Reader %u  %d bytes", static_cast<unsigned>(FPM_GetModuleID()), size);
    add(b);
    add("");
    int errors = 0, made = 0;
    StopLoop loop;
    for (int t = 1; t <= tries; ++t) {
        uint32_t param = 0, sz = 0;
        uint8_t flag = 0;
        int rc;
        if (size == 0) {
            rc = FPM_Command(0x91, &param, &sz, &flag);
        } else {
            std::fill(block.begin(), block.end() - 4, static_cast<uint8_t>(t % 255));
            const uint32_t sum = static_cast<uint32_t>(t % 255) * static_cast<uint32_t>(size);
            for (int i = 0; i < 4; ++i)
                block[static_cast<std::size_t>(size + i)] = static_cast<uint8_t>(sum >> (8 * i));
            sz = static_cast<uint32_t>(size + 4);
            rc = FPM_CommandSendDataEx(0x91, &param, &sz, &flag, block.data(), size + 4, nullptr, 0);
        }
        ++made;
        if (rc != FPM_OK) {
            ++errors;
            const char* what = rc == FPM_ERR_PACKET                    ? "Checksum Error"
                               : rc == FPM_ERR_SERIAL_READ_INCOMPLETE  ? "Read Timeout"
                               : rc == FPM_ERR_SERIAL_READ             ? "Cannot Read"
                               : rc == FPM_ERR_SERIAL_WRITE_INCOMPLETE ? "Write Timeout"
                               : rc == FPM_ERR_SERIAL_WRITE            ? "Cannot Write"
                                                                       : nullptr;
            std::snprintf(b, sizeof b, "  %d) Error: %s", t, what ? what : rc_text(rc).c_str());
        } else if (flag == FPM_RESULT_SUCCESS) {
            std::snprintf(b, sizeof b, "  %d) Response: OK", t);
        } else if (flag == FPM_RESULT_TRY_AGAIN) {
            ++errors;
            std::snprintf(b, sizeof b, "  %d) Response: Missing Data(%d/%d bytes)", t, static_cast<int>(sz),
                          static_cast<int>(param));
        } else if (flag == FPM_RESULT_DATA_ERROR) {
            ++errors;
            std::snprintf(b, sizeof b, "  %d) Response: Checksum Error", t);
        } else {
            std::snprintf(b, sizeof b, "  %d) Response: %s", t, rc_text(FPM_GetErrorCode(flag)).c_str());
        }
        add(b);
        if (loop.stop_requested()) break;
    }
    add("");
    std::snprintf(b, sizeof b, ">>> Test Finished: %d tries %d errors", made, errors);
    add(b);
    if (ctx.json)
        ctx.result(
            Json{{"reader", FPM_GetModuleID()}, {"size", size}, {"tries", made}, {"errors", errors}, {"lines", lines}},
            "");
    return errors == 0 ? kExitOk : kExitFailed;
}


// ---------------------------------------------------------------------------------------------------
// Log, clock, user memory, firmware

std::string local_time_text(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char b[32];
    std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &tm);
    return b;
}

int cmd_log(Context& ctx, const Args& a) {
    const std::string sub = a.positional().empty() ? "show" : subcommand(a, {"show", "clear"}, "log");
    need_args(a, 0, 1, "");
    if (sub == "clear") {
        if (!ctx.confirm(a.has("yes"), "every record of the module's event log will be deleted")) return kExitFailed;
        NEED_LINK(ctx);
        const int rc = FPM_DeleteAllLog();
        if (rc != FPM_OK) return ctx.fail(rc);
        ctx.result(Json{{"cleared", true}}, "The event log is cleared");
        return kExitOk;
    }
    if (a.has("latest") && (a.has("start") || a.has("count")))
        throw UsageError("give either --latest or --start/--count");
    const long long latest = a.number("latest", -1, 0, 1 << 20);
    const long long start = a.number("start", 0, 0, 1 << 30);
    long long count = a.number("count", -1, 0, 1 << 20);
    NEED_LINK(ctx);
    int stored = 0, capacity = 0;
    int rc = FPM_GetNumOfLog(&stored, &capacity);
    if (rc != FPM_OK) return ctx.fail(rc);
    // Counts no real log reaches are the module's data error; nothing is sized by them.
    if (stored < 0 || stored > FPM_MAX_LOG_RECORDS || capacity < 0 || capacity > FPM_MAX_LOG_RECORDS)
        return ctx.fail(FPM_ERR_DATA_ERROR);
    // Without a range: all of it, newest last.
    long long first = start;
    if (latest >= 0) first = std::max<long long>(0, stored - latest), count = stored - first;
    if (count < 0) count = std::max<long long>(0, stored - first);
    // Read in slices; the list grows with the records that come, not with the count announced.
    constexpr int kSlice = 1024;
    std::vector<LogRecord> records;
    int n = 0;
    try {
        std::vector<LogRecord> slice(kSlice);
        Progress bar("Reading", Progress::kTransfers);
        for (long long left = count; left > 0;) {
            const int want = static_cast<int>(std::min<long long>(left, kSlice));
            int got = 0;
            rc = FPM_ReadLog(static_cast<int>(first + n), want, slice.data(), &got);
            if (rc != FPM_OK) break;
            got = std::clamp(got, 0, want);
            records.insert(records.end(), slice.begin(), slice.begin() + got);
            n += got;
            left -= got;
            if (got < want) break;  // the range ran past the newest record
        }
    } catch (const std::bad_alloc&) {
        rc = FPM_ERR_MEMORY;
    }
    if (rc != FPM_OK) return ctx.fail(rc);
    Json list = Json::array();
    std::ostringstream t;
    char line[160];
    for (int i = 0; i < n; ++i) {
        const LogRecord& r = records[static_cast<std::size_t>(i)];
        char when[32];
        std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", 2000 + r.year, r.month, r.day, r.hour,
                      r.minute, r.second);
        list.push_back({{"index", first + i},
                        {"time", when},
                        {"event", r.event},
                        {"event_name", orv::event_name(r.event)},
                        {"source", r.source},
                        {"source_name", orv::source_name(r.source)},
                        {"user_id", r.userID},
                        {"custom", r.customField}});
        std::snprintf(line, sizeof line, "%6lld  %s  %-22s  %-9s  %10u  %u\n", first + i, when, orv::event_name(r.event),
                      orv::source_name(r.source).c_str(), r.userID, r.customField);
        t << line;
    }
    t << stored << " of " << capacity << " records\n";
    ctx.result(Json{{"stored", stored}, {"capacity", capacity}, {"records", list}}, t.str());
    return kExitOk;
}

int cmd_time(Context& ctx, const Args& a) {
    const std::string& sub = subcommand(a, {"get", "set"}, "time");
    need_args(a, 1, 2, "");
    if (sub == "get") {
        if (a.positional().size() > 1) throw UsageError("unexpected argument '" + a.positional()[1] + "'");
        NEED_LINK(ctx);
        uint32_t t = 0;
        const int rc = FPM_GetTime(&t);
        if (rc != FPM_OK) return ctx.fail(rc);
        ctx.result(Json{{"time", t}, {"local", local_time_text(static_cast<std::time_t>(t))}},
                   local_time_text(static_cast<std::time_t>(t)));
        return kExitOk;
    }
    // The host's clock, or a local time "YYYY-MM-DD HH:MM:SS".
    std::time_t when = std::time(nullptr);
    if (a.positional().size() == 2 && a.positional()[1] != "now") {
        std::tm tm{};
        const char* end = strptime(a.positional()[1].c_str(), "%Y-%m-%d %H:%M:%S", &tm);
        if (end == nullptr || *end != '\0')
            throw UsageError("bad time '" + a.positional()[1] + "' (YYYY-MM-DD HH:MM:SS, or now)");
        tm.tm_isdst = -1;
        when = std::mktime(&tm);
        if (when < 0) throw UsageError("bad time '" + a.positional()[1] + "'");
    }
    if (when < 0 || static_cast<unsigned long long>(when) > 0xFFFFFFFFull)
        throw UsageError("the time does not fit the module's clock");
    NEED_LINK(ctx);
    const int rc = FPM_SetTime(static_cast<uint32_t>(when));
    if (rc != FPM_OK) return ctx.fail(rc);
    ctx.result(Json{{"time", static_cast<uint32_t>(when)}, {"local", local_time_text(when)}},
               "The module's clock is set to " + local_time_text(when));
    return kExitOk;
}

std::string hex_rows(const uint8_t* data, std::size_t n) {
    std::string out;
    char b[24];  // room for any row offset
    for (std::size_t row = 0; row < n; row += 16) {
        std::snprintf(b, sizeof b, "%04zx ", row);
        out += b;
        for (std::size_t i = row; i < row + 16 && i < n; ++i) {
            std::snprintf(b, sizeof b, " %02x", data[i]);
            out += b;
        }
        out += "\n";
    }
    return out;
}

int cmd_usermem(Context& ctx, const Args& a) {
    const std::string& sub = subcommand(a, {"read", "write"}, "usermem");
    std::vector<uint8_t> memory(FPM_MAX_USER_MEMORY, 0);
    if (sub == "read") {
        need_args(a, 1, 2, "");
        NEED_LINK(ctx);
        const int rc = FPM_ReadUserMemory(memory.data());
        if (rc != FPM_OK) return ctx.fail(rc);
        std::string hex;
        for (uint8_t x : memory) hex += format("%02llx", x);
        if (a.positional().size() == 2) {
            const std::string& file = a.positional()[1];
            if (!write_file(file, memory.data(), memory.size())) return ctx.fail(FPM_ERR_FILE, file);
            ctx.result(Json{{"file", file}, {"size", memory.size()}, {"hex", hex}},
                       "User memory (" + std::to_string(memory.size()) + " bytes) saved to " + file);
        } else {
            ctx.result(Json{{"size", memory.size()}, {"hex", hex}}, hex_rows(memory.data(), memory.size()));
        }
        return kExitOk;
    }
    need_args(a, 2, 2, "file");
    const std::string& file = a.positional()[1];
    std::vector<uint8_t> data;
    if (!read_file(file, data, FPM_MAX_USER_MEMORY + 1)) return ctx.fail(FPM_ERR_FILE, file);
    if (data.size() > FPM_MAX_USER_MEMORY)
        throw UsageError(file + " holds more than the " + std::to_string(FPM_MAX_USER_MEMORY) +
                         " bytes of user memory");
    NEED_LINK(ctx);
    // A shorter file replaces the first bytes; the rest keeps what the module holds.
    int rc = FPM_OK;
    Steps steps;
    if (data.size() < memory.size() && (rc = FPM_ReadUserMemory(memory.data())) != FPM_OK) return ctx.fail(rc);
    if (steps.stop_requested()) return stopped(ctx, steps, "nothing was written", nullptr);
    std::copy(data.begin(), data.end(), memory.begin());
    if ((rc = FPM_WriteUserMemory(memory.data())) != FPM_OK) return ctx.fail(rc);
    if (a.has("save") && steps.stop_requested())
        return stopped(ctx, steps, "the user memory was written, not saved", nullptr);
    if (a.has("save") && (rc = FPM_Save()) != FPM_OK) return ctx.fail(rc);
    ctx.result(Json{{"file", file}, {"written", data.size()}, {"saved", a.has("save")}},
               text_of(a.has("save") ? 58003 : 58008));
    return kExitOk;
}

int cmd_upgrade(Context& ctx, const Args& a) {
    need_args(a, 1, 1, "firmware file");
    const std::string& file = a.positional()[0];
    // The upgrade view's link settings: a slow network wants small packets and long waits.
    const bool slow = a.has("high-latency");
    int packet = slow ? 1024 : 16384;
    if (ctx.link.tcp && ctx.link.beacon) packet = 256;
    packet = static_cast<int>(a.number("packet-size", packet, 1, 65536));
    NEED_LINK(ctx);
    if (slow && !(ctx.link.tcp && ctx.link.beacon)) {
        FPM_SetNetworkDelay(80);
        if (ctx.link.timeout < 0) FPM_SetGenericCommandTimeout(10000);
    }
    int rc;
    {
        Progress bar("Upgrading", Progress::kTransfers);
        rc = FPM_Upgrade(file.c_str(), packet);
    }
    if (rc != FPM_OK) return ctx.fail(rc, rc == FPM_ERR_FILE ? file : "");
    ctx.result(Json{{"file", file}, {"upgraded", true}}, text_of(58010));
    return kExitOk;
}

// A command without arguments that makes one call.
int one_call(Context& ctx, const Args& a, int (*call)(), const Json& done, const std::string& text) {
    need_args(a, 0, 0, "");
    NEED_LINK(ctx);
    const int rc = call();
    if (rc != FPM_OK) return ctx.fail(rc);
    ctx.result(done, text);
    return kExitOk;
}

int cmd_lock(Context& ctx, const Args& a) { return one_call(ctx, a, FPM_Lock, Json{{"locked", true}}, ""); }

int cmd_unlock(Context& ctx, const Args& a) {
    need_args(a, 0, 0, "");
    uint8_t password[FPM_PASSWORD_SIZE];
    std::string error;
    if (!read_hex_secret(a, "password-file", "Password (32 hexadecimal digits): ", "password", password,
                         sizeof password, error))
        throw UsageError(error);
    if (const int link_rc = ctx.connect()) {
        explicit_bzero(password, sizeof password);
        return link_rc;
    }
    const int rc = FPM_Unlock(password);
    explicit_bzero(password, sizeof password);
    if (rc != FPM_OK) return ctx.fail(rc);
    ctx.result(Json{{"locked", false}}, "");
    return kExitOk;
}

int cmd_reset(Context& ctx, const Args& a) {
    return one_call(ctx, a, FPM_Reset, Json{{"reset", true}}, text_of(58039));
}

int cmd_calibrate(Context& ctx, const Args& a) {
    const auto calibrate = [] {
        const int rc = FPM_CalibrateSensor();
        // The calibration survives a power cycle once saved; a refused save does not undo it.
        if (rc == FPM_OK) FPM_Save();
        return rc;
    };
    // Calibration and save go together: a signal between them is taken once both are done.
    Steps steps;
    const int code = one_call(ctx, a, calibrate, Json{{"calibrated", true}}, text_of(58033));
    return steps.stop_requested() ? steps.exit_status() : code;
}

}  // namespace

const std::vector<Command>& commands() {
    static const std::vector<Command> c = {
        {"search",
         "",
         "find a module and the settings it answers to",
         "Tries every baud rate, single and network protocol, plain and ASCII packets on the serial port given\n"
         "with --port (or FPM_PORT), or on every serial port of this machine when none is given; with --tcp\n"
         "it asks the module at HOST:PORT. Prints the connection options that reach each module found; on a\n"
         "multi-drop line (a module in network protocol) every module that answers the ID question.\n",
         {},
         cmd_search},
        {"info",
         "",
         "module string, firmware, serial number, template counts",
         "Reads the module's firmware version, build and serial number and how many templates it holds and fits.\n",
         {},
         cmd_info},
        {"users",
         "",
         "list the users with their templates and access rules",
         "One line per user: ID, number of templates, administrator level, security level and authentication type.\n"
         "  --csv   as CSV (id, templates, admin_level, security_level, auth_type, entrance_limit), with the\n"
         "          rules by name; 'fpmctl rules import' reads it back\n",
         {{"csv", false}},
         cmd_users},
        {"enroll",
         "[ID]",
         "enrol a finger (or template files, or a bitmap) under ID",
         "Without ID (or with 0) the module chooses the ID. A finger is scanned on the sensor unless --template\n"
         "or --image gives it; Ctrl+C during the wait for a finger cancels the command.\n"
         "  --option NAME     none, auto-id, add-new (another finger for an existing user), check-id,\n"
         "                    check-finger, check-finger-auto-id, add-duress (default: auto-id without ID,\n"
         "                    none with one)\n"
         "  --admin           the module first verifies an administrator's finger\n"
         "  --template FILE   a .dat template file; up to 10 (repeat the option) where the firmware takes them\n"
         "  --image FILE      an 8-bit .bmp fingerprint image\n",
         {{"option", true}, {"admin", false}, {"template", true}, {"image", true}},
         cmd_enroll},
        {"identify",
         "",
         "find whose finger is on the sensor",
         "Prints the user ID and the index of the matching template. Ctrl+C cancels the wait for a finger.\n"
         "  --template FILE   identify a .dat template file instead\n"
         "  --image FILE      identify an 8-bit .bmp image instead\n",
         {{"template", true}, {"image", true}},
         cmd_identify},
        {"verify",
         "ID",
         "check a finger against the templates of ID",
         "Prints the index of the matching template. Ctrl+C cancels the wait for a finger.\n"
         "  --template FILE   verify a .dat template file instead\n"
         "  --image FILE      verify an 8-bit .bmp image instead\n"
         "  --host FILE       (no ID) match the finger against template files only, not the module's store;\n"
         "                    repeat for up to 10 files\n",
         {{"template", true}, {"image", true}, {"host", true}},
         cmd_verify},
        {"delete",
         "ID | FIRST-LAST | --all",
         "delete a user, a range of users, or everyone",
         "  --sub N           only template N (0 to 9) of the user\n"
         "  --all             every user and template; needs --yes (or an answer on a terminal)\n"
         "  --admin           with --all: the module first verifies an administrator's finger\n"
         "  --yes             confirm --all\n"
         "  --no-backup       with --all: no backup of the store first (by default it is saved to a dated .db\n"
         "                    in $XDG_DATA_HOME/Orvanta/backups, ~/.local/share/Orvanta/backups, the newest 20 kept)\n",
         {{"sub", true}, {"all", false}, {"admin", false}, {"yes", false}, {"no-backup", false}},
         cmd_delete},
        {"template",
         "read ID FILE | scan FILE",
         "read a user's templates, or scan one, into .dat files",
         "read ID FILE   the templates of ID; FILE for one template, FILE-0.dat, FILE-1.dat ... for several\n"
         "scan FILE      a template of the finger on the sensor, not stored in the module\n"
         "  --sub N        read only template N (0 to 9)\n",
         {{"sub", true}},
         cmd_template},
        {"image",
         "scan FILE | read FILE",
         "scan a finger, or read the last scan, into a .bmp",
         "scan FILE   scans the finger on the sensor and saves its image as an 8-bit grey bitmap\n"
         "read FILE   saves the image of the module's last scan\n",
         {},
         cmd_image},
        {"db",
         "save FILE | load FILE | show FILE | check FILE | diff A B | merge A B -o OUT | extract FILE --user ID -o DIR",
         "copy the whole template store to a .db file and back; read .db files",
         "save FILE   every user with its templates and access rules\n"
         "load FILE   erases the module's store and rebuilds it from FILE; needs --yes (or an answer on a\n"
         "            terminal). The store is first saved to a dated .db in $XDG_DATA_HOME/Orvanta/backups\n"
         "            (~/.local/share/Orvanta/backups; the newest 20 are kept). Ctrl+C or SIGTERM ends the load\n"
         "            after the user being sent, says what the module holds and where the backup is\n"
         "  --yes       confirm the load\n"
         "  --no-backup no backup of the store before the load\n"
         "Without a module (files are checked as 'db load' checks them; a damaged file is refused):\n"
         "show FILE           the users with their templates and rules, the template size, the module's count\n"
         "check FILE          whether FILE is sound; with a module named (--port, --tcp, FPM_PORT, FPM_TCP)\n"
         "                    whether that module could take it and why not, before anything is erased\n"
         "diff A B            users added, removed and changed from A to B\n"
         "merge A B -o OUT    A and B joined into OUT; users in both that differ are refused\n"
         "  --prefer first|second   which file wins for users in both\n"
         "extract FILE --user ID -o DIR   that user's templates as DIR/ID-0.dat, DIR/ID-1.dat ...\n",
         {{"yes", false}, {"no-backup", false}, {"output", true}, {"prefer", true}, {"user", true}},
         cmd_db},
        {"param",
         "get [NAME]... | set NAME VALUE... | save | list [NAME]...",
         "read and write system parameters, by name or identifier",
         "NAME is the parameter's name (\"Security Level\", security-level) or its identifier (0x66); VALUE is\n"
         "one of its choice texts (\"1/1,000\", \"On\"), a number where the parameter is one, or a raw 0x.. value.\n"
         "get [NAME]...        the parameters named, or all of them, shown as their choice texts\n"
         "set NAME VALUE...    writes them in order (written values last until a power cycle unless saved)\n"
         "save                 keeps the current parameters over a power cycle\n"
         "list [NAME]...       the names and choice texts (no module needed)\n"
         "  --save             with set: save afterwards\n",
         {{"save", false}},
         cmd_param},
        {"config",
         "save FILE | load FILE | show FILE",
         "save, load or show a .cfg configuration file",
         "save FILE   the chosen blocks of the module's configuration\n"
         "load FILE   applies the file's blocks of the chosen kinds to the module (in file order)\n"
         "show FILE   the file's comment and blocks, parameters with their choice texts (no module needed)\n"
         "  --blocks LIST    comma-separated kinds: parameters, gpio, io, wiegand, or all (the kinds the\n"
         "                   module has when saving, every kind in the file when loading; default: parameters)\n"
         "  --comment TEXT   with save: the file's comment (default: the module string and \": System Parameters\")\n"
         "  --save           with load: save the parameters in the module afterwards\n",
         {{"blocks", true}, {"comment", true}, {"save", false}},
         cmd_config},
        {"log",
         "[show] | clear",
         "read (or clear) the module's event log",
         "show    the records with their time, event, source, user ID and custom field (default: all)\n"
         "clear   deletes every record; needs --yes (or an answer on a terminal)\n"
         "  --latest N            only the newest N records\n"
         "  --start I --count N   N records from index I (0 is the oldest)\n"
         "  --yes                 confirm clear\n",
         {{"latest", true}, {"start", true}, {"count", true}, {"yes", false}},
         cmd_log},
        {"time",
         "get | set [now | \"YYYY-MM-DD HH:MM:SS\"]",
         "read or set the module's clock",
         "The module keeps local time; set without a time takes this machine's clock.\n",
         {},
         cmd_time},
        {"usermem",
         "read [FILE] | write FILE",
         "read or write the module's user memory",
         "read [FILE]   the 256 bytes of user memory into FILE, or as hexadecimal rows\n"
         "write FILE    FILE (at most 256 bytes) into the user memory from its start; the rest keeps its bytes\n"
         "  --save        with write: save in the module afterwards\n",
         {{"save", false}},
         cmd_usermem},
        {"upgrade",
         "FILE",
         "send a firmware file with the upgrade command",
         "Sends FILE (.bin) to the running module in data packets and waits for its verdict.\n"
         "  --packet-size N   data-packet size (default 16384; 1024 with --high-latency, 256 with --beacon)\n"
         "  --high-latency    a slow network: longer waits and smaller packets\n",
         {{"packet-size", true}, {"high-latency", false}},
         cmd_upgrade},
        {"comm-test",
         "",
         "echo test of the link",
         "Sends the echo command with a known data block and reports each answer; Ctrl+C stops after the try\n"
         "in progress. Exit status 1 when any try failed.\n"
         "  --size N    data bytes per try (0 to 65536, default 0)\n"
         "  --tries N   number of tries (default 1)\n",
         {{"size", true}, {"tries", true}},
         cmd_comm_test},
        {"rules",
         "get ID... | set ID... OPTION... | import FILE.csv",
         "read or set users' access rules, or set them from a CSV file",
         "get ID...            administrator level, security level, authentication type, entrance limit\n"
         "set ID... OPTION...  sets the rules given for each user:\n"
         "  --admin LEVEL      None, Enroll, Delete, All (or 0 to 3)\n"
         "  --security LEVEL   Default, 1/1,000 ... (or 0 to 13)\n"
         "  --auth TYPE        Fingerprint, Bypass, Reject (or 0, 1, 3)\n"
         "  --limit N          entrance limit 1 to 7, or Infinite (0)\n"
         "import FILE.csv      a heading line naming an id column and any of admin_level, security_level,\n"
         "                     auth_type, entrance_limit (as 'users --csv' writes; ',' or ';' separated);\n"
         "                     an empty cell leaves the rule; the whole file is checked before the module is\n"
         "                     asked anything\n",
         {{"admin", true}, {"security", true}, {"auth", true}, {"limit", true}},
         cmd_rules},
        {"blacklist",
         "list | add ID... | delete ID... | delete --all",
         "read or change the module's blacklist",
         "list            the user IDs on the blacklist\n"
         "add ID...       puts the users on it\n"
         "delete ID...    takes them off; with --all empties it\n",
         {{"all", false}},
         cmd_blacklist},
        {"card",
         "read | write ID FILE [FILE2] | format | mode [MODE] | layout | keys primary|secondary|options",
         "read and write smart cards; the reader's mode, card layout and site keys",
         "read                 the card on the reader: its user, rules, templates and access groups\n"
         "  -o DIR             also write its templates as DIR/card-ID-N.dat (readable by the owner only)\n"
         "write ID FILE [FILE2]  writes a card for user ID with one or two templates (.dat files)\n"
         "  --security N       security level 0 to 15 (default 0)\n"
         "  --limit N          entrance limit 0 (none) to 15\n"
         "  --group N          an access group (0 to 254); up to 4 times\n"
         "  --duress1, --duress2   marks a template as a duress finger\n"
         "format               erases the card on the reader; needs --yes (or an answer on a terminal)\n"
         "  --flag N           the format flag passed to the module (default 0)\n"
         "mode [MODE]          shows or sets the operation mode: disable, verify-id or verify-template\n"
         "layout               shows the card layout; any of these options change it:\n"
         "  --template-size N --header-block N --template1-block N --template1-blocks N\n"
         "  --template2-block N --template2-blocks N\n"
         "keys options         shows whether the secondary key is used and auto update is on\n"
         "keys options --use-secondary 0|1 --auto-update 0|1   sets them (needs the primary key)\n"
         "keys primary         replaces the primary key; keys secondary replaces the secondary one\n"
         "Site keys are 12 hexadecimal digits, read from the terminal (without echo), from standard input\n"
         "(one line each), or from files; never from the command line:\n"
         "  --key-file FILE    the current primary key\n"
         "  --new-key-file FILE   the new key\n",
         {{"output", true}, {"security", true}, {"limit", true}, {"group", true}, {"duress1", false},
          {"duress2", false}, {"yes", false}, {"flag", true}, {"template-size", true}, {"header-block", true},
          {"template1-block", true}, {"template1-blocks", true}, {"template2-block", true},
          {"template2-blocks", true}, {"use-secondary", true}, {"auto-update", true}, {"key-file", true},
          {"new-key-file", true}},
         cmd_card},
        {"lock", "", "lock the module", "", {}, cmd_lock},
        {"unlock",
         "",
         "unlock the module with its password",
         "The 16-byte password is read as 32 hexadecimal digits from the terminal (without echo), from\n"
         "standard input, or from a file; never from the command line.\n"
         "  --password-file FILE   read it from FILE\n",
         {{"password-file", true}},
         cmd_unlock},
        {"reset", "", "reset the module", "", {}, cmd_reset},
        {"calibrate", "", "calibrate the sensor (and save the calibration)", "", {}, cmd_calibrate},
    };
    return c;
}

}  // namespace fpmctl
