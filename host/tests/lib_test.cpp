// The host's own start-up rules: which switches a build honours, the private folders its web
// data lives in, what of a launch link stays visible or comes back, and the limits on JSON from
// outside.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/json_limits.hpp"
#include "core/user_home.hpp"
#include "facilities/ble/ble.hpp"
#include "facilities/ble/simulated.hpp"
#include "facilities/updater/updater.hpp"
#include "lib.hpp"
#include "shell/bridge.hpp"
#include "support/files.hpp"
#include "support/mounts.hpp"

using namespace orvanta;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // A null value unsets the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The earlier value is kept in an optional so the destructor can tell a variable that was
        // unset from one that was set to an empty string.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Restores on scope exit: with no saved value the variable is unset again, so a variable that
    // did not exist before does not linger as an empty one.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Holds the caller's pointer, not a copy, so the name passed in must outlive this object;
    // every use here passes a string literal.
    const char* name_;
    std::optional<std::string> old_;
};

// lstat reports a link's own mode rather than its target's; the mask keeps the permission and
// special bits (07777), and 0xffff, which no masked mode can equal, marks a path that could not be
// read.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xffff;
}

// Each row gives what a development build makes of the arguments and the inspector variable; for
// every row a release build must turn on neither switch.
TEST(DevelopmentSwitches, OnlyADevelopmentBuildHonoursThem) {
    struct Case {
        std::vector<std::string> argv;
        bool inspector;
        LaunchOptions development;  // what a development build does with them
    };
    // The fourth row shows a link argument ahead of the flags does not hide them; the last shows
    // that the inspector variable alone turns on automation in a development build.
    const Case cases[] = {
        {{"orvanta"}, false, {false, false}},
        {{"orvanta", "--dev"}, false, {true, false}},
        {{"orvanta", "--automation"}, false, {false, true}},
        {{"orvanta", "orvanta://x", "--dev", "--automation"}, false, {true, true}},
        {{"orvanta"}, true, {false, true}},
    };
    for (const auto& c : cases) {
        // The optional builds a ScopedEnv only for inspector rows and destroys it at the end of
        // each pass, so the variable never carries into the next row.
        std::optional<ScopedEnv> inspector;
        if (c.inspector) inspector.emplace("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:9222");
        const auto dev = launch_options(c.argv, /*development=*/true);
        EXPECT_EQ(std::pair(dev.dev, dev.automation), std::pair(c.development.dev, c.development.automation))
            << ::testing::PrintToString(c.argv) << " inspector=" << c.inspector;
        const auto release = launch_options(c.argv, /*development=*/false);
        EXPECT_FALSE(release.dev || release.automation) << ::testing::PrintToString(c.argv);
    }

    // The updater's endpoint and key variables likewise.
    ScopedEnv endpoint("ORVANTA_UPDATE_ENDPOINT", "http://127.0.0.1:1/{{target}}");
    // Both variables are set for the rest of the test, so each with_environment call below sees
    // them.
    ScopedEnv key("ORVANTA_UPDATE_PUBKEY", "b3RoZXI=");
    const updater::Config built{"https://updates.example/{{target}}", "YnVpbHQ=", "2.1.0"};
    // Without the switches the built endpoint and key are kept, even though both variables are
    // set.
    const auto release = updater::with_environment(built, false);
    EXPECT_EQ(std::pair(release.endpoint_template, release.public_key),
              std::pair(built.endpoint_template, built.public_key));
    // With them the environment's endpoint and key replace the built ones.
    const auto test = updater::with_environment(built, true);
    EXPECT_EQ(std::pair(test.endpoint_template, test.public_key),
              std::pair(std::string("http://127.0.0.1:1/{{target}}"), std::string("b3RoZXI=")));

    // And the Bluetooth adapter: the simulated one only where the switches are honoured.
    ScopedEnv ble("ORVANTA_BLE", "simulated");
    // The same variable yields the simulated backend only when the switches are honoured; a null
    // result also passes the second check, since dynamic_cast of null is null.
    EXPECT_NE(dynamic_cast<ble::SimulatedBackend*>(ble::backend_from_environment(true).get()), nullptr);
    EXPECT_EQ(dynamic_cast<ble::SimulatedBackend*>(ble::backend_from_environment(false).get()), nullptr);
}

TEST(LaunchLink, ItsQueryIsBlankedInTheArgumentsAndARelaunchLeavesItOut) {
    std::string program = "/opt/orvanta/orvanta";
    std::string link = "orvanta://auth?token=secret.jwt&x=1";
    std::string other = "--flag?kept";
    std::string bare = "orvanta://open";
    char* argv[] = {program.data(), link.data(), other.data(), bare.data(), nullptr};
    // Rewrites the arguments in place, which is what makes the change visible to anyone reading
    // the process's command line.
    blank_link_queries(4, argv);
    // What /proc/<pid>/cmdline shows: the bytes of the arguments as they are now.
    EXPECT_STREQ(argv[1], "orvanta://auth");
    EXPECT_EQ(std::string(argv[1], link.size()), std::string("orvanta://auth") + std::string(21, '\0'));
    // A '?' in an argument that is not a link is left alone, as is a link without a query.
    EXPECT_STREQ(argv[2], "--flag?kept");
    EXPECT_STREQ(argv[3], "orvanta://open");

    // A relaunch drops every link argument, with or without a query, and keeps the program and the
    // flags in their order.
    EXPECT_EQ(relaunch_arguments({"/opt/orvanta/orvanta", "orvanta://auth?token=t", "--dev", "orvanta://x"}),
              (std::vector<std::string>{"/opt/orvanta/orvanta", "--dev"}));
}

TEST(UserDirectories, ComeFromXdgThenHomeThenThePasswordDatabaseAndNeverTmp) {
    // The password entry of the effective user gives the home that the fallback rows expect.
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    const fs::path database_home = entry->pw_dir;
    struct Case {
        const char* xdg;
        const char* home;
        fs::path expected;
    };
    // XDG_DATA_HOME counts only when absolute, HOME only when absolute and non-empty; in every
    // other row the password database decides.
    const Case cases[] = {
        {"/x/data", "/home/ada", "/x/data"},
        {nullptr, "/home/ada", "/home/ada/.local/share"},
        {"relative", "/home/ada", "/home/ada/.local/share"},
        {nullptr, nullptr, database_home / ".local/share"},
        {nullptr, "", database_home / ".local/share"},
        {nullptr, "relative/home", database_home / ".local/share"},
    };
    for (const auto& c : cases) {
        // Both variables are restored at the end of each pass, so the rows do not affect each
        // other.
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        const auto dir = user_dir("XDG_DATA_HOME", ".local/share");
        ASSERT_TRUE(dir) << dir.error();
        EXPECT_EQ(*dir, c.expected) << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
        // home_directory follows the same rule on its own: an absolute HOME, otherwise the
        // password database.
        EXPECT_EQ(home_directory(), c.home && *c.home == '/' ? fs::path(c.home) : database_home);
    }
}

TEST(PrivateDirectory, InAReadOnlyHomeTheErrorNamesTheRealCause) {
    orvanta::testing::TempDir temp("orvanta-lib");
    const fs::path home = temp.path() / "home";
    fs::create_directory(home);
    std::expected<void, std::string> made;
    // The first lambda makes home read-only by binding it onto itself, and the second runs while
    // that mount holds; set_up comes back empty when the mount was made.
    const auto set_up = orvanta::testing::with_private_mounts(
        [&] { return orvanta::testing::bind_in_place(home, /*read_only=*/true); },
        [&] { made = make_private_directory(home / ".local/share/com.tessmark.orvanta/webdata"); });
    ASSERT_EQ(set_up, "");
    ASSERT_FALSE(made);
    // The message names the directory that could not be made, not the final webdata path, along
    // with the read-only cause.
    EXPECT_EQ(made.error(),
              "cannot create " + (home / ".local/share/com.tessmark.orvanta").string() + ": " + std::strerror(EROFS));
}

TEST(JsonLimits, NestingAndSizeAreMeasuredBeforeParsing) {
    // Builds `levels` openers then as many closers, so nested(2) is "[[]]".
    const auto nested = [](std::size_t levels, char open = '[', char close = ']') {
        return std::string(levels, open) + std::string(levels, close);
    };
    struct Case {
        std::string name;
        std::string text;
        std::size_t max_bytes;
        std::string error;  // "" when within the limits
    };
    // Depth 64 passes and 65 fails for arrays and objects alike; brackets inside a string, even
    // after an escaped quote, are not counted; four stray closers before 64 levels still pass;
    // 1024 bytes pass against a 1024 limit while 1025 fail, with the error giving both numbers.
    const Case cases[] = {
        {"64 levels", nested(64), 1 << 20, ""},
        {"65 levels", nested(65), 1 << 20, "nested deeper than 64 levels"},
        {"10,000 levels", nested(10'000), 1 << 20, "nested deeper than 64 levels"},
        {"objects count too", nested(65, '{', '}'), 1 << 20, "nested deeper than 64 levels"},
        {"brackets inside a string do not", "[\"" + nested(100) + "\\\"[[[\"]", 1 << 20, ""},
        {"closing brackets never go below zero", "]]]]" + nested(64), 1 << 20, ""},
        {"over the size", std::string(1025, ' '), 1024, "longer than 1024 bytes (1025)"},
        {"at the size", std::string(1024, ' '), 1024, ""},
    };
    for (const auto& c : cases) {
        // The limits are given as depth first, then bytes.
        const auto checked = check_json_limits(c.text, {64, c.max_bytes});
        // Success is mapped to "" so that one comparison checks both outcomes.
        EXPECT_EQ(checked ? "" : checked.error(), c.error) << c.name;
    }
}

TEST(BridgeMessage, OneOverALimitIsRefusedBeforeItIsRead) {
    const std::string deep = std::string(10'000, '[') + std::string(10'000, ']');
    // The second message is the 1048576-byte name plus 31 bytes before it and 3 after, 1048610 in
    // all; the third is not even valid JSON, yet it is refused for depth, so the limits are
    // checked before parsing.
    const struct {
        std::string json;
        std::string error;
    } cases[] = {
        {R"({"cmd":"greet","args":{"name":)" + deep + "}}",
         "command message over a limit: nested deeper than 64 levels"},
        {R"({"cmd":"greet","args":{"name":")" + std::string(shell::bridge_limits.max_bytes, 'a') + "\"}}",
         "command message over a limit: longer than 1048576 bytes (1048610)"},
        {"[" + deep, "command message over a limit: nested deeper than 64 levels"},
    };
    for (const auto& c : cases) {
        const auto message = shell::parse_bridge_message(c.json);
        ASSERT_FALSE(message);
        EXPECT_EQ(message.error(), c.error);
    }
    // Three levels inside args, under two objects, stay well within 64, so the message parses and
    // its command is read.
    const auto fine = shell::parse_bridge_message(R"({"cmd":"greet","args":{"name":[[["x"]]]},"token":"t"})");
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->cmd, "greet");
}

TEST(PrivateDirectory, IsCreatedOrTightenedTo0700AndNeverFollowsALink) {
    orvanta::testing::TempDir temp("orvanta-lib");
    const fs::path fresh = temp.path() / "share" / "com.tessmark.orvanta" / "webdata";
    // Missing parents (share and com.tessmark.orvanta) are created along the way.
    ASSERT_TRUE(make_private_directory(fresh));
    EXPECT_EQ(mode_of(fresh), 0700u);

    // Left open by an earlier run: closed now, its contents kept.
    const fs::path old = temp.path() / "cache";
    // An existing directory at 0755 is tightened in place rather than recreated, so the file
    // inside survives.
    fs::create_directory(old);
    fs::permissions(old, fs::perms(0755));
    orvanta::testing::write_file(old / "kept", "x");
    ASSERT_TRUE(make_private_directory(old));
    EXPECT_EQ(mode_of(old), 0700u);
    EXPECT_EQ(orvanta::testing::read_file(old / "kept"), "x");

    // A link (to somewhere open) is not taken for the directory, nor is a file.
    fs::create_directory_symlink(temp.path() / "share", temp.path() / "link");
    // The link's target is opened to 0755 so that a chmod reaching through the link would show.
    fs::permissions(temp.path() / "share", fs::perms(0755));
    EXPECT_FALSE(make_private_directory(temp.path() / "link"));
    // The target keeps 0755, so the refused link was not followed.
    EXPECT_EQ(mode_of(temp.path() / "share"), 0755u);
    orvanta::testing::write_file(temp.path() / "file", "");
    // A regular file at the path is refused as well, not replaced.
    EXPECT_FALSE(make_private_directory(temp.path() / "file"));
}

}  // namespace
