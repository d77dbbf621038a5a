#pragma once
// Read-only folders for tests that run as root, which ignores modes: mounts in a namespace of
// the test thread's own.

#include <filesystem>
#include <functional>
#include <string>

namespace orvanta::testing {

// Runs `body` on a thread with a mount namespace of its own, after `mount` has changed it;
// the threads `body` starts share that namespace, and the process's other threads never see it.
// Mounts, not modes or attributes: root ignores modes, and these mounts vanish with the thread even after a crash.
// Answers the error that kept `body` from running, or "".
std::string with_private_mounts(const std::function<std::string()>& mount, const std::function<void()>& body);

// A bind mount of `path` onto itself, read-only when asked; answers the error or "".
std::string bind_in_place(const std::filesystem::path& path, bool read_only);

}  // namespace orvanta::testing
