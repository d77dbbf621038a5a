#pragma once
// The desktop web-view shell: one window with one web view, the asset scheme, the page
// bridge. Backend types stay in the backend's source file (webkitgtk.cpp here; a
// WebView2 backend would sit beside it).

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/store.hpp"
#include "core/command.hpp"
#include "core/facility.hpp"

namespace orvanta::shell {

struct WindowOptions {
    std::string label = "main";
    std::string title;
    int width = 800;
    int height = 600;
    std::string icon_asset;  // asset-store path of the window icon (PNG)
};

struct Options {
    WindowOptions window;
    const assets::Store* store = nullptr;
    // Load this URL (the development server) instead of the asset store.
    std::optional<std::string> dev_url;
    // Allow WebKitWebDriver to drive the view.
    bool automation = false;
    // Benchmarks: print "bench: first render at <epoch ms>" once the interface has rendered.
    bool report_first_render = false;
    std::string application_name;
    std::string application_version;
    // Persistent web data (local storage, cookies) lives here.
    std::string data_dir;
    std::string cache_dir;
    // Called on the main thread whenever the main frame commits a new page (a reload too).
    std::function<void()> on_page_committed;
    // Called once on the main thread when the first page has finished loading: work the first
    // screen does not need waits for this.
    std::function<void()> on_first_load;
};

// Gives the web engine's processes, which inherit the host's environment, the engine options the
// host runs them with; an option already in the environment is left as it is. Returns the names
// it set, which programs launched for the user should not inherit. Call before create().
std::vector<std::string> tune_engine_environment();

// Runs `fn` on the main thread's event loop. Safe from any thread, also before run().
void post_to_main(std::function<void()> fn);

class Shell final : public WindowControl {
public:
    // Initialises the toolkit; fails when there is no display.
    static std::expected<std::unique_ptr<Shell>, std::string> create(Options options, const Dispatcher& dispatcher);
    ~Shell() override;

    // Creates the window and starts loading the entry document.
    std::expected<void, std::string> open_window();
    // Runs the event loop until the window closes or quit() is called.
    void run();
    void quit();

    bool exists() const override;
    void present() override;

    // Live channel for a reference the page passed; messages go out on the main loop.
    ChannelPtr channel(std::uint64_t id);

    struct Impl;

private:
    explicit Shell(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvanta::shell
