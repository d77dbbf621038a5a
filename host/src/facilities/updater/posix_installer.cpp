// Linux: the update is the new executable. It is written beside the running one and
// renamed over it, so the old file stays whole until the new one is complete.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "facilities/updater/installer.hpp"

namespace orvanta::updater {

namespace {

namespace fs = std::filesystem;

std::string errno_text(std::string_view what, const fs::path& path) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { close_now(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    int close_now() {
        const int result = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// A file that is removed again unless it was renamed into place.
class TempFile {
public:
    explicit TempFile(fs::path path) : path_(std::move(path)) {}
    ~TempFile() {
        if (!kept_) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const fs::path& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    fs::path path_;
    bool kept_ = false;
};

bool is_elf(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == 0x7f && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
}

std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes, const fs::path& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return std::unexpected(errno_text("cannot write", path));
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

// Makes the rename itself durable; a failure here leaves a complete file either way.
void sync_directory(const fs::path& dir) {
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

class ReplaceExecutable final : public Installer {
public:
    explicit ReplaceExecutable(std::string executable) : executable_(std::move(executable)) {}

    std::expected<void, std::string> install(std::span<const std::uint8_t> update) override {
        if (executable_.empty() || !executable_.is_absolute())
            return std::unexpected(std::string("the running executable's path is unknown"));
        // A wrongly published artifact (an archive, an installer for another system)
        // would leave an application that can no longer start.
        if (!is_elf(update)) return std::unexpected(std::string("the update is not an executable for this system"));
        struct stat current {};
        if (::stat(executable_.c_str(), &current) != 0) return std::unexpected(errno_text("cannot read", executable_));

        std::string pattern = (executable_.parent_path() / ("." + executable_.filename().string() + ".update-XXXXXX"));
        UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
        if (fd.get() < 0) return std::unexpected(errno_text("cannot create a file beside", executable_));
        TempFile temp(pattern);

        if (auto written = write_all(fd.get(), update, temp.path()); !written) return written;
        const mode_t mode = (current.st_mode & 0777) | S_IRUSR | S_IXUSR;
        if (::fchmod(fd.get(), mode) != 0) return std::unexpected(errno_text("cannot set the mode of", temp.path()));
        if (::fsync(fd.get()) != 0 || fd.close_now() != 0)
            return std::unexpected(errno_text("cannot write", temp.path()));
        if (::rename(temp.path().c_str(), executable_.c_str()) != 0)
            return std::unexpected(errno_text("cannot replace", executable_));
        temp.keep();
        sync_directory(executable_.parent_path());
        return {};
    }

private:
    fs::path executable_;
};

}  // namespace

Platform current_platform() {
#if defined(__x86_64__)
    return {"linux", "x86_64"};
#elif defined(__aarch64__)
    return {"linux", "aarch64"};
#elif defined(__i386__)
    return {"linux", "i686"};
#elif defined(__arm__)
    return {"linux", "armv7"};
#else
    return {"linux", "unknown"};
#endif
}

std::unique_ptr<Installer> make_installer(std::string executable_path) {
    return std::make_unique<ReplaceExecutable>(std::move(executable_path));
}

}  // namespace orvanta::updater
