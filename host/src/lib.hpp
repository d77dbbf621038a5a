#pragma once
// The host's own behaviour: identity, start-up order, the set-up step, the dispatcher
// and the host's own commands.

#include <expected>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.hpp"

namespace orvanta {

struct Identity {
    static constexpr std::string_view product_name = "Orvanta";
    static constexpr std::string_view version = "2.1.0";
    static constexpr std::string_view identifier = "com.tessmark.orvanta";
    static constexpr std::string_view scheme = "orvanta";
    static constexpr std::string_view link_prefix = "orvanta://";
    static constexpr std::string_view window_label = "main";
    static constexpr std::string_view window_title = "Orvanta";
    static constexpr int window_width = 1000;
    static constexpr int window_height = 1500;
    static constexpr std::string_view entry_document = "/index.html";
    static constexpr std::string_view window_icon = "/icons/128x128.png";
    static constexpr std::string_view dev_url = "http://localhost:1420/";
};

// A link as diagnostics may show it: up to, not including, its first "?".
std::string_view without_query(std::string_view link);

// Case-sensitive prefix test on "orvanta://".
bool is_deep_link(std::string_view argument);

// Walks the launch arguments (program path excluded), writes "Initial deep link: "
// lines to `out` and answers the first link.
std::optional<std::string> walk_launch_arguments(const std::vector<std::string>& arguments, std::ostream& out);

// Overwrites, in place, the query of every "orvanta://" argument (from its "?" on) with NUL
// bytes, so the process's arguments as other users see them (ps, /proc/<pid>/cmdline) hold no
// sign-in token. argv[0] is left alone.
void blank_link_queries(int argc, char** argv);

// The arguments a relaunch starts with: these without any "orvanta://" link.
std::vector<std::string> relaunch_arguments(const std::vector<std::string>& argv);

// "Hello, {name}! ..." for `greet`.
CommandResult greet(const Invocation& invocation);

// Whether this build honours the development switches: `--dev`, `--automation`, the
// inspector variable and the updater's environment overrides. Only builds configured for
// development and testing do; in a release build anyone able to bind the development port
// or set a variable could otherwise serve a page that reads the sign-in token.
bool development_build();

struct LaunchOptions {
    bool dev = false;         // load the development server instead of the asset store
    bool automation = false;  // let WebKitWebDriver drive the view
};
// `development`: whether the switches are honoured (development_build() for the host).
LaunchOptions launch_options(const std::vector<std::string>& argv, bool development);

// Creates `directory` (and missing parents) and makes sure it is a real directory of this
// user closed to everyone else (0700), tightening one an earlier run left open. The web
// data below it holds the sign-in token.
std::expected<void, std::string> make_private_directory(const std::filesystem::path& directory);

// $<xdg_variable> when it is an absolute path, else <home>/<fallback_below_home> with the home
// from home_directory(); an error when there is neither (never a shared folder such as /tmp).
std::expected<std::filesystem::path, std::string> user_dir(const char* xdg_variable, const char* fallback_below_home);

// The whole start-up; answers the process exit code.
int run(int argc, char** argv);

}  // namespace orvanta
