// The host's own start-up rules: which switches a build honours and the private folders
// its web data lives in.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "facilities/updater/updater.hpp"
#include "lib.hpp"
#include "support/files.hpp"

using namespace orvanta;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xffff;
}

TEST(DevelopmentSwitches, OnlyADevelopmentBuildHonoursThem) {
    struct Case {
        std::vector<std::string> argv;
        bool inspector;
        LaunchOptions development;  // what a development build does with them
    };
    const Case cases[] = {
        {{"orvanta"}, false, {false, false}},
        {{"orvanta", "--dev"}, false, {true, false}},
        {{"orvanta", "--automation"}, false, {false, true}},
        {{"orvanta", "orvanta://x", "--dev", "--automation"}, false, {true, true}},
        {{"orvanta"}, true, {false, true}},
    };
    for (const auto& c : cases) {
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
    ScopedEnv key("ORVANTA_UPDATE_PUBKEY", "b3RoZXI=");
    const updater::Config built{"https://updates.example/{{target}}", "YnVpbHQ=", "2.1.0"};
    const auto release = updater::with_environment(built, false);
    EXPECT_EQ(std::pair(release.endpoint_template, release.public_key),
              std::pair(built.endpoint_template, built.public_key));
    const auto test = updater::with_environment(built, true);
    EXPECT_EQ(std::pair(test.endpoint_template, test.public_key),
              std::pair(std::string("http://127.0.0.1:1/{{target}}"), std::string("b3RoZXI=")));
}

TEST(PrivateDirectory, IsCreatedOrTightenedTo0700AndNeverFollowsALink) {
    orvanta::testing::TempDir temp("orvanta-lib");
    const fs::path fresh = temp.path() / "share" / "com.tessmark.orvanta" / "webdata";
    ASSERT_TRUE(make_private_directory(fresh));
    EXPECT_EQ(mode_of(fresh), 0700u);

    // Left open by an earlier run: closed now, its contents kept.
    const fs::path old = temp.path() / "cache";
    fs::create_directory(old);
    fs::permissions(old, fs::perms(0755));
    orvanta::testing::write_file(old / "kept", "x");
    ASSERT_TRUE(make_private_directory(old));
    EXPECT_EQ(mode_of(old), 0700u);
    EXPECT_EQ(orvanta::testing::read_file(old / "kept"), "x");

    // A link (to somewhere open) is not taken for the directory, nor is a file.
    fs::create_directory_symlink(temp.path() / "share", temp.path() / "link");
    fs::permissions(temp.path() / "share", fs::perms(0755));
    EXPECT_FALSE(make_private_directory(temp.path() / "link"));
    EXPECT_EQ(mode_of(temp.path() / "share"), 0755u);
    orvanta::testing::write_file(temp.path() / "file", "");
    EXPECT_FALSE(make_private_directory(temp.path() / "file"));
}

}  // namespace
