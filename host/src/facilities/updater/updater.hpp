#pragma once
// Updater: `check_for_updates` and `install_update`. A check fetches the manifest from
// the configured endpoint and offers a release newer than the running version; an
// installation downloads that release's file (events `update-progress` per chunk and
// `update-download-finished` once), verifies its minisign signature with the configured
// public key and hands it to the platform's installer. Nothing is installed unverified.
//
// What is downloaded follows how this copy was installed (installer.hpp): the manifest's
// "<os>-<arch>" download for a portable copy, which replaces its own executable, and
// "<os>-<arch>-deb" for the Debian package, which the system's package tool installs; then
// `install_update` resolves with {"next": text}, what the system does next, for the user.
//
// A release's signature names the version it was made for in its trusted comment, which
// the key signs too: `minisign -S -t "version:2.2.0" ...` (other fields may stand beside it,
// separated by tabs or blanks). An offer whose signature names another version, or none, is
// refused, so a validly signed older build cannot come back under a higher number. Update
// traffic uses https; plain http only to this computer (test and development servers).

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "core/facility.hpp"
#include "facilities/updater/installer.hpp"

namespace orvanta::updater {

struct Config {
    std::string endpoint_template;  // ".../update/{{target}}/{{arch}}/latest.json"
    std::string public_key;         // base64 of a minisign public-key file
    std::string current_version;
};

// The build's configuration, with ORVANTA_UPDATE_ENDPOINT and ORVANTA_UPDATE_PUBKEY from the
// environment in place of the built-in values when `honoured` (development and test builds,
// which point at loopback test servers). Release builds keep what they were built with.
Config with_environment(Config config, bool honoured);

// The target name in update URLs and manifest keys: the OS name, "darwin" for macOS.
std::string_view url_target(std::string_view os);

// Puts target, architecture and running version into "{{target}}", "{{arch}}" and
// "{{current_version}}".
std::string expand_endpoint(std::string_view endpoint_template, std::string_view target, std::string_view arch,
                            std::string_view current_version);

struct Options {
    std::ostream* out = nullptr;  // diagnostic lines; standard output when null
    Platform platform = current_platform();
    std::uint64_t max_download_bytes = std::uint64_t{512} << 20;
    std::uint64_t max_manifest_bytes = std::uint64_t{1} << 20;
    // A download that receives less than one byte a second for this long fails.
    long stall_timeout_seconds = 30;
    // The platform installer for the running executable and its kind of install, unless replaced.
    std::function<std::unique_ptr<Installer>(std::string executable_path, InstallKind kind)> installer = make_installer;
};

std::unique_ptr<Facility> make_facility(Config config, Options options = {});

}  // namespace orvanta::updater
