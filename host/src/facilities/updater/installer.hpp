#pragma once
// Putting a verified update in place, per platform and kind of install. Each backend file
// implements the functions below: posix_installer.cpp replaces the running executable of a
// portable copy, package_installer.cpp hands a new package to the system's package tool; a
// Windows backend (win32_installer.cpp) would save the installer to a temporary folder,
// start it in passive mode and end the process with status 0.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::updater {

class Installer {
public:
    virtual ~Installer() = default;
    // Only ever given bytes whose signature has verified. A backend whose installer
    // takes over ends the process on success and does not return. On success: what happens
    // next, in a sentence for the user, or "" when a restart is all that is left to do.
    virtual std::expected<std::string, std::string> install(std::span<const std::uint8_t> verified_update) = 0;
};

// How this copy was installed, which decides what an update downloads and how it is put in
// place. A package installs <prefix>/bin/orvanta beside <prefix>/share/orvanta/install-kind
// holding "deb"; any other copy (an unpacked archive, a build tree) is portable.
enum class InstallKind { Portable, DebianPackage };
InstallKind install_kind(const std::string& executable_path);

// Appended to "<os>-<arch>" for the manifest's download of this kind: "" or "-deb".
std::string_view download_suffix(InstallKind kind);

// What the package installer uses of the system; tests replace it.
struct PackageTools {
    // The absolute path of a program found on PATH.
    std::function<std::optional<std::string>(std::string_view name)> find_program;
    // Runs a program to its end: its exit status, or an error when it could not start.
    std::function<std::expected<int, std::string>(const std::vector<std::string>& argv)> run;
    // Opens a file with the desktop's default handler for its type.
    std::function<std::expected<void, std::string>(const std::string& path)> open;
    // Where the downloaded package is kept for the system to read: a new private folder is
    // made inside it.
    std::string temp_dir;
};
PackageTools system_package_tools();

// Saves a verified package and hands it over: `pkexec apt-get install -y <file>` when both
// are there, otherwise the default handler opens it.
std::unique_ptr<Installer> make_package_installer(PackageTools tools);

struct Platform {
    std::string_view os;    // "linux", "windows", "macos"
    std::string_view arch;  // "x86_64", "aarch64", ...
};

Platform current_platform();

// The installer for the running executable (absolute path) and its kind of install.
std::unique_ptr<Installer> make_installer(std::string executable_path, InstallKind kind);

}  // namespace orvanta::updater
