#pragma once
// What a facility (deep links, single instance, opener, updater, Bluetooth LE bridge)
// gets from the host when it registers: the dispatcher to add commands to, the event
// sink, the launch arguments and a handle on the main window. Facilities never include
// GTK or WebKit headers through this file.

#include <functional>
#include <string>
#include <vector>

#include "core/command.hpp"

namespace orvanta {

// The window `main`, as far as facilities may touch it. Every call is safe from any
// thread: the shell forwards it to the main loop.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual bool exists() const = 0;
    // Focus, leave the minimised state, show; failures are ignored.
    virtual void present() = 0;
};

// Runs a function on the main (event-loop) thread.
using MainThreadPoster = std::function<void(std::function<void()>)>;

struct HostContext {
    Dispatcher& dispatcher;
    EventSink& events;
    WindowControl& window;
    MainThreadPoster post_to_main;
    // argv as the process received it, program path first.
    std::vector<std::string> argv;
    // The running executable's absolute path, read once at start-up.
    std::string executable_path;
};

class Facility {
public:
    virtual ~Facility() = default;
    virtual std::string_view name() const = 0;
    // Adds the facility's commands and does its launch-time work.
    virtual void install(HostContext& host) = 0;
    // The host is ending: make running commands return promptly. Called before the worker
    // threads are joined, and before anything the facility was given goes away.
    virtual void shutdown() {}
};

}  // namespace orvanta
