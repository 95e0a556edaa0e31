// SPDX-License-Identifier: Apache-2.0
// fpmctl search and info: finding a module and what it is.
#include <dirent.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "fpm/fpm.h"
#include "tools/commands.hpp"

namespace fpmctl {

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

}  // namespace fpmctl
