// SPDX-License-Identifier: Apache-2.0
// fpmctl comm-test, upgrade, lock, unlock, reset and calibrate: the link and the module itself.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "fpm/fpm.h"
#include "jobs/comm_test.h"
#include "jobs/module_actions.h"
#include "tools/commands.hpp"

namespace fpmctl {
namespace {

// A command without arguments that makes one call.
int one_call(Context& ctx, const Args& a, int (*call)(), const Json& done, const std::string& text) {
    need_args(a, 0, 0, "");
    NEED_LINK(ctx);
    const int rc = call();
    if (rc != FPM_OK) return ctx.fail(rc);
    ctx.result(done, text);
    return kExitOk;
}

}  // namespace

int cmd_comm_test(Context& ctx, const Args& a) {
    need_args(a, 0, 0, "");
    const int size = static_cast<int>(a.number("size", 0, 0, fpmjobs::kMaxEchoData));
    const int tries = static_cast<int>(a.number("tries", 1, 1, 1000000));
    NEED_LINK(ctx);
    Json lines = Json::array();
    auto add = [&](const std::string& line) {
        lines.push_back(line);
        if (!ctx.json) std::cout << line << std::endl;
    };
    const int reader = FPM_GetModuleID();
    char b[96];
    std::snprintf(b, sizeof b, ">>> Test Started: Reader %u  %d bytes", static_cast<unsigned>(reader), size);
    add(b);
    add("");
    // The Comm Test window's procedure on the link this run opened; a time-out given with --timeout
    // stands for the test's own.
    const fpmjobs::CommTestLink link = fpmjobs::beginCommTest(false, fpmjobs::LinkSettings{});
    if (ctx.link.timeout >= 0) FPM_SetGenericCommandTimeout(ctx.link.timeout);
    StopLoop loop;
    const fpmjobs::CommTestCount count = fpmjobs::runCommTest(
        link, tries, size, static_cast<std::uint16_t>(reader),
        [&](int t, const fpmjobs::EchoOutcome& o) {
            if (o.rc != FPM_OK) {
                const char* what = o.rc == FPM_ERR_PACKET                    ? "Checksum Error"
                                   : o.rc == FPM_ERR_SERIAL_READ_INCOMPLETE  ? "Read Timeout"
                                   : o.rc == FPM_ERR_SERIAL_READ             ? "Cannot Read"
                                   : o.rc == FPM_ERR_SERIAL_WRITE_INCOMPLETE ? "Write Timeout"
                                   : o.rc == FPM_ERR_SERIAL_WRITE            ? "Cannot Write"
                                                                             : nullptr;
                std::snprintf(b, sizeof b, "  %d) Error: %s", t, what ? what : rc_text(o.rc).c_str());
            } else if (o.flag == FPM_RESULT_SUCCESS) {
                std::snprintf(b, sizeof b, "  %d) Response: OK", t);
            } else if (o.flag == FPM_RESULT_TRY_AGAIN) {
                std::snprintf(b, sizeof b, "  %d) Response: Missing Data(%d/%d bytes)", t, static_cast<int>(o.size),
                              static_cast<int>(o.param));
            } else if (o.flag == FPM_RESULT_DATA_ERROR) {
                std::snprintf(b, sizeof b, "  %d) Response: Checksum Error", t);
            } else {
                std::snprintf(b, sizeof b, "  %d) Response: %s", t, rc_text(FPM_GetErrorCode(o.flag)).c_str());
            }
            add(b);
        },
        [&loop] { return loop.stop_requested(); });
    fpmjobs::endCommTest(link);
    add("");
    std::snprintf(b, sizeof b, ">>> Test Finished: %d tries %d errors", count.tries, count.errors);
    add(b);
    if (ctx.json)
        ctx.result(
            Json{
                {"reader", reader}, {"size", size}, {"tries", count.tries}, {"errors", count.errors}, {"lines", lines}},
            "");
    return count.errors == 0 ? kExitOk : kExitFailed;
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
    return one_call(ctx, a, fpmjobs::resetModule, Json{{"reset", true}}, text_of(58039));
}

int cmd_calibrate(Context& ctx, const Args& a) {
    // Calibration and save go together: a signal between them is taken once both are done.
    Steps steps;
    const int code = one_call(ctx, a, fpmjobs::calibrateSensor, Json{{"calibrated", true}}, text_of(58033));
    return steps.stop_requested() ? steps.exit_status() : code;
}

}  // namespace fpmctl
