#pragma once
// The user's home directory, for the folders the host keeps below it.

#include <filesystem>
#include <optional>

namespace orvanta {

// $HOME when it is an absolute path, else the home the password database gives this user, else
// nothing. Never a shared folder such as /tmp: what goes below the home holds the sign-in token.
std::optional<std::filesystem::path> home_directory();

}  // namespace orvanta
