// Deep links: the Windows registry values, the freedesktop registration (checked with
// the desktop's own tools and launched through GIO), and the launch-link rule.

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "core/command.hpp"
#include "core/facility.hpp"
#include "facilities/deep_link/deep_link.hpp"
#include "facilities/deep_link/registry.hpp"
#include "facilities/deep_link/xdg.hpp"
#include "support/files.hpp"

using namespace orvanta;
using namespace orvanta::deep_link;
namespace fs = std::filesystem;

namespace {

using orvanta::testing::read_file;
using orvanta::testing::write_file;

// Fixes the name prefix of every scratch directory these tests create.
class TempDir : public orvanta::testing::TempDir {
public:
    TempDir() : orvanta::testing::TempDir("orvanta-deep-link") {}
};

// The expected values below show the first value in the protocol description and the handler file
// name, and the scheme in the registry keys and the MIME type.
const Config config{"com.tessmark.orvanta", "Orvanta", "orvanta"};
// The desktop entry file that registration writes under data_home/applications and names as the
// default in mimeapps.list.
const std::string handler_id = "com.tessmark.orvanta-url-handler.desktop";

// status stays -1 when the tool could not be started or did not exit normally; out holds only its
// standard output.
struct Output {
    int status = -1;
    std::string out;
};

// Runs one of the desktop's tools with the given user directories, never a session bus.
Output run_tool(std::vector<std::string> argv, const TempDir& home) {
    // Every XDG directory points into the scratch home, so the tools see only this test's files.
    // The bus address names a socket that does not exist, so no session bus is reached.
    std::vector<std::string> env = {
        "HOME=" + home.path().string(),
        "XDG_DATA_HOME=" + (home.path() / "data").string(),
        "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
        "XDG_DATA_DIRS=" + (home.path() / "system").string(),
        "XDG_CONFIG_DIRS=" + (home.path() / "system").string(),
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home.path() / "no-bus").string(),
        "GIO_USE_VFS=local",
        "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
    };
    // Builds the null-terminated char* arrays g_spawn_sync needs. The pointers point into the
    // strings themselves, so argv is taken by value and both vectors are kept alive until the call
    // returns.
    auto as_c = [](std::vector<std::string>& strings) {
        std::vector<gchar*> out;
        for (auto& s : strings) out.push_back(s.data());
        out.push_back(nullptr);
        return out;
    };
    auto c_argv = as_c(argv);
    auto c_env = as_c(env);
    gchar* out = nullptr;
    gint status = -1;
    Output result;
    // G_SPAWN_SEARCH_PATH_FROM_ENVP looks the tool up in the PATH given in env, which is why env
    // copies the test's PATH.
    if (g_spawn_sync(nullptr, c_argv.data(), c_env.data(), G_SPAWN_SEARCH_PATH_FROM_ENVP, nullptr, nullptr, &out,
                     nullptr, &status, nullptr)) {
        // A child killed by a signal counts as -1, just like a spawn that failed.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = out ? out : "";
    }
    // g_free accepts null, so this runs whether or not any output was captured.
    g_free(out);
    return result;
}

// Keeps every emitted event and its payload in order, so a test can check both the count and the
// contents.
struct RecordingEvents final : EventSink {
    void emit(std::string_view event, Json payload) override {
        events.emplace_back(std::string(event), std::move(payload));
    }
    std::vector<std::pair<std::string, Json>> events;
};

// Reports that no window exists and ignores present(), so installing a facility needs no display.
struct NoWindow final : WindowControl {
    bool exists() const override { return false; }
    void present() override {}
};

}  // namespace

TEST(SchemeRegistry, FourValuesMakeThePathWithSpacesTheUsersHandler) {
    const std::string exe = R"(C:\Program Files\Tess Mark\Orvanta\orvanta.exe)";
    auto values = registry_values(config, exe);
    ASSERT_TRUE(values) << values.error();

    RecordingRegistry registry;
    ASSERT_TRUE(write_values(registry, *values));
    // The four values in write order. The command quotes the path because it contains spaces, and
    // quotes %1 so the link stays one argument. The icon value is the bare path followed by ",0".
    const std::vector<RegistryValue> expected{
        {R"(Software\Classes\orvanta)", "", "URL:com.tessmark.orvanta protocol"},
        {R"(Software\Classes\orvanta)", "URL Protocol", ""},
        {R"(Software\Classes\orvanta\DefaultIcon)", "", R"(C:\Program Files\Tess Mark\Orvanta\orvanta.exe,0)"},
        {R"(Software\Classes\orvanta\shell\open\command)", "",
         R"("C:\Program Files\Tess Mark\Orvanta\orvanta.exe" "%1")"},
    };
    EXPECT_EQ(registry.values, expected);
}

TEST(SchemeRegistry, RefusesPathsItCannotQuoteAndStopsAtTheFirstFailedWrite) {
    // Rejected: an empty path, a path with a double quote, and one with a newline, none of which
    // can be written inside the quoted command.
    for (std::string_view bad :
         {std::string_view(""), std::string_view(R"(C:\a"b\orvanta.exe)"), std::string_view("C:\\a\nb\\orvanta.exe")})
        EXPECT_FALSE(registry_values(config, bad)) << bad;

    // Fails only the DefaultIcon write and counts every attempt.
    struct FailingOnIcon final : Registry {
        std::expected<void, std::string> set_string(const RegistryValue& value) override {
            ++calls;
            if (value.key.ends_with("DefaultIcon")) return std::unexpected(std::string("Access is denied."));
            return {};
        }
        int calls = 0;
    } registry;
    auto written = write_values(registry, *registry_values(config, R"(C:\Orvanta\orvanta.exe)"));
    EXPECT_EQ(written.error(), "Access is denied.");
    // Three attempts: the two scheme-key values succeed, DefaultIcon fails third, and the command
    // value is never tried, so writes stop at the first error.
    EXPECT_EQ(registry.calls, 3);
}

TEST(LaunchLink, IsTheOneArgumentThatParsesAsAnOrvantaUrl) {
    struct Case {
        std::vector<std::string> argv;
        bool emitted;
    };
    // A link is emitted only when it is the sole extra argument and parses as a URL with this
    // scheme. Two valid links give none, and so do a host with a space, a port above 65535, a bad
    // IPv6 literal and a control character.
    const std::vector<Case> cases{
        {{"orvanta"}, false},
        {{"orvanta", "orvanta://auth/callback?token=t"}, true},
        {{"orvanta", "ORVANTA://auth"}, true},  // URL schemes compare without case
        {{"orvanta", "orvanta:/one-slash"}, true},
        {{"orvanta", "orvanta://[::1]:8080/x"}, true},
        {{"orvanta", "orvanta://a", "orvanta://b"}, false},
        {{"orvanta", "--dev"}, false},
        {{"orvanta", "https://example.com/"}, false},
        {{"orvanta", "orvantas://x"}, false},
        {{"orvanta", "orvanta"}, false},
        {{"orvanta", "orvanta://exa mple/"}, false},
        {{"orvanta", "orvanta://host:99999/"}, false},
        {{"orvanta", "orvanta://[zz]/"}, false},
        {{"orvanta", "orvanta://x/\nline"}, false},
    };
    for (const auto& c : cases) {
        // A fresh dispatcher and facility for each case, since install is where argv is read.
        Dispatcher dispatcher(nullptr);
        RecordingEvents events;
        NoWindow window;
        // The function argument runs each job at once on the calling thread, so anything the
        // facility queues through it has happened before install returns.
        HostContext host{dispatcher, events, window, [](std::function<void()> f) { f(); }, c.argv, "/opt/orvanta"};
        auto facility = make_facility(config);
        facility->install(host);

        const std::string shown = c.argv.size() > 1 ? c.argv[1] : "(none)";
        if (!c.emitted) {
            EXPECT_TRUE(events.events.empty()) << shown;
            EXPECT_FALSE(facility->current_link()) << shown;
            continue;
        }
        ASSERT_EQ(events.events.size(), 1u) << shown;
        EXPECT_EQ(events.events[0].first, "deep-link-new-url");
        // The payload is a one-element array holding the link exactly as given, original letter
        // case included.
        EXPECT_EQ(events.events[0].second, Json::array({c.argv[1]}));
        EXPECT_EQ(facility->current_link(), c.argv[1]);
    }
}

TEST(MimeappsList, TheDefaultIsSetAndEverythingElseKept) {
    struct Case {
        std::string before;
        std::string after;
    };
    const std::string ours = "x-scheme-handler/orvanta=" + handler_id + "\n";
    // Traced: empty input gets a new group. With no Default Applications group, one is appended
    // after a blank line. An existing group gets the line at its end, before the blank line. Keys
    // are matched without regard to case or spaces around '=', duplicates go, comments stay, and a
    // final newline is added.
    const std::vector<Case> cases{
        {"", "[Default Applications]\n" + ours},
        {"[Added Associations]\ntext/html=a.desktop;\n",
         "[Added Associations]\ntext/html=a.desktop;\n\n[Default Applications]\n" + ours},
        {"[Default Applications]\ntext/html=a.desktop\n\n[Added Associations]\nx-scheme-handler/orvanta=old.desktop;\n",
         "[Default Applications]\ntext/html=a.desktop\n" + ours +
             "\n[Added Associations]\nx-scheme-handler/orvanta=old.desktop;\n"},
        {"# mine\n[Default Applications]\nX-Scheme-Handler/orvanta = old.desktop\n# "
         "keep\nx-scheme-handler/orvanta=dup.desktop\n"
         "image/png=viewer.desktop",
         "# mine\n[Default Applications]\n" + ours + "# keep\nimage/png=viewer.desktop\n"},
    };
    for (const auto& c : cases) {
        const std::string once = xdg::with_default_handler(c.before, "x-scheme-handler/orvanta", handler_id);
        EXPECT_EQ(once, c.after) << c.before;
        // Applying the edit a second time changes nothing, so registering again leaves the list
        // byte for byte the same.
        EXPECT_EQ(xdg::with_default_handler(once, "x-scheme-handler/orvanta", handler_id), once);
    }
}

TEST(DesktopRegistration, TheDesktopsToolsFindTheHandlerAndTheUsersFilesStay) {
    TempDir home;
    const xdg::UserDirs dirs{home.path() / "data", home.path() / "config"};
    // A managed dotfile: the list is a link into another directory and only its owner may read it.
    const fs::path dotfile = home.path() / "dotfiles" / "mimeapps.list";
    const std::string before =
        "[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\nimage/png=eog.desktop;\n";
    write_file(dotfile, before);
    // Owner-only permissions and the symlink below must both survive the edit, so the list is
    // written through the link into its target.
    fs::permissions(dotfile, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(dirs.config_home);
    fs::create_symlink(dotfile, dirs.config_home / "mimeapps.list");

    // GIO only offers handlers whose program exists.
    const fs::path program = home.path() / "Orvanta Apps" / "orvanta";
    // The directory name contains a space, so the entry's Exec line must quote it for the desktop
    // tools to accept it.
    write_file(program, "#!/bin/sh\n");
    fs::permissions(program, fs::perms::owner_all);
    ASSERT_TRUE(xdg::register_handler(dirs, config, program.string()));

    EXPECT_TRUE(fs::is_symlink(dirs.config_home / "mimeapps.list"));
    EXPECT_EQ(read_file(dotfile), "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/orvanta=" +
                                      handler_id + "\n\n[Added Associations]\nimage/png=eog.desktop;\n");
    EXPECT_EQ(fs::status(dotfile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    const fs::path entry = dirs.data_home / "applications" / handler_id;
    EXPECT_EQ(run_tool({"desktop-file-validate", entry.string()}, home).status, 0) << read_file(entry);
    const auto query = run_tool({"xdg-mime", "query", "default", "x-scheme-handler/orvanta"}, home);
    EXPECT_EQ(query.out, handler_id + "\n");
    const auto gio = run_tool({"gio", "mime", "x-scheme-handler/orvanta"}, home);
    // gio prints the default handler after ": ", so a match means GIO itself picks this entry.
    EXPECT_NE(gio.out.find(": " + handler_id + "\n"), std::string::npos) << gio.out;

    // A moved executable is registered anew; the list already says the right thing.
    const std::string list = read_file(dotfile);
    // Registering a new path rewrites the entry's Exec line and leaves the already correct list
    // untouched.
    ASSERT_TRUE(xdg::register_handler(dirs, config, "/srv/orvanta/orvanta"));
    EXPECT_NE(read_file(entry).find("Exec=\"/srv/orvanta/orvanta\" %u\n"), std::string::npos);
    EXPECT_EQ(read_file(dotfile), list);
}

TEST(DesktopRegistration, GioStartsTheRegisteredPathWithTheLinkAsItsOneArgument) {
    TempDir home;
    const xdg::UserDirs dirs{home.path() / "data", home.path() / "config"};
    // The characters the Exec quoting has to carry, in a directory name. (Not "%": the
    // entry doubles it as the format asks, but GIO looks for the program before undoing that.)
    const fs::path program = home.path() / "Or\"van ta $HOME `id` \\x's \\$z" / "orvanta";
    const fs::path received = home.path() / "received";
    // The script writes its argument count and first argument to a .part file and then renames it,
    // so the poll below never reads a half-written result.
    write_file(program, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + received.string() + ".part' && mv '" +
                            received.string() + ".part' '" + received.string() + "'\n");
    fs::permissions(program, fs::perms::owner_all);
    ASSERT_TRUE(xdg::register_handler(dirs, config, program.string()));

    // No session bus: GIO must not try to start one.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home.path() / "no-bus").string()).c_str(), TRUE);
    const fs::path entry = dirs.data_home / "applications" / handler_id;
    GDesktopAppInfo* app = g_desktop_app_info_new_from_filename(entry.c_str());
    ASSERT_NE(app, nullptr);
    const std::string link = "orvanta://auth/callback?token=a b&next=$(id)";
    // A single-node list built on the stack; data is a non-const pointer, hence the cast.
    GList uris{const_cast<char*>(link.c_str()), nullptr, nullptr};
    GError* error = nullptr;
    const bool launched = g_app_info_launch_uris(G_APP_INFO(app), &uris, nullptr, &error);
    // Released before the assert, so a failed launch does not leak the app info.
    g_object_unref(app);
    ASSERT_TRUE(launched) << (error ? error->message : "");

    // The launched program runs on its own, so this polls every 20 ms for up to 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(received) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // "1" means exactly one argument, and the link's spaces, & and $(...) arrive unchanged, so
    // nothing was split or expanded by a shell.
    EXPECT_EQ(read_file(received), "1\n" + link + "\n");
}

TEST(DesktopRegistration, FailuresAreReportedAsText) {
    TempDir home;
    // A plain file sits where the config directory must go, so creating mimeapps.list under it
    // fails.
    write_file(home.path() / "not-a-directory", "x");
    const xdg::UserDirs blocked{home.path() / "data", home.path() / "not-a-directory"};
    auto failed = xdg::register_handler(blocked, config, "/opt/orvanta/orvanta");
    ASSERT_FALSE(failed);
    // The error text names the path that blocked it.
    EXPECT_NE(failed.error().find("not-a-directory"), std::string::npos) << failed.error();

    const xdg::UserDirs dirs{home.path() / "data", home.path() / "config"};
    EXPECT_FALSE(xdg::register_handler(dirs, config, "/opt/line\nbreak/orvanta"));
    // An empty executable path is refused.
    EXPECT_FALSE(make_facility(config)->register_scheme(""));
}

// A package's own desktop entry beside the installed executable makes it the handler: the
// user's folders are left alone. Every other copy registers itself.
TEST(DesktopRegistration, AnInstalledCopyWhosePackageEntryHandlesTheSchemeWritesNothing) {
    struct Case {
        std::string name;
        std::string executable;            // below the prefix
        std::optional<std::string> entry;  // share/applications/com.tessmark.orvanta.desktop
        bool registers;
    };
    const std::string handles =
        "[Desktop Entry]\nType=Application\nExec=orvanta %u\nMimeType=x-scheme-handler/orvanta;\n";
    // Only a [Desktop Entry] group whose MimeType list contains this exact type, with spaces
    // trimmed, counts. A near-miss type, the type in another group, and an executable not under
    // bin next to share all still register.
    const std::vector<Case> cases = {
        {"the package's entry handles the scheme", "bin/orvanta", handles, false},
        {"among other types", "bin/orvanta",
         "[Desktop Entry]\nName=Orvanta\nMimeType=text/plain; x-scheme-handler/orvanta ;image/png\n", false},
        {"no entry installed", "bin/orvanta", std::nullopt, true},
        {"the entry handles other types only", "bin/orvanta",
         "[Desktop Entry]\nMimeType=x-scheme-handler/orvanta-beta;\n", true},
        {"the type only in another group", "bin/orvanta",
         "[Desktop Entry]\nName=Orvanta\n[Desktop Action open]\nMimeType=x-scheme-handler/orvanta;\n", true},
        {"an unpacked archive beside a share folder", "orvanta-2.1.0/orvanta", handles, true},
    };
    for (const auto& c : cases) {
        TempDir root;
        const xdg::UserDirs dirs{root.path() / "home" / "data", root.path() / "home" / "config"};
        const fs::path prefix = root.path() / "usr";
        // The package entry goes in prefix/share/applications, the folder beside the executable's
        // bin directory.
        if (c.entry) write_file(prefix / "share" / "applications" / "com.tessmark.orvanta.desktop", *c.entry);
        const fs::path executable = prefix / c.executable;
        ASSERT_TRUE(xdg::register_handler(dirs, config, executable.string())) << c.name;
        EXPECT_EQ(fs::exists(dirs.data_home / "applications" / handler_id), c.registers) << c.name;
        EXPECT_EQ(fs::exists(dirs.config_home / "mimeapps.list"), c.registers) << c.name;
        // installed_handler finds an entry exactly when registration wrote nothing.
        EXPECT_EQ(xdg::installed_handler(config, executable.string()).has_value(), !c.registers) << c.name;
    }
}
