// SPDX-License-Identifier: Apache-2.0
// fpmctl template and image: a user's templates and the sensor's images into files.
#include <cstdlib>

#include "fpm/fpm.h"
#include "tools/commands.hpp"

namespace fpmctl {
namespace {

// FILE.dat -> FILE-SUB.dat, for a user with several templates.
std::string numbered(const std::string& path, unsigned sub) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has_ext ? path.substr(0, dot) : path) + "-" + std::to_string(sub) + (has_ext ? path.substr(dot) : "");
}

}  // namespace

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

}  // namespace fpmctl
