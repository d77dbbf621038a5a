/*
 * Runs test code on a thread of its own after unsharing that thread's mount namespace and making
 * all mounts private, so mounts made there are not seen by the process's other threads. Also
 * bind-mounts a path onto itself, optionally read-only.
 */
#include "support/mounts.hpp"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

namespace orvanta::testing {

namespace {
std::string errno_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }
}  // namespace

std::string with_private_mounts(const std::function<std::string()>& mount, const std::function<void()>& body) {
    std::string error;
    // The work runs on a fresh thread, joined before returning, so the unshared namespace never
    // reaches the caller's thread.
    std::thread thread([&] {
        if (::unshare(CLONE_NEWNS) != 0) return void(error = errno_text("cannot have a mount namespace"));
        // Marking every mount below the root private recursively keeps the new mounts from
        // propagating back into the namespace that is shared.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return void(error = errno_text("cannot keep mounts private"));
        error = mount();
        if (error.empty()) body();
    });
    thread.join();
    return error;
}

std::string bind_in_place(const std::filesystem::path& path, bool read_only) {
    if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return errno_text("cannot bind " + path.string());
    // A read-only flag has no effect on the first bind, so read-only takes a second remount of the
    // same bind.
    if (read_only && ::mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return errno_text("cannot make " + path.string() + " read-only");
    return {};
}

}  // namespace orvanta::testing
