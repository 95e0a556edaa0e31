// SPDX-License-Identifier: Apache-2.0
// fpmctl enroll, identify and verify: a finger on the sensor, template files or a bitmap.
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "fpm/fpm.h"
#include "jobs/enroll.h"
#include "tools/commands.hpp"

namespace fpmctl {
namespace {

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

int load_image(Context& ctx, const std::string& path, LoadedImage& img, int& exit_code) {
    img.buffer.reset(static_cast<uint8_t*>(std::calloc(1, FPM_MAX_IMAGE_RECORD)));
    if (!img.buffer) return exit_code = ctx.fail(FPM_ERR_MEMORY), FPM_ERR_MEMORY;
    int rc = FPM_LoadImage(path.c_str(), img.record());
    if (rc != FPM_OK) return exit_code = ctx.fail(rc, path), rc;
    exit_code = kExitOk;
    return FPM_OK;
}

int report_enroll(int result, int, int) { return report_scan(result); }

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

}  // namespace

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
        // The windows' enrolment: the enrol mode decides whether a second finger command follows. Each
        // finger wait gets its prompt and its Ctrl+C; a cancel that came too late for the wait before is
        // read off the line before the next command.
        std::optional<FingerWait> wait;
        const auto prompt = [&](fpmjobs::EnrollPrompt what) {
            if (wait) wait->cancelled_by_operator();
            wait.reset();
            wait.emplace(ctx, what == fpmjobs::EnrollPrompt::AdministratorFinger ? 58023 : 58000);
        };
        FPM_SetEnrollCallback(report_enroll);
        const fpmjobs::EnrollOutcome out = fpmjobs::enrollByScan({id, option, a.has("admin")}, prompt, {});
        FPM_SetEnrollCallback(nullptr);
        rc = out.rc;
        enrolled = out.userID;
        quality = out.quality;
        if (wait && wait->cancelled_by_operator() && rc == FPM_ERR_CANCELED) return ctx.fail(rc), kExitInterrupted;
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

}  // namespace fpmctl
