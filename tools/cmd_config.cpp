// SPDX-License-Identifier: Apache-2.0
// fpmctl config: .cfg configuration files saved from the module, loaded into it, or shown.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "fpm/fpm.h"
#include "jobs/configuration.h"
#include "jobs/module_settings.h"
#include "tools/commands.hpp"

namespace fpmctl {
namespace {

// One row ties a --blocks name to its FPM_CFG_* value. The table is read both ways: block_kinds
// goes from name to type, block_name from type to name. A new kind also needs a line in
// kinds_where and a place in the message block_kinds throws, which lists the names by hand.
struct BlockKind {
    const char* name;
    int type;
};
constexpr BlockKind kBlockKinds[] = {
    {"parameters", FPM_CFG_PARAMETERS}, {"gpio", FPM_CFG_GPIO}, {"io", FPM_CFG_IO}, {"wiegand", FPM_CFG_WIEGAND}};

// config_show passes types straight from a file, so a value outside the table must still give
// printable text.
const char* block_name(uint32_t type) {
    for (const auto& k : kBlockKinds)
        if (static_cast<uint32_t>(k.type) == type) return k.name;
    return "unknown";
}

// block_kinds returns this only as the sole element, so callers test types[0] alone. It counts
// only as the whole option value: "gpio,all" is refused as an unknown kind.
constexpr int kAllBlocks = -1;

// The kinds named by --blocks, in the order given; "all" stands for every kind (kAllBlocks).
std::vector<int> block_kinds(const Args& a) {
    std::vector<int> types;
    // Without --blocks only the parameters are saved or loaded.
    std::string list = a.value("blocks", "parameters");
    if (list == "all") return {kAllBlocks};
    std::stringstream in(list);
    std::string item;
    // An empty item between commas, as in "gpio,,io", is refused as unknown, while a trailing
    // comma as in "gpio," adds no item.
    while (std::getline(in, item, ',')) {
        const BlockKind* k = nullptr;
        for (const auto& x : kBlockKinds)
            if (item == x.name) k = &x;
        if (k == nullptr) throw UsageError("unknown block kind '" + item + "' (parameters, gpio, io, wiegand, or all)");
        // Repeats are dropped: "gpio,io,gpio" gives gpio, io.
        if (std::find(types.begin(), types.end(), k->type) == types.end()) types.push_back(k->type);
    }
    // Reached when the option's value is empty. Callers rely on this throw when they read types[0]
    // unchecked.
    if (types.empty()) throw UsageError("--blocks names no block kind");
    return types;
}

// Works on the file alone, without a link. The library checks the header, then the blocks are
// walked here, each length being compared with the bytes left. A broken block ends the command
// before any result is printed.
int config_show(Context& ctx, const std::string& file) {
    ConfigFileHeader h;
    int rc = FPM_ReadConfigurationHeader(file.c_str(), &h);
    if (rc != FPM_OK) return ctx.fail(rc, file);
    // If this second open fails, tellg gives -1 and the first block is reported as cut short.
    std::ifstream f(file, std::ios::binary);
    f.seekg(0, std::ios::end);
    const auto file_size = static_cast<long long>(f.tellg());
    f.seekg(FPM_CFG_HEADER_SIZE);
    Json blocks = Json::array();
    std::ostringstream t;
    t << "Comment: " << h.comment << "\n";
    // Offset of the next unread byte; it must advance with every read, as both length checks
    // subtract it from the file size.
    long long at = FPM_CFG_HEADER_SIZE;
    for (uint32_t b = 0; b < h.blockCount; ++b) {
        ConfigBlockHeader bh;
        if (file_size - at < static_cast<long long>(sizeof bh) || !f.read(reinterpret_cast<char*>(&bh), sizeof bh))
            return ctx.fail(FPM_ERR_FILE, file + ": block " + std::to_string(b + 1) + " is cut short");
        at += static_cast<long long>(sizeof bh);
        // Checked before the buffer is allocated, so a damaged length cannot ask for more memory
        // than the file has bytes left.
        if (bh.length > file_size - at)
            return ctx.fail(FPM_ERR_FILE, file + ": block " + std::to_string(b + 1) + " is longer than the file");
        std::vector<uint8_t> data(bh.length);
        f.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
        at += bh.length;
        // The checksum is the plain sum of the data bytes, modulo 2^32: 01 02 FF gives 258. A
        // mismatch is only reported; the block is still shown.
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
            // The stored count is capped by the entries that fit: 20 bytes of data hold (20 - 4) /
            // 8 = 2, even if the count says 50. The stride of 8 must stay equal to
            // sizeof(ConfigParameterEntry).
            n = std::min<uint32_t>(n, static_cast<uint32_t>((data.size() - 4) / 8));
            Json params = Json::array();
            for (uint32_t k = 0; k < n; ++k) {
                ConfigParameterEntry e;
                std::memcpy(&e, data.data() + 4 + 8 * k, sizeof e);
                const Parameter* p = find_parameter(std::to_string(e.id));
                // An ID missing from the parameter table is still listed, under the name "?".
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

// The kinds of block (FPM_CFG_*) for which `chosen` holds.
template <class Chosen>
fpmjobs::ConfigurationKinds kinds_where(Chosen chosen) {
    fpmjobs::ConfigurationKinds k;
    k.parameters = chosen(FPM_CFG_PARAMETERS);
    k.gpio = chosen(FPM_CFG_GPIO);
    k.io = chosen(FPM_CFG_IO);
    k.wiegand = chosen(FPM_CFG_WIEGAND);
    return k;
}

int config_show_file(Context& ctx, const Args& a) {
    // The subcommand's own word is the first positional argument, hence two are required and the
    // file is at index 1.
    need_args(a, 2, 2, "file");
    return config_show(ctx, a.positional()[1]);
}

int config_load(Context& ctx, const Args& a) {
    need_args(a, 2, 2, "file");
    const std::string& file = a.positional()[1];
    // Parsed before the link is opened, so a wrong --blocks ends the command without contacting
    // the module.
    const std::vector<int> types = block_kinds(a);
    NEED_LINK(ctx);
    // "all": every kind; the file's blocks of the kinds chosen go in, in file order.
    const auto chosen = [&](int kind) {
        return types[0] == kAllBlocks || std::find(types.begin(), types.end(), kind) != types.end();
    };
    const fpmjobs::ConfigurationKinds kinds = kinds_where(chosen);
    // The file's blocks go in whole: a signal during the load is taken once it is done, before the save.
    Steps steps;
    int rc = fpmjobs::loadConfigurationFile(file, kinds);
    // The file is named only when the file is at fault; other errors come without it.
    if (rc != FPM_OK) return ctx.fail(rc, rc == FPM_ERR_FILE || rc == FPM_ERR_FILE_FORMAT ? file : "");
    if (steps.stop_requested()) {
        note_link_change(ctx);
        return stopped(ctx, steps,
                       "the blocks of " + file + " were all applied" +
                           (a.has("save") ? ", not saved (they last until a power cycle)" : ""),
                       nullptr);
    }
    // Without --save the short circuit skips the call and rc stays FPM_OK.
    if (a.has("save") && (rc = fpmjobs::saveSettings()) != FPM_OK) return ctx.fail(rc);
    note_link_change(ctx);
    ctx.result(Json{{"file", file}, {"saved", a.has("save")}}, text_of(58030));
    return kExitOk;
}

// All blocks are collected in memory before the file is written, so a failed read from the module
// ends the command ahead of the write.
int config_save(Context& ctx, const Args& a) {
    need_args(a, 2, 2, "file");
    const std::string& file = a.positional()[1];
    const std::vector<int> types = block_kinds(a);
    NEED_LINK(ctx);
    // Save, in the order parameters, GPIO, I/O, Wiegand.
    const fpmjobs::ModuleIdentity module = fpmjobs::readModuleIdentity();
    if (module.rc != FPM_OK) return ctx.fail(module.rc);
    const int type = module.type;
    int rc;
    auto wanted = [&](int kind) {
        // Kinds named explicitly are requested as given, whatever the module type.
        if (types[0] != kAllBlocks) return std::find(types.begin(), types.end(), kind) != types.end();
        // Every kind the module has: GPIOs, or the I/O terminal and the Wiegand port.
        const bool gpio_module = type == 0 || type == 4 || type == 5 || type == 6 || type == 7;
        // Type 4 gets parameters and GPIO; type 1 gets parameters, I/O and Wiegand, because for
        // those two kinds both sides of the comparison are false.
        return kind == FPM_CFG_PARAMETERS || (kind == FPM_CFG_GPIO) == gpio_module;
    };
    const fpmjobs::ConfigurationKinds kinds = kinds_where(wanted);
    std::vector<fpmjobs::ConfigurationBlock> made_blocks;
    int failed = 0;
    if ((rc = fpmjobs::makeConfigurationBlocks(kinds, made_blocks, &failed)) != FPM_OK)
        return ctx.fail(rc, block_name(static_cast<uint32_t>(failed)));
    // Listed from the blocks actually made, so a kind that was left out does not appear in the
    // result.
    Json made = Json::array();
    for (const auto& blk : made_blocks) made.push_back(block_name(static_cast<uint32_t>(blk.kind)));
    // A module without a Wiegand format: the file holds the other kinds.
    if (kinds.wiegand && (made_blocks.empty() || made_blocks.back().kind != FPM_CFG_WIEGAND))
        ctx.note("The module has no Wiegand format; the file holds the other blocks");
    // For example --blocks wiegand on a module without a format: the note above is printed, then
    // the command fails and no file is written.
    if (made_blocks.empty()) return ctx.fail_text("no block to save");
    std::string comment = a.value("comment");
    // Tests for the option, not for empty text, so an explicitly empty --comment is kept.
    if (!a.has("comment"))
        comment = std::string(FPM_GetModuleString(module.type, module.version, module.sensor)) +
                  (made_blocks.size() == 1 && made_blocks[0].kind == FPM_CFG_PARAMETERS ? ": System Parameters"
                                                                                        : ": System Configuration");
    rc = fpmjobs::writeConfigurationFile(file, comment, made_blocks);
    if (rc != FPM_OK) return ctx.fail(rc, file);
    ctx.result(Json{{"file", file}, {"comment", comment}, {"blocks", made}}, text_of(58029));
    return kExitOk;
}

}  // namespace

int cmd_config(Context& ctx, const Args& a) {
    return run_subcommand(ctx, a, "config", {{"save", config_save}, {"load", config_load}, {"show", config_show_file}});
}

}  // namespace fpmctl
