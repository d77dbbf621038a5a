// Linux backend of the scheme registration: desktop entry plus mimeapps.list default.

#include "facilities/deep_link/xdg.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "core/user_home.hpp"

namespace orvanta::deep_link {
namespace xdg {

namespace fs = std::filesystem;

namespace {

// The C0 controls and DEL; exec_argument refuses any of them.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Reads errno when called, so each caller builds the text right after the failing call, before
// anything else can change errno.
std::string errno_text(std::string_view what, const fs::path& path) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

std::optional<fs::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // The base directory rules ignore relative values.
    if (!value || !*value || !fs::path(value).is_absolute()) return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> home_dir() { return home_directory(); }

// A string value of a desktop entry: \, line breaks and tabs escaped.
std::string escape_value(std::string_view text) {
    // Other characters, control characters included, pass through unchanged; a tab becomes the two
    // characters backslash and t.
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Trims only space, tab and CR; an all-blank line gives an empty view. Example: "  a b \r" gives
// "a b".
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// ASCII case-insensitive comparison, byte by byte; strings of different lengths never match.
bool iequals(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b,
                              [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// A final newline adds no empty last line: "a\n\nb\n" gives "a", "", "b". CRs stay and are removed
// later by trim.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// "[Default Applications]" gives "Default Applications"; the text inside the brackets is not
// trimmed.
std::optional<std::string_view> group_name(std::string_view line) {
    const auto t = trim(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return std::nullopt;
    return t.substr(1, t.size() - 2);
}

// Comment lines and lines without '=' have no key. "  text/html = a.desktop" gives "text/html".
std::optional<std::string_view> key_of(std::string_view line) {
    const auto t = trim(line);
    if (t.empty() || t.front() == '#') return std::nullopt;
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return trim(t.substr(0, eq));
}

// Closes the descriptor when it leaves scope, so every early return in replace_file closes the
// temporary file.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Tells a missing file (an empty optional) apart from one that exists but cannot be read (an
// error). Because symlink_status is used, a dangling link counts as present and gives the error.
std::expected<std::optional<std::string>, std::string> read_if_present(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(path, ec))) return std::optional<std::string>();
        return std::unexpected("cannot read " + path.string());
    }
    std::ostringstream content;
    content << in.rdbuf();
    return std::optional<std::string>(content.str());
}

// Temporary file in the same directory, flushed to disk, then renamed over the target:
// a crash leaves either the old or the new file, never half of one.
std::expected<void, std::string> replace_file(const fs::path& target, std::string_view content, mode_t mode) {
    // Keeping the temporary file in the target's directory keeps the rename on one file system.
    // mkostemp replaces the X's with a unique suffix.
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    Fd out(mkostemp(temp.data(), O_CLOEXEC));
    if (out.fd < 0) return std::unexpected(errno_text("cannot write", target));
    // Builds the message before unlink runs, so the reported errno is the one from the failed
    // step.
    auto fail = [&](std::string_view what) {
        std::string error = errno_text(what, target);
        ::unlink(temp.c_str());
        return std::unexpected(std::move(error));
    };
    // Repeats until every byte is written, allowing for partial writes and retrying after EINTR.
    for (std::size_t done = 0; done < content.size();) {
        const ssize_t n = ::write(out.fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("cannot write");
        done += static_cast<std::size_t>(n);
    }
    // fchmod gives the temporary file the mode it should end with. fsync puts the data on disk
    // before the rename makes the name point to it.
    if (::fchmod(out.fd, mode) != 0 || ::fsync(out.fd) != 0) return fail("cannot write");
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail("cannot replace");
    return {};
}

// A symbolic link (a managed dotfile, say) is followed, so the link stays and its target
// gets the change.
std::expected<fs::path, std::string> resolve(const fs::path& path) {
    // If the link test fails, the path is used as it is. weakly_canonical follows the whole link
    // chain and also yields a path when the final target does not exist yet.
    std::error_code ec;
    if (!fs::is_symlink(path, ec)) return path;
    fs::path target = fs::weakly_canonical(path, ec);
    if (ec) return std::unexpected("cannot resolve " + path.string() + ": " + ec.message());
    return target;
}

// Rewrites the file with make(existing content) unless it already holds that; keeps the
// file's permissions.
template <typename Make>
std::expected<void, std::string> update_file(const fs::path& path, Make make) {
    // Order: resolve links, read the current content, build the new content, return early if
    // nothing changed, create the parent directories, keep the old mode, then replace atomically.
    auto target = resolve(path);
    if (!target) return std::unexpected(target.error());
    auto existing = read_if_present(*target);
    if (!existing) return std::unexpected(existing.error());
    const std::string content = make(existing->value_or(""));
    // A missing file is always written, even when the new content is empty; an unchanged one is
    // not touched at all.
    if (*existing && **existing == content) return {};

    std::error_code ec;
    fs::create_directories(target->parent_path(), ec);
    if (ec) return std::unexpected("cannot create " + target->parent_path().string() + ": " + ec.message());
    mode_t mode = 0644;
    // stat follows links to the resolved target; the mask keeps the permission bits. A file that
    // does not exist yet gets 0644.
    if (struct stat st{}; ::stat(target->c_str(), &st) == 0) mode = st.st_mode & 07777;
    return replace_file(*target, content, mode);
}

}  // namespace

// The home directory is needed only for a variable that is missing or not absolute. Example:
// XDG_DATA_HOME=/x, XDG_CONFIG_HOME unset, home /h gives /x and /h/.config.
std::expected<UserDirs, std::string> user_dirs() {
    const auto home = home_dir();
    auto data = absolute_env("XDG_DATA_HOME");
    auto config = absolute_env("XDG_CONFIG_HOME");
    if ((!data || !config) && !home) return std::unexpected(std::string("no home directory to register the scheme in"));
    return UserDirs{data ? *data : *home / ".local/share", config ? *config : *home / ".config"};
}

std::string mime_type(const Config& config) { return "x-scheme-handler/" + config.scheme; }

std::string desktop_file_id(const Config& config) { return config.identifier + "-url-handler.desktop"; }

// Example: /a$b becomes "/a\$b" once quoted, and escape_value then doubles the backslash, giving
// "/a\\$b" on the Exec line.
std::expected<std::string, std::string> exec_argument(std::string_view argument) {
    if (std::ranges::any_of(argument, is_control))
        return std::unexpected(std::string("the path holds a control character a desktop entry cannot carry"));
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        // Field codes are expanded before the line is split, so a literal % is always doubled.
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escape_value(quoted);
}

std::expected<std::string, std::string> desktop_entry(const Config& config, std::string_view executable_path) {
    auto program = exec_argument(executable_path);
    if (!program) return std::unexpected("cannot register " + std::string(executable_path) + ": " + program.error());
    std::string entry;
    entry += "# Written by " + config.product_name + " at every start; changes here are overwritten.\n";
    entry += "[Desktop Entry]\n";
    entry += "Type=Application\n";
    entry += "Version=1.0\n";
    entry += "Name=" + escape_value(config.product_name) + "\n";
    entry +=
        "Comment=Opens " + escape_value(config.scheme) + ":// links in " + escape_value(config.product_name) + "\n";
    // %u is replaced by the link being opened, so the link arrives as the argument after the
    // program.
    entry += "Exec=" + *program + " %u\n";
    entry += "Terminal=false\n";
    // A handler, not a launcher: no menu entry of its own.
    entry += "NoDisplay=true\n";
    entry += "MimeType=" + mime_type(config) + ";\n";
    return entry;
}

// Copies the lines in order. Any line for `type` inside a [Default Applications] group is replaced
// by the wanted line. If no such line exists, the wanted line goes after the last non-blank line
// of the first such group, or into a new group appended at the end. Example: "[Default
// Applications]\ntext/html=a.desktop\n\n[Added Associations]\n" gets the new line after text/html,
// before the blank line.
std::string with_default_handler(std::string_view mimeapps, std::string_view type, std::string_view desktop_id) {
    static constexpr std::string_view defaults = "Default Applications";
    const std::string wanted = std::string(type) + "=" + std::string(desktop_id);
    std::vector<std::string> out;
    std::optional<std::size_t> insert_at;  // after the last line of the first defaults group
    bool in_defaults = false;
    bool in_first_defaults = false;
    bool written = false;
    for (auto& line : split_lines(mimeapps)) {
        if (auto group = group_name(line)) {
            in_defaults = *group == defaults;
            // A later [Default Applications] group is still searched for lines to replace, but it
            // is never chosen for inserting.
            in_first_defaults = in_defaults && !insert_at;
            out.push_back(std::move(line));
            if (in_first_defaults) insert_at = out.size();
            continue;
        }
        if (auto key = key_of(line); in_defaults && key && iequals(*key, type)) {
            // Replaced in place; a second line for the type would contradict the first.
            if (!written) out.push_back(wanted);
            written = true;
            continue;
        }
        const bool blank = trim(line).empty();
        out.push_back(std::move(line));
        // Because insert_at follows only non-blank lines, an inserted line stays inside its group,
        // before the blank line that separates it from the next.
        if (in_first_defaults && !blank) insert_at = out.size();
    }
    if (!written && insert_at) {
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(*insert_at), wanted);
    } else if (!written) {
        // A blank line separates the new group unless the text already ends blank; empty input
        // gives just the group header and the wanted line.
        if (!out.empty() && !trim(out.back()).empty()) out.emplace_back();
        out.push_back("[" + std::string(defaults) + "]");
        out.push_back(wanted);
    }
    std::string text;
    // Every line, the last one included, ends with a newline.
    for (const auto& line : out) text += line + "\n";
    return text;
}

std::optional<fs::path> installed_handler(const Config& config, std::string_view executable_path) {
    const fs::path executable(executable_path);
    // Example: /usr/bin/app looks for /usr/share/applications/<identifier>.desktop. A relative
    // path, or one not directly in a bin directory, gives nothing. An unreadable entry is treated
    // like a missing one.
    if (!executable.is_absolute() || executable.parent_path().filename() != "bin") return std::nullopt;
    const fs::path entry =
        executable.parent_path().parent_path() / "share" / "applications" / (config.identifier + ".desktop");
    auto content = read_if_present(entry);
    if (!content || !*content) return std::nullopt;
    const std::string wanted = mime_type(config);
    bool in_entry = false;
    for (const auto& line : split_lines(**content)) {
        if (auto group = group_name(line)) {
            in_entry = *group == "Desktop Entry";
            continue;
        }
        const auto key = key_of(line);
        // Unlike with_default_handler, the MimeType key is compared case-sensitively.
        if (!in_entry || !key || *key != "MimeType") continue;
        std::string_view types = trim(line);
        // key_of has already found an '=' on this line, so this removes the key and the '='.
        types.remove_prefix(types.find('=') + 1);
        // Splits on ';', trimming each type. "text/plain;x-scheme-handler/o;" matches on its
        // second item; the empty text after the last ';' ends the loop.
        while (!types.empty()) {
            const auto end = types.find(';');
            if (trim(types.substr(0, end)) == wanted) return entry;
            if (end == std::string_view::npos) break;
            types.remove_prefix(end + 1);
        }
    }
    return std::nullopt;
}

std::expected<void, std::string> register_handler(const UserDirs& dirs, const Config& config,
                                                  std::string_view executable_path) {
    if (installed_handler(config, executable_path)) return {};
    auto entry = desktop_entry(config, executable_path);
    if (!entry) return std::unexpected(entry.error());
    const std::string id = desktop_file_id(config);
    // The entry is written first. If that write fails, mimeapps.list is left alone, so the default
    // never names an entry that was not written.
    auto written = update_file(dirs.data_home / "applications" / id, [&](std::string_view) { return *entry; });
    if (!written) return written;
    return update_file(dirs.config_home / "mimeapps.list", [&](std::string_view existing) {
        return with_default_handler(existing, mime_type(config), id);
    });
}

}  // namespace xdg

// Finds the user's data and config directories, then registers in them; either error is returned
// as it is.
std::expected<void, std::string> register_for_current_user(const Config& config, const std::string& executable_path) {
    auto dirs = xdg::user_dirs();
    if (!dirs) return std::unexpected(dirs.error());
    return xdg::register_handler(*dirs, config, executable_path);
}

}  // namespace orvanta::deep_link
