// The web engine's options: set in the host's environment for the web processes, never over a
// value the user gave, and withheld from the programs the opener starts for the user.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "facilities/opener/opener.hpp"
#include "shell/shell.hpp"
#include "support/files.hpp"

using namespace orvanta;
namespace fs = std::filesystem;

namespace {

using orvanta::testing::read_file;
using orvanta::testing::write_file;

std::string env_or_empty(const char* name) {
    const char* value = g_getenv(name);
    return value ? value : "";
}

// One process: GIO reads the user directories once, so they are set before anything asks.
TEST(EngineEnvironment, SetForTheWebProcessesKeptFromLaunchedPrograms) {
    orvanta::testing::TempDir home("orvanta-engine-env");
    g_setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), TRUE);
    g_setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home.path() / "no-bus").string()).c_str(), TRUE);

    // The user chose the compiler tiers; the heap sizing is left to the host.
    g_unsetenv("JSC_forceRAMSize");
    g_setenv("JSC_useFTLJIT", "1", TRUE);
    const auto added = shell::tune_engine_environment();
    EXPECT_EQ(added, std::vector<std::string>{"JSC_forceRAMSize"});
    EXPECT_EQ(env_or_empty("JSC_forceRAMSize"), "268435456");
    EXPECT_EQ(env_or_empty("JSC_useFTLJIT"), "1");
    // Run again (a relaunch keeps the environment), nothing more is added or changed.
    EXPECT_TRUE(shell::tune_engine_environment().empty());
    EXPECT_EQ(env_or_empty("JSC_forceRAMSize"), "268435456");

    // The default handler of a scheme of our own records the environment it was started with.
    const fs::path received = home.path() / "environment";
    const fs::path program = home.path() / "record-environment";
    write_file(program, "#!/bin/sh\nenv > '" + received.string() + ".part' && mv '" + received.string() + ".part' '" +
                            received.string() + "'\n");
    fs::permissions(program, fs::perms::owner_all);
    write_file(home.path() / "data/applications/orvanta-env-test.desktop",
               "[Desktop Entry]\nType=Application\nName=Environment recorder\nExec=" + program.string() +
                   " %u\nMimeType=x-scheme-handler/x-orvanta-env-test;\nNoDisplay=true\n");
    write_file(home.path() / "config/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/x-orvanta-env-test=orvanta-env-test.desktop\n");

    const auto launched = opener::default_launcher(added)("x-orvanta-env-test://open");
    ASSERT_TRUE(launched) << launched.error();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(received) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string environment = "\n" + read_file(received);
    EXPECT_EQ(environment.find("\nJSC_forceRAMSize="), std::string::npos);
    EXPECT_NE(environment.find("\nJSC_useFTLJIT=1\n"), std::string::npos);
    EXPECT_NE(environment.find("\nXDG_DATA_HOME=" + (home.path() / "data").string() + "\n"), std::string::npos);

    g_unsetenv("JSC_forceRAMSize");
    g_unsetenv("JSC_useFTLJIT");
}

}  // namespace
