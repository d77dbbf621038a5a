#include "lib.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "assets/store.hpp"
#include "core/events.hpp"
#include "core/facility.hpp"
#include "core/user_home.hpp"
#include "core/worker_pool.hpp"
#include "facilities/ble/ble.hpp"
#include "facilities/deep_link/deep_link.hpp"
#include "facilities/opener/opener.hpp"
#include "facilities/single_instance/single_instance.hpp"
#include "facilities/updater/updater.hpp"
#include "shell/shell.hpp"

#ifndef ORVANTA_UPDATE_ENDPOINT
#define ORVANTA_UPDATE_ENDPOINT "http://127.0.0.1:3003/update/{{target}}/{{arch}}/latest.json"
#endif
#ifndef ORVANTA_UPDATE_PUBKEY
#define ORVANTA_UPDATE_PUBKEY ""
#endif
#ifndef ORVANTA_DEV_SERVER
#define ORVANTA_DEV_SERVER 0
#endif
#ifndef ORVANTA_DEVELOPMENT
#define ORVANTA_DEVELOPMENT 0
#endif

namespace orvanta {

namespace fs = std::filesystem;

std::string_view without_query(std::string_view link) { return link.substr(0, link.find('?')); }

bool is_deep_link(std::string_view argument) { return argument.starts_with(Identity::link_prefix); }

std::optional<std::string> walk_launch_arguments(const std::vector<std::string>& arguments, std::ostream& out) {
    std::optional<std::string> first;
    for (const auto& argument : arguments) {
        if (!is_deep_link(argument)) continue;
        out << "Initial deep link: " << without_query(argument) << std::endl;
        if (!first) first = argument;
    }
    return first;
}

void blank_link_queries(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!argv[i] || !is_deep_link(argv[i])) continue;
        if (char* query = std::strchr(argv[i], '?')) std::memset(query, 0, std::strlen(query));
    }
}

std::vector<std::string> relaunch_arguments(const std::vector<std::string>& argv) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < argv.size(); ++i)
        if (i == 0 || !is_deep_link(argv[i])) out.push_back(argv[i]);
    return out;
}

CommandResult greet(const Invocation& invocation) {
    auto name = invocation.string_arg("name");
    if (!name) return std::unexpected(name.error());
    return Json("Hello, " + *name + "! Orvanta is ready.");
}

bool development_build() { return ORVANTA_DEVELOPMENT != 0; }

LaunchOptions launch_options(const std::vector<std::string>& argv, bool development) {
    LaunchOptions options;
    if (!development) return options;
    options.dev = ORVANTA_DEV_SERVER != 0;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        if (argv[i] == "--dev") options.dev = true;
        if (argv[i] == "--automation") options.automation = true;
    }
    if (const char* inspector = std::getenv("WEBKIT_INSPECTOR_SERVER"); inspector && *inspector)
        options.automation = true;
    return options;
}

std::expected<void, std::string> make_private_directory(const fs::path& directory) {
    // The first folder that cannot be made names the real cause (a read-only home, say).
    std::error_code ec;
    if (directory.has_parent_path() && (fs::create_directories(directory.parent_path(), ec), ec))
        return std::unexpected("cannot create " + directory.parent_path().string() + ": " + ec.message());
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected("cannot create " + directory.string() + ": " + std::strerror(errno));
    struct stat st {};
    if (::lstat(directory.c_str(), &st) != 0)
        return std::unexpected("cannot use " + directory.string() + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(directory.string() + " is not a directory");
    if (st.st_uid != ::geteuid()) return std::unexpected(directory.string() + " belongs to another user");
    if ((st.st_mode & 077) != 0 && ::chmod(directory.c_str(), 0700) != 0)
        return std::unexpected("cannot close " + directory.string() + " to other users: " + std::strerror(errno));
    return {};
}

namespace {

std::string executable_path() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

}  // namespace

std::expected<fs::path, std::string> user_dir(const char* xdg_variable, const char* fallback_below_home) {
    if (const char* xdg = std::getenv(xdg_variable); xdg && *xdg && fs::path(xdg).is_absolute()) return xdg;
    if (auto home = home_directory()) return *home / fallback_below_home;
    return std::unexpected(std::string("no ") + xdg_variable +
                           " and no home directory (HOME is unset and the password database names none)");
}

namespace {

// The window `main` as facilities see it, before and after the shell makes it.
class WindowProxy final : public WindowControl {
public:
    void attach(shell::Shell* shell) { shell_ = shell; }
    bool exists() const override { return shell_ && shell_->exists(); }
    void present() override {
        if (shell_) shell_->present();
    }

private:
    shell::Shell* shell_ = nullptr;
};

class Host {
public:
    Host(int argc, char** argv, std::vector<std::string> engine_environment)
        : argv_(argv, argv + argc),
          exe_(executable_path()),
          pool_(std::max(2u, std::thread::hardware_concurrency())),
          long_jobs_(long_job_threads),
          dispatcher_([this](std::function<void()> job) { pool_.submit(std::move(job)); },
                      [this](std::function<void()> job) { long_jobs_.submit(std::move(job)); }),
          context_{dispatcher_, events_, window_, shell::post_to_main, argv_, exe_},
          engine_environment_(std::move(engine_environment)) {}

    // Running commands must not outlive what they use: facilities are told to stop their
    // work, the worker threads are joined, and only then do the members go.
    ~Host() {
        for (auto& facility : facilities_) facility->shutdown();
        long_jobs_.stop();
        pool_.stop();
    }

    int start();

private:
    // Update checks and downloads: enough for a check beside a download and a second check,
    // apart from the pool that serves the short asynchronous commands.
    static constexpr unsigned long_job_threads = 3;

    void register_facilities();
    void install_own_commands();
    std::expected<void, std::string> claim_instance();
    void after_first_load();
    void on_second_launch(const single_instance::SecondLaunch& launch);
    [[noreturn]] void relaunch();

    std::vector<std::string> argv_;
    std::string exe_;
    WorkerPool pool_;
    WorkerPool long_jobs_;
    EventHub events_;
    Dispatcher dispatcher_;
    WindowProxy window_;
    HostContext context_;

    std::vector<std::unique_ptr<Facility>> facilities_;
    deep_link::DeepLinkFacility* deep_links_ = nullptr;
    std::unique_ptr<shell::Shell> shell_;
    std::unique_ptr<single_instance::Guard> instance_guard_;
    // Engine options the host added to its environment for the web processes.
    std::vector<std::string> engine_environment_;
    // Written once by claim_instance, before any command can run; only read afterwards.
    std::optional<std::string> initial_link_;
    bool restart_requested_ = false;
};

void Host::register_facilities() {
    facilities_.push_back(ble::make_facility(development_build()));
    auto deep_links = deep_link::make_facility(
        {std::string(Identity::identifier), std::string(Identity::product_name), std::string(Identity::scheme)});
    deep_links_ = deep_links.get();
    facilities_.push_back(std::move(deep_links));
    facilities_.push_back(opener::make_facility(opener::default_launcher(engine_environment_)));
    facilities_.push_back(updater::make_facility(updater::with_environment(
        {ORVANTA_UPDATE_ENDPOINT, ORVANTA_UPDATE_PUBKEY, std::string(Identity::version)}, development_build())));
    for (auto& facility : facilities_) facility->install(context_);
}

void Host::install_own_commands() {
    events_.install_commands(dispatcher_);
    dispatcher_.add("app_version", CommandKind::Sync,
                    [](const Invocation&) -> CommandResult { return Json(std::string(Identity::version)); });
    dispatcher_.add("greet", CommandKind::Sync, greet);
    dispatcher_.add("get_initial_deep_link", CommandKind::Sync, [this](const Invocation&) -> CommandResult {
        return initial_link_ ? Json(*initial_link_) : Json(nullptr);
    });
    dispatcher_.add("restart_app", CommandKind::Async, [this](const Invocation&) -> CommandResult {
        shell::post_to_main([this] {
            restart_requested_ = true;
            if (shell_) shell_->quit();
        });
        return Json(nullptr);
    });
}

// Runs before anything heavy: a second launch hands its arguments over and ends without
// initialising the toolkit or building a window and web view.
std::expected<void, std::string> Host::claim_instance() {
    initial_link_ = walk_launch_arguments({argv_.begin() + (argv_.empty() ? 0 : 1), argv_.end()}, std::cout);

    // The listener's source only runs once the event loop does, after the window exists.
    auto claim = single_instance::claim(std::string(Identity::identifier), argv_,
                                        [this](const single_instance::SecondLaunch& l) { on_second_launch(l); });
    if (!claim) return std::unexpected(claim.error());
    if (claim->role == single_instance::Role::HandedOver) {
        // Handed over: end at once, without running destructors while the worker threads live.
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(0);
    }
    instance_guard_ = std::move(claim->guard);
    return {};
}

// Work the first screen does not need, once the entry document has loaded: off the main thread.
void Host::after_first_load() {
    pool_.submit([this] {
        if (auto registered = deep_links_->register_scheme(exe_); !registered)
            std::cerr << "Failed to register deep link scheme: " << registered.error() << std::endl;
    });
}

// A link that comes while the page is still loading (nobody listens to `deep-link` yet) is held
// and delivered when the page starts to listen: the second launch has already been told it
// was taken.
void Host::on_second_launch(const single_instance::SecondLaunch& launch) {
    if (window_.exists()) window_.present();
    for (const auto& argument : launch.argv) {
        if (!is_deep_link(argument)) continue;
        std::cout << "Received deep link: " << without_query(argument) << std::endl;
        events_.emit_held("deep-link", Json(argument));
    }
}

void Host::relaunch() {
    // The new process starts without the launch link: its token may belong to a session that
    // has ended since (signed out, or another account signed in).
    auto arguments = relaunch_arguments(argv_);
    std::vector<char*> args;
    args.reserve(arguments.size() + 1);
    for (auto& a : arguments) args.push_back(a.data());
    args.push_back(nullptr);
    instance_guard_.reset();
    shell_.reset();
    // The new process starts from the environment this one was given and tunes it again.
    for (const auto& name : engine_environment_) ::unsetenv(name.c_str());
    execv(exe_.c_str(), args.data());
    std::cerr << "restart_app: failed to start " << exe_ << std::endl;
    std::_Exit(1);
}

int Host::start() {
    if (auto claimed = claim_instance(); !claimed) {
        std::cerr << claimed.error() << std::endl;
        return 1;
    }
    register_facilities();
    install_own_commands();

    const LaunchOptions launch = launch_options(argv_, development_build());
    static const assets::Store store(assets::embedded_entries(), std::string(Identity::entry_document));
    const auto data_base = user_dir("XDG_DATA_HOME", ".local/share");
    const auto cache_base = user_dir("XDG_CACHE_HOME", ".cache");
    for (const auto* base : {&data_base, &cache_base}) {
        if (!*base) {
            std::cerr << "Cannot start: " << base->error() << std::endl;
            return 1;
        }
    }
    const fs::path data_dir = *data_base / std::string(Identity::identifier);
    const fs::path cache_dir = *cache_base / std::string(Identity::identifier);
    for (const auto& dir : {data_dir, data_dir / "webdata", cache_dir, cache_dir / "webcache"}) {
        if (auto made = make_private_directory(dir); !made) {
            std::cerr << made.error() << std::endl;
            return 1;
        }
    }

    shell::Options options;
    options.window = {std::string(Identity::window_label), std::string(Identity::window_title), Identity::window_width,
                      Identity::window_height, std::string(Identity::window_icon)};
    options.store = &store;
    if (launch.dev) options.dev_url = std::string(Identity::dev_url);
    options.automation = launch.automation;
    options.report_first_render = development_build() && std::getenv("ORVANTA_BENCH") != nullptr;
    options.application_name = "orvanta";
    options.application_version = std::string(Identity::version);
    options.data_dir = (data_dir / "webdata").string();
    options.cache_dir = (cache_dir / "webcache").string();
    // A new page starts with no listeners: the old page's would deliver into the new one.
    options.on_page_committed = [this] { events_.clear(); };
    options.on_first_load = [this] { after_first_load(); };

    auto shell = shell::Shell::create(std::move(options), dispatcher_);
    if (!shell) {
        std::cerr << shell.error() << std::endl;
        return 1;
    }
    shell_ = std::move(*shell);
    window_.attach(shell_.get());
    if (auto opened = shell_->open_window(); !opened) {
        std::cerr << opened.error() << std::endl;
        return 1;
    }
    shell_->run();
    if (restart_requested_) relaunch();
    return 0;
}

}  // namespace

int run(int argc, char** argv) {
    // WebKit itself starts a remote inspector for these variables: not in a release build.
    if (!development_build()) {
        ::unsetenv("WEBKIT_INSPECTOR_SERVER");
        ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    }
    // Before any thread starts: the environment is not safe to change while another reads it.
    Host host(argc, argv, shell::tune_engine_environment());
    // The host has its copy; other local users can read a process's arguments (ps, /proc).
    blank_link_queries(argc, argv);
    return host.start();
}

}  // namespace orvanta
