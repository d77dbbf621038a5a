#pragma once
// Putting a verified update in place, per platform. Each backend file implements the
// functions below: posix_installer.cpp replaces the running executable; a Windows
// backend (win32_installer.cpp) would save the installer to a temporary folder, start it
// in passive mode and end the process with status 0.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace orvanta::updater {

class Installer {
public:
    virtual ~Installer() = default;
    // Only ever given bytes whose signature has verified. A backend whose installer
    // takes over ends the process on success and does not return.
    virtual std::expected<void, std::string> install(std::span<const std::uint8_t> verified_update) = 0;
};

struct Platform {
    std::string_view os;    // "linux", "windows", "macos"
    std::string_view arch;  // "x86_64", "aarch64", ...
};

Platform current_platform();

// `executable_path` is the running executable, absolute.
std::unique_ptr<Installer> make_installer(std::string executable_path);

}  // namespace orvanta::updater
