// SPDX-License-Identifier: Apache-2.0
// fpmctl enroll, identify and verify: a finger on the sensor, template files or a bitmap, through the
// windows' own jobs.
#include <cstdlib>
#include <optional>

#include "fpm/fpm.h"
#include "jobs/enroll.h"
#include "jobs/matching.h"
#include "jobs/templates.h"
#include "texts/enroll_choices.hpp"
#include "tools/commands.hpp"

namespace fpmctl {
namespace {

enum class Templates {
    kOne,         // one file
    kByFirmware,  // one file, or up to 10 where the firmware has the multi-template commands
    kSlots,       // up to 10 files
};

// Template files given with --template or --host, as the windows take them: each exactly the module's
// template size (a file of another size is refused with the windows' text before anything but the
// parameter reads is sent), one file where the firmware has the single-template command only.
int load_templates(Context& ctx, const std::vector<std::string>& files, Templates how, fpmjobs::HostTemplates& t,
                   int& exit_code) {
    exit_code = kExitOk;
    if (files.size() > FPM_MAX_TEMPLATES_PER_USER) throw UsageError("at most 10 template files");
    bool single = how == Templates::kOne;
    int rc = how == Templates::kByFirmware ? fpmjobs::singleTemplateFirmware(single) : FPM_OK;
    if (rc != FPM_OK) return exit_code = ctx.fail(rc), rc;
    if (single && files.size() > 1) throw UsageError("this module takes one template file at a time");
    fpmjobs::TemplateFileProblem problem;
    rc = fpmjobs::loadHostTemplates(files, how == Templates::kByFirmware, t, &problem);
    if (rc == FPM_ERR_FILE_FORMAT) exit_code = ctx.fail_text(fpmjobs::templateFileText(rc, problem));
    else if (rc == FPM_ERR_FILE) exit_code = ctx.fail(rc, problem.file);
    else if (rc != FPM_OK) exit_code = ctx.fail(rc);
    return rc;
}

int load_image(Context& ctx, const std::string& path, LoadedImage& img, int& exit_code) {
    img.buffer.reset(static_cast<uint8_t*>(std::calloc(1, FPM_MAX_IMAGE_RECORD)));
    if (!img.buffer) return exit_code = ctx.fail(FPM_ERR_MEMORY), FPM_ERR_MEMORY;
    int rc = FPM_LoadImage(path.c_str(), img.record());
    if (rc != FPM_OK) return exit_code = ctx.fail(rc, path), rc;
    exit_code = kExitOk;
    return FPM_OK;
}

// The fingerprint of an identification or verification: a template file (--template), a bitmap
// (--image), or else a finger on the sensor.
struct Source {
    fpmjobs::HostTemplates templates;
    LoadedImage image;
    fpmjobs::Fingerprint fingerprint;
};

// Reads the file the options name. Returns FPM_OK, or the error with exit_code after the message.
int load_source(Context& ctx, const Args& a, Source& s, int& exit_code) {
    exit_code = kExitOk;
    if (a.has("template")) {
        s.fingerprint = {fpmjobs::Fingerprint::Template, &s.templates.set, nullptr};
        return load_templates(ctx, a.values("template"), Templates::kOne, s.templates, exit_code);
    }
    if (a.has("image")) {
        s.fingerprint = {fpmjobs::Fingerprint::Image, nullptr, nullptr};
        const int rc = load_image(ctx, a.value("image"), s.image, exit_code);
        s.fingerprint.image = s.image.record();
        return rc;
    }
    s.fingerprint = {};
    return FPM_OK;
}

// A match job; a finger on the sensor gets the prompt, the module's reports (through `install`, the
// library's setter of the command's callback) and Ctrl+C. interrupted: Ctrl+C cancelled it.
template <class Job>
fpmjobs::MatchOutcome run_match(Context& ctx, const fpmjobs::Fingerprint& f,
                                FPM_ResultCallback (*install)(FPM_ResultCallback), bool& interrupted, Job job) {
    interrupted = false;
    if (f.kind != fpmjobs::Fingerprint::Scan) return job();
    install(report_scan);
    fpmjobs::MatchOutcome out;
    out.rc = wait_for_finger(ctx, 58000, interrupted, [&] {
        out = job();
        return out.rc;
    });
    install(nullptr);
    return out;
}

int report_enroll(int result, int, int) { return report_scan(result); }

uint8_t enroll_option(const Args& a, bool auto_id) {
    if (!a.has("option")) return auto_id ? FPM_ENROLL_OPTION_AUTO_ID : FPM_ENROLL_OPTION_NONE;
    // The names are the Advanced Enroll page's option texts (one table for both tools).
    const std::string v = a.value("option");
    if (const std::optional<uint8_t> option = orv::enroll_option_named(v)) return *option;
    throw UsageError("unknown enrol option '" + v + "' (" + orv::enroll_option_names() + ")");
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
    int code = kExitOk;
    bool with_score = false;
    fpmjobs::EnrollOutcome out;
    if (a.has("template")) {
        fpmjobs::HostTemplates t;
        if (load_templates(ctx, a.values("template"), Templates::kByFirmware, t, code) != FPM_OK) return code;
        out = fpmjobs::enrollByTemplates(id, option, t);
    } else if (a.has("image")) {
        LoadedImage img;
        if (load_image(ctx, a.value("image"), img, code) != FPM_OK) return code;
        out = fpmjobs::enrollByImage(id, option, *img.record());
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
        out = fpmjobs::enrollByScan({id, option, a.has("admin")}, prompt, {});
        FPM_SetEnrollCallback(nullptr);
        if (wait && wait->cancelled_by_operator() && out.rc == FPM_ERR_CANCELED)
            return ctx.fail(out.rc), kExitInterrupted;
        with_score = !a.has("admin");
    }
    if (out.rc != FPM_OK) return ctx.fail(out.rc);
    Json j{{"user_id", out.userID}};
    j["quality"] = with_score ? Json(out.quality) : Json(nullptr);
    ctx.result(j, with_score ? format("Enroll succeed: %lld  Score: %lld", out.userID, out.quality)
                             : format("Enroll succeed: %lld", out.userID));
    return kExitOk;
}

int cmd_identify(Context& ctx, const Args& a) {
    need_args(a, 0, 0, "");
    only_one_source(a);
    NEED_LINK(ctx);
    Source source;
    int code = kExitOk;
    if (load_source(ctx, a, source, code) != FPM_OK) return code;
    bool interrupted = false;
    const fpmjobs::MatchOutcome out = run_match(ctx, source.fingerprint, FPM_SetIdentifyCallback, interrupted,
                                                [&] { return fpmjobs::identify(source.fingerprint); });
    if (interrupted) return ctx.fail(out.rc), kExitInterrupted;
    if (out.rc != FPM_OK) return ctx.fail(out.rc);
    ctx.result(Json{{"user_id", out.userID}, {"sub_id", out.subID}},
               format("Identification succeed: %lld(%lld)", out.userID, out.subID));
    return kExitOk;
}

int cmd_verify(Context& ctx, const Args& a) {
    only_one_source(a);
    bool interrupted = false;
    int code = kExitOk;
    if (a.has("host")) {
        // Against template files only; the module's store is not used.
        need_args(a, 0, 0, "");
        if (a.has("template") || a.has("image")) throw UsageError("--host takes the template files itself");
        NEED_LINK(ctx);
        fpmjobs::HostTemplates t;
        if (load_templates(ctx, a.values("host"), Templates::kSlots, t, code) != FPM_OK) return code;
        const fpmjobs::MatchOutcome out = run_match(ctx, {}, FPM_SetVerifyCallback, interrupted, [&] {
            return fpmjobs::MatchOutcome{fpmjobs::verifyHostTemplates(t.set), 0, 0};
        });
        if (interrupted) return ctx.fail(out.rc), kExitInterrupted;
        if (out.rc != FPM_OK) return ctx.fail(out.rc);
        ctx.result(Json{{"verified", true}}, "Verification succeed");
        return kExitOk;
    }
    need_args(a, 1, 1, "user ID");
    const uint32_t id = user_id_arg(a.positional()[0]);
    NEED_LINK(ctx);
    Source source;
    if (load_source(ctx, a, source, code) != FPM_OK) return code;
    const fpmjobs::MatchOutcome out = run_match(ctx, source.fingerprint, FPM_SetVerifyCallback, interrupted,
                                                [&] { return fpmjobs::verify(id, source.fingerprint); });
    if (interrupted) return ctx.fail(out.rc), kExitInterrupted;
    if (out.rc != FPM_OK) return ctx.fail(out.rc);
    ctx.result(Json{{"user_id", id}, {"sub_id", out.subID}}, format("Verification succeed: %lld", out.subID));
    return kExitOk;
}

}  // namespace fpmctl
