#pragma once
// Linux backend of the single instance: a user-private local socket.
//
// Why a socket of our own rather than GApplication's D-Bus uniqueness: the role must work
// wherever the window does, and a session bus is not always there (a bare X server, CI's
// Xvfb, a remote session); the hand-over also carries links with sign-in tokens, so it
// must reach no one but this user. The socket sits in a directory only this user can
// enter ($XDG_RUNTIME_DIR, else a folder in the user's cache directory, both checked to be
// 0700 and ours),
// and both ends check the other's user with SO_PEERCRED besides. The primary role itself
// is an flock(2) on a lock file next to the socket: the kernel drops it when its holder
// dies, so a socket left by a crashed instance is known stale and replaced, and of two
// instances starting at once exactly one wins.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/single_instance/single_instance.hpp"

namespace orvanta::single_instance {

struct Options {
    Limits limits;
    // How long a second launch waits for the running instance to take its arguments.
    std::chrono::milliseconds answer_timeout{10'000};
    // How long the running instance waits for a connected second launch to finish sending.
    std::chrono::milliseconds read_timeout{5'000};
    // Connections being read at once; more are closed at once.
    std::size_t max_pending = 16;
};

// Fails unless `directory` is a real directory (not a link) owned by this user and closed
// to everyone else.
std::expected<void, std::string> check_private_directory(const std::filesystem::path& directory);

// $XDG_RUNTIME_DIR when it is private and short enough for a socket address, otherwise
// user_fallback_directory() (where a socket whose usual name would be too long for its
// address takes a short hashed one); an error when even that is too long. Never a folder
// in /tmp, which another user could have taken first.
std::expected<std::filesystem::path, std::string> runtime_directory(std::string_view app_id);

// <$XDG_CACHE_HOME or ~/.cache>/<app_id>-run, created 0700 and checked private; the home is
// $HOME or, without it, the password database's.
std::expected<std::filesystem::path, std::string> user_fallback_directory(std::string_view app_id);

// claim() in an explicit directory.
std::expected<Claim, std::string> claim_in(const std::filesystem::path& directory, const std::string& app_id,
                                           const std::vector<std::string>& argv, Handler on_second_launch,
                                           const Options& options = {});

}  // namespace orvanta::single_instance
