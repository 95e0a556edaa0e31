// SPDX-License-Identifier: Apache-2.0
// fpmctl template and image: a user's templates and the sensor's images into files, through the
// windows' jobs.
#include <cstdlib>

#include "fpm/fpm.h"
#include "jobs/module_actions.h"
#include "jobs/templates.h"
#include "tools/commands.hpp"

namespace fpmctl {
namespace {

// FILE.dat -> FILE-SUB.dat, for a user with several templates.
std::string numbered(const std::string& path, unsigned sub) {
    // An extension counts only when the last dot comes after the last slash. For sub 1, out/t.dat
    // becomes out/t-1.dat, while a.b/x, whose dot belongs to the directory, becomes a.b/x-1.
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has_ext ? path.substr(0, dot) : path) + "-" + std::to_string(sub) + (has_ext ? path.substr(dot) : "");
}

int template_scan(Context& ctx, const Args& a) {
    // The sub-command word is still positional()[0], so "scan FILE" counts as two arguments and
    // the file is at index 1.
    need_args(a, 2, 2, "file");
    NEED_LINK(ctx);
    fpmjobs::ScannedTemplate t;
    bool interrupted = false;
    FPM_SetScanCallback(report_scan);
    // The lambda keeps the whole scan in t and hands only its code to the wait, so the code below
    // reads t.rc instead of the return value here.
    wait_for_finger(ctx, 58000, interrupted, [&] {
        t = fpmjobs::scanTemplate();
        return t.rc;
    });
    // The comma drops the status fail() returns: the message is given, but the command exits as
    // interrupted. This has to come before the plain check of t.rc, which would return the status
    // of an ordinary failure.
    if (interrupted) return ctx.fail(t.rc), kExitInterrupted;
    FPM_SetScanCallback(nullptr);
    if (t.rc != FPM_OK) return ctx.fail(t.rc);
    const std::string& file = a.positional()[1];
    const std::size_t size = t.data.size();
    if (!write_file(file, t.data.data(), size)) return ctx.fail(FPM_ERR_FILE, file);
    ctx.result(
        Json{{"file", file}, {"size", size}, {"quality", t.quality}},
        "Template of " + std::to_string(size) + " bytes (score " + std::to_string(t.quality) + ") saved to " + file);
    return kExitOk;
}

int template_read(Context& ctx, const Args& a) {
    need_args(a, 3, 3, "user ID and file");
    const uint32_t id = user_id_arg(a.positional()[1]);
    const std::string& file = a.positional()[2];
    // The default -1 lies outside the range of typed values, so "no --sub" stays distinct from
    // --sub 0.
    const int one = static_cast<int>(a.number("sub", -1, 0, FPM_MAX_TEMPLATES_PER_USER - 1));  // -1: all
    NEED_LINK(ctx);
    fpmjobs::TemplateSet set;
    int rc;
    {
        // The inner block ends the bar's life before a failure or the result is reported.
        Progress bar("Reading", Progress::kTransfers);
        // Without --sub the third argument is only a filler 0; the flag before it says whether one
        // template is wanted.
        rc = fpmjobs::readTemplates(id, one >= 0, static_cast<uint8_t>(one >= 0 ? one : 0), set);
    }
    if (rc != FPM_OK) return ctx.fail(rc);
    Json files = Json::array();
    std::string text;
    for (uint32_t i = 0; i < set.count; ++i) {
        // With --sub 3 the one template read sits at index 0 but is reported as 3; otherwise the
        // index is the sub ID.
        const unsigned sub = one >= 0 ? static_cast<unsigned>(one) : i;
        // FILE is used as given for a single template, and numbered only when there are several.
        const std::string name = set.count == 1 ? file : numbered(file, i);
        // The templates lie back to back, so with a size of 384 the third (i = 2) starts at byte
        // 768. A failed write ends the command at once, and the files of earlier turns stay.
        if (!write_file(name, set.data.data() + static_cast<std::size_t>(i) * set.size, set.size))
            return ctx.fail(FPM_ERR_FILE, name);
        files.push_back({{"sub_id", sub}, {"file", name}});
        text += "Template " + std::to_string(sub) + " of ID " + std::to_string(id) + " saved to " + name + "\n";
    }
    ctx.result(Json{{"user_id", id}, {"size", set.size}, {"files", files}}, text);
    return kExitOk;
}

}  // namespace

int cmd_template(Context& ctx, const Args& a) {
    return run_subcommand(ctx, a, "template", {{"read", template_read}, {"scan", template_scan}});
}

int cmd_image(Context& ctx, const Args& a) {
    // The reference is to the argument held in a, not to the temporary list of names, so it
    // outlives this call. Any other word has been refused here, which lets the else branch below
    // mean "read".
    const std::string& sub = subcommand(a, {"scan", "read"}, "image");
    need_args(a, 2, 2, "file");
    const std::string& file = a.positional()[1];
    NEED_LINK(ctx);
    LoadedImage img;
    // The buffer has the largest record size because the image's dimensions are known only after
    // the job has filled it.
    img.buffer.reset(static_cast<uint8_t*>(std::calloc(1, FPM_MAX_IMAGE_RECORD)));
    if (!img.buffer) return ctx.fail(FPM_ERR_MEMORY);
    int rc;
    bool interrupted = false;
    {
        Progress bar(sub == "scan" ? "Scanning" : "Reading", Progress::kTransfers);
        // Only a scan waits for a finger, so interrupted stays false for "read".
        if (sub == "scan")
            rc = wait_for_finger(ctx, 58000, interrupted, [&] { return fpmjobs::scanImage(img.record()); });
        else rc = fpmjobs::readImage(img.record());
    }
    if (interrupted) return ctx.fail(rc), kExitInterrupted;
    if (rc != FPM_OK) return ctx.fail(rc);
    // rc takes the code of the save, so the message tells of the file and not of the scan that
    // succeeded.
    if ((rc = FPM_SaveImage(file.c_str(), img.record())) != FPM_OK) return ctx.fail(rc, file);
    const ImageRecord& r = *img.record();
    // Any format other than the two named is shown as 4-bit grey.
    const char* fmt = r.format == FPM_IMAGE_FORMAT_GREY     ? "grey"
                      : r.format == FPM_IMAGE_FORMAT_BINARY ? "binary"
                                                            : "4-bit grey";
    ctx.result(Json{{"file", file}, {"width", r.width}, {"height", r.height}, {"format", fmt}},
               format("%lld x %lld ", r.width, r.height) + fmt + " image saved to " + file);
    return kExitOk;
}

}  // namespace fpmctl
