#pragma once
// Linux backend of the scheme registration, after the freedesktop.org standards: a desktop
// entry that handles "x-scheme-handler/<scheme>" (Desktop Entry format 1.5) made the user's
// default for it in mimeapps.list (MIME type associations 1.0.1), the same outcome as
// `xdg-mime default`, without running it.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "facilities/deep_link/deep_link.hpp"

namespace orvanta::deep_link::xdg {

struct UserDirs {
    std::filesystem::path data_home;    // $XDG_DATA_HOME or ~/.local/share
    std::filesystem::path config_home;  // $XDG_CONFIG_HOME or ~/.config
};
std::expected<UserDirs, std::string> user_dirs();

// "x-scheme-handler/orvanta"
std::string mime_type(const Config& config);

// The entry's file name, its desktop file ID. It is not the bare application identifier:
// a user entry with that ID would shadow the launcher an installed package puts in the
// menus (hiding it, since this entry is NoDisplay), so it gets an ID of its own.
std::string desktop_file_id(const Config& config);

// One argument of an Exec line: quoted, with ", `, $ and \ escaped and % doubled, then
// escaped as a string value (so a backslash becomes four). Control characters cannot be
// carried and are refused.
std::expected<std::string, std::string> exec_argument(std::string_view argument);

// The whole desktop entry; the link reaches the executable as its one argument (%u).
std::expected<std::string, std::string> desktop_entry(const Config& config, std::string_view executable_path);

// `mimeapps` (a mimeapps.list text, possibly empty) with `desktop_id` as the default for
// `type`. Every other line, group and comment is kept as it was.
std::string with_default_handler(std::string_view mimeapps, std::string_view type, std::string_view desktop_id);

// The desktop entry a package installed with the executable, when it handles the scheme:
// <prefix>/share/applications/<identifier>.desktop for <prefix>/bin/<executable>, listing
// the scheme's type under MimeType in its [Desktop Entry] group.
std::optional<std::filesystem::path> installed_handler(const Config& config, std::string_view executable_path);

// Writes the entry under <data_home>/applications and the default into
// <config_home>/mimeapps.list. Files whose content is already right are left untouched.
// An installed copy whose package's entry handles the scheme writes nothing: the system's
// entry is the handler, and a user entry would only go stale with the next update.
std::expected<void, std::string> register_handler(const UserDirs& dirs, const Config& config,
                                                  std::string_view executable_path);

}  // namespace orvanta::deep_link::xdg
