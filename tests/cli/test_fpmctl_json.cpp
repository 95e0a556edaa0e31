// SPDX-License-Identifier: Apache-2.0
// fpmctl's JSON documents as a contract: every document starts with its schema number, levels and
// choices carry their names next to their numbers, the default choice is a field rather than a mark
// in the text, and wrong arguments give a JSON document too when --json is given.
#include "cli/fpmctl_run.hpp"

using namespace clitest;
using Strings = std::vector<std::string>;

namespace {

bool starts_with_schema(const std::string& out) { return out.rfind("{\n  \"schema\": 1,\n", 0) == 0; }

}  // namespace

TEST(FpmctlJson, EveryDocumentStartsWithItsSchema) {
    Sim sim({"--users", "2"});
    for (const Strings& command : {Strings{"users"}, Strings{"info"}, Strings{"param", "get", "Security Level"},
                                   Strings{"param", "list", "Encryption"}, Strings{"delete", "77"}}) {
        const Result r = run(sim.tcp() + Strings{"--json"} + command);
        EXPECT_TRUE(starts_with_schema(r.out)) << command[0] << ": " << r;
        EXPECT_EQ(1, r.json()["schema"]) << r;
    }
}

TEST(FpmctlJson, UserLevelsCarryTheirNames) {
    Sim sim({"--users", "2"});
    const Result r = run(sim.tcp() + Strings{"--json", "users"});
    ASSERT_EQ(0, r.status) << r;
    const Json users = r.json()["users"];
    ASSERT_EQ(2u, users.size()) << r;
    EXPECT_EQ(3, users[0]["admin_level"]);
    EXPECT_EQ("All", users[0]["admin_level_name"]);
    EXPECT_EQ(0, users[1]["admin_level"]);
    EXPECT_EQ("None", users[1]["admin_level_name"]);
    EXPECT_EQ(0, users[0]["security_level"]);
    EXPECT_EQ("Default", users[0]["security_level_name"]);
    EXPECT_EQ(0, users[0]["auth_type"]);
    EXPECT_EQ("Fingerprint", users[0]["auth_type_name"]);
}

TEST(FpmctlJson, DefaultChoiceIsAFieldNotAMarkInTheText) {
    Sim sim({});
    Result r = run(Strings{"--json", "param", "list", "Encryption"});
    ASSERT_EQ(0, r.status) << r;
    const Json choices = r.json()["parameters"][0]["choices"];
    ASSERT_EQ(2u, choices.size()) << r;
    EXPECT_EQ((Json{{"value", 0x30}, {"text", "Off"}, {"default", true}}), choices[0]);
    EXPECT_EQ((Json{{"value", 0x31}, {"text", "On"}, {"default", false}}), choices[1]);

    // A fresh module holds the default: the text reads without the mark and "default" says it.
    r = run(sim.tcp() + Strings{"--json", "param", "get", "Encryption", "Module ID"});
    ASSERT_EQ(0, r.status) << r;
    const Json params = r.json()["parameters"];
    EXPECT_EQ("Off", params[0]["text"]);
    EXPECT_EQ(true, params[0]["default"]);
    EXPECT_EQ(nullptr, params[1]["default"]) << "a plain number has no default choice";
    EXPECT_TRUE(params[1].contains("default")) << "every parameter has the field";

    r = run(sim.tcp() + Strings{"--json", "param", "set", "Encryption", "On"});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ("On", r.json()["parameters"][0]["text"]);
    EXPECT_EQ(false, r.json()["parameters"][0]["default"]);
}

TEST(FpmctlJson, UsageErrorsAreDocumentsWithJsonOnly) {
    const struct {
        Strings args;
        const char* message;
        const char* command;  // nullptr: before any command was known
    } cases[] = {
        {{"--json", "bogus"}, "unknown command 'bogus'", nullptr},
        {{"bogus", "--json"}, "unknown command 'bogus'", nullptr},
        {{"--json"}, "no command given", nullptr},
        {{"--json", "--tcp", "127.0.0.1:1", "param", "get", "No Such Thing"},
         "unknown parameter 'No Such Thing'",
         "param"},
        {{"--json", "enroll", "--bogus-option"}, "--bogus-option", "enroll"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(2, r.status) << r;
        ASSERT_TRUE(starts_with_schema(r.out)) << r;
        const Json e = r.json()["error"];
        EXPECT_EQ(nullptr, e["code"]) << r;
        EXPECT_EQ(true, e["usage"]) << r;
        EXPECT_NE(std::string::npos, e["message"].get<std::string>().find(c.message)) << r;
        if (c.command) EXPECT_EQ(c.command, e["command"]) << r;
        else EXPECT_FALSE(e.contains("command")) << r;
        EXPECT_NE(std::string::npos, r.err.find("Try 'fpmctl")) << "the message stays on standard error";
    }
    // Without --json standard output stays empty, also for "--json" after "--" (an argument).
    for (const Strings& args : {Strings{"bogus"}, Strings{"enroll", "--", "--json"}}) {
        const Result r = run(args);
        EXPECT_EQ(2, r.status) << r;
        EXPECT_EQ("", r.out) << r;
    }
}
