// Debian package installs: the files belong to root and to the package database, so the
// application never replaces them itself. The verified package is saved to a private folder
// and handed to the system: `pkexec apt-get install -y <file>` when both programs are there
// (the user confirms with the administrator password), otherwise the desktop's default
// handler for the file, a software installer, opens it.

#include <fcntl.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "facilities/opener/opener.hpp"
#include "facilities/updater/installer.hpp"

namespace orvanta::updater {

namespace {

namespace fs = std::filesystem;

std::string errno_text(std::string_view what, const fs::path& path) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

// A Debian package is an ar archive whose first member is "debian-binary".
bool is_debian_package(std::span<const std::uint8_t> bytes) {
    static constexpr std::string_view magic = "!<arch>\ndebian-binary";
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

std::expected<void, std::string> write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(errno_text("cannot create", path));
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            auto error = errno_text("cannot write", path);
            ::close(fd);
            return std::unexpected(error);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) return std::unexpected(errno_text("cannot write", path));
    return {};
}

class PackageInstaller final : public Installer {
public:
    explicit PackageInstaller(PackageTools tools) : tools_(std::move(tools)) {}

    std::expected<std::string, std::string> install(std::span<const std::uint8_t> update) override {
        // A wrongly published artifact (the portable archive, say) is refused before anyone
        // is asked for a password.
        if (!is_debian_package(update)) return std::unexpected(std::string("the update is not a Debian package"));

        // A folder only this user can enter; root (the package tool) and the user's own
        // software installer read the file inside it.
        std::string folder = (fs::path(tools_.temp_dir) / "orvanta-update-XXXXXX").string();
        if (!::mkdtemp(folder.data())) return std::unexpected(errno_text("cannot create a folder in", tools_.temp_dir));
        const fs::path file = fs::path(folder) / "orvanta.deb";
        if (auto written = write_file(file, update); !written) {
            remove(folder);
            return std::unexpected(written.error());
        }

        const auto pkexec = tools_.find_program("pkexec");
        const auto apt_get = tools_.find_program("apt-get");
        if (pkexec && apt_get) {
            auto status = tools_.run({*pkexec, *apt_get, "install", "-y", file.string()});
            remove(folder);
            if (!status) return std::unexpected("cannot start pkexec: " + status.error());
            // pkexec: 126 when the authentication dialog was dismissed, 127 when it failed.
            if (*status == 126 || *status == 127)
                return std::unexpected(
                    std::string("the administrator password was not given, so the system did not install the update"));
            if (*status != 0)
                return std::unexpected("the system's package tool could not install the update (apt-get ended with " +
                                       std::to_string(*status) + ")");
            return std::string("The system installed the update. Restart the application to start the new version.");
        }
        // The handler opens the file after this returns, so the file stays.
        if (auto opened = tools_.open(file.string()); !opened) {
            remove(folder);
            return std::unexpected("cannot open the update with the software installer: " + opened.error());
        }
        return "The update was opened in your software installer (" + file.string() +
               "). Install it there, then restart the application.";
    }

private:
    static void remove(const std::string& folder) {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    PackageTools tools_;
};

std::expected<int, std::string> run_program(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::unexpected(std::string(std::strerror(spawned)));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

PackageTools system_package_tools() {
    PackageTools tools;
    tools.find_program = [](std::string_view name) -> std::optional<std::string> {
        char* found = g_find_program_in_path(std::string(name).c_str());
        if (!found) return std::nullopt;
        std::string path(found);
        g_free(found);
        return path;
    };
    tools.run = run_program;
    tools.open = [launch = opener::default_launcher()](const std::string& path) -> std::expected<void, std::string> {
        char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        if (!uri) return std::unexpected("cannot name " + path + " as a file address");
        std::string text(uri);
        g_free(uri);
        return launch(text);
    };
    const char* tmp = std::getenv("TMPDIR");
    tools.temp_dir = tmp && *tmp && fs::path(tmp).is_absolute() ? tmp : "/tmp";
    return tools;
}

std::unique_ptr<Installer> make_package_installer(PackageTools tools) {
    return std::make_unique<PackageInstaller>(std::move(tools));
}

}  // namespace orvanta::updater
