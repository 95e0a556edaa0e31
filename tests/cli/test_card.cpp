// SPDX-License-Identifier: Apache-2.0
// fpmctl card against fpm-sim as a process: a card written and read back, the reader's mode and the card
// layout, and the site keys, which are secrets and never come from the command line.
#include <sys/stat.h>

#include <fstream>

#include "cli/fpmctl_run.hpp"
#include "fpm/fpm.h"

using namespace clitest;
using Strings = std::vector<std::string>;

namespace {

std::string read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void write_secret(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
}

}  // namespace

TEST(Card, WrittenCardReadsBackWithItsTemplate) {
    Sim sim({"--users", "2"});
    sim.control("smartcard 0 on");
    const std::string dat = scratch("user1.dat");
    ASSERT_EQ(0, run(sim.tcp() + Strings{"template", "read", "1", dat}).status);
    Result r = run(sim.tcp() + Strings{"card", "write", "1", dat, "--security", "3", "--limit", "2", "--group", "5"});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_TRUE(contains(r.err, "Place a smart card")) << r;

    const std::string dir = scratch("card");
    std::filesystem::create_directories(dir);
    r = run(sim.tcp() + Strings{"--json", "card", "read", "-o", dir});
    ASSERT_EQ(0, r.status) << r;
    const Json j = r.json();
    EXPECT_EQ(1, j["user_id"]);
    EXPECT_EQ(3, j["security_level"]);
    EXPECT_EQ(2, j["entrance_limit"]);
    EXPECT_EQ(Json::array({5}), j["access_groups"]);
    ASSERT_EQ(1u, j["templates"].size());
    const std::string copy = j["files"][0].get<std::string>();
    EXPECT_EQ(read_all(dat), read_all(copy));
    struct stat st {};
    ASSERT_EQ(0, ::stat(copy.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u) << "a card's templates are for the owner alone";

    // A template file larger than a card holds is refused before anything is sent.
    const std::string big = scratch("big.dat");
    std::ofstream(big, std::ios::binary) << std::string(FPM_MAX_CARD_TEMPLATE_SIZE + 1, 'x');
    r = run(sim.tcp() + Strings{"card", "write", "1", big});
    EXPECT_EQ(2, r.status) << r;
}

TEST(Card, ModeLayoutAndFormat) {
    Sim sim({});
    Result r = run(sim.tcp() + Strings{"--json", "card", "mode", "verify-template"});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ("verify-template", r.json()["mode_name"]);
    EXPECT_EQ(2, run(sim.tcp() + Strings{"card", "mode", "sometimes"}).status);

    r = run(sim.tcp() + Strings{"--json", "card", "layout", "--header-block", "3"});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ(3, r.json()["header_block"]);
    r = run(sim.tcp() + Strings{"--json", "card", "layout"});
    EXPECT_EQ(3, r.json()["header_block"]) << r;
    EXPECT_EQ(false, r.json()["set"]);

    // Formatting erases a card: not without a confirmation.
    sim.control("smartcard 0 on");
    r = run(sim.tcp() + Strings{"card", "format"});
    EXPECT_EQ(1, r.status) << r;
    EXPECT_EQ(0, run(sim.tcp() + Strings{"card", "format", "--yes"}).status);
}

TEST(Card, SiteKeysAreReadAsSecrets) {
    Sim sim({});
    // A key file that others may read is refused before the module is asked anything.
    const std::string open_file = scratch("open.key"), own = scratch("own.key"), fresh = scratch("new.key");
    write_secret(open_file, "000000000000\n", 0644);
    Result r = run(sim.tcp() +
                   Strings{"card", "keys", "primary", "--key-file", open_file, "--new-key-file", open_file});
    EXPECT_EQ(2, r.status) << r;
    EXPECT_TRUE(contains(r.err, "too open")) << r;
    // Keys of the wrong length, from standard input.
    r = run(sim.tcp() + Strings{"card", "keys", "primary"}, "0011\n0011\n");
    EXPECT_EQ(2, r.status) << r;
    EXPECT_TRUE(contains(r.err, "12 hexadecimal digits")) << r;
    // A wrong current key is the module's refusal; the key never shows in what fpmctl prints.
    write_secret(own, "a1b2c3d4e5f6\n", 0600);
    write_secret(fresh, "0f0f0f0f0f0f\n", 0600);
    r = run(sim.tcp() + Strings{"card", "keys", "primary", "--key-file", own, "--new-key-file", fresh});
    EXPECT_EQ(1, r.status) << r;
    EXPECT_FALSE(contains(r.out + r.err, "a1b2c3")) << r;
    r = run(sim.tcp() + Strings{"--json", "card", "keys", "options"});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ(false, r.json()["use_secondary_key"]);
}
