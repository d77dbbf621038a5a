// Linux, portable copies: the update is the new executable, or the portable archive
// (orvanta-<version>/orvanta inside a .tar.gz) that holds it. It is written beside the running
// one and renamed over it, so the old file stays whole until the new one is complete.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "facilities/updater/installer.hpp"

namespace orvanta::updater {

namespace {

namespace fs = std::filesystem;

// Reads errno when called, so it must run before anything else can change errno.
std::string errno_text(std::string_view what, const fs::path& path) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

// Owns one descriptor and closes it on destruction; a negative value means none.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { close_now(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    // Lets the caller see close's result; afterwards the destructor has nothing left to close.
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
        // Unless keep was called, every early return in install removes the partly written file.
        if (!kept_) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const fs::path& path() const { return path_; }
    // Call only after the rename succeeded, since the file now lives under the executable's name.
    void keep() { kept_ = true; }

private:
    fs::path path_;
    bool kept_ = false;
};

// The ELF magic bytes; only the header start is checked, not the architecture.
bool is_elf(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == 0x7f && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
}

std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes, const fs::path& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        // Retries writes interrupted by a signal and continues after short writes; a zero-byte
        // write counts as failure.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return std::unexpected(errno_text("cannot write", path));
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

// Makes the rename itself durable; a failure here leaves a complete file either way.
void sync_directory(const fs::path& dir) {
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A directory that cannot be opened or synced is ignored.
    if (fd.get() >= 0) ::fsync(fd.get());
}

// The gzip magic bytes.
bool is_gzip(std::span<const std::uint8_t> bytes) { return bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b; }

// The whole of a gzip stream, up to `limit` bytes.
std::expected<std::vector<std::uint8_t>, std::string> gunzip(std::span<const std::uint8_t> bytes, std::size_t limit) {
    // Every exit from the loop is a break, so the decompressor is always released at the end.
    GZlibDecompressor* decompressor = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP);
    std::vector<std::uint8_t> out;
    std::uint8_t buffer[64 * 1024];
    // Starts as an error, and each branch that breaks overwrites it.
    std::expected<std::vector<std::uint8_t>, std::string> result = std::unexpected(std::string());
    for (;;) {
        gsize read = 0;
        gsize written = 0;
        GError* error = nullptr;
        // The remaining input is passed in full each time, marked as the end. `read` says how much
        // was consumed, and at most 64 KiB comes out per step.
        const GConverterResult step =
            g_converter_convert(G_CONVERTER(decompressor), bytes.data(), bytes.size(), buffer, sizeof buffer,
                                G_CONVERTER_INPUT_AT_END, &read, &written, &error);
        if (step == G_CONVERTER_ERROR) {
            result = std::unexpected("the update archive is damaged: " + std::string(error->message));
            g_error_free(error);
            break;
        }
        bytes = bytes.subspan(read);
        out.insert(out.end(), buffer, buffer + written);
        // Checked after appending, so `out` may briefly exceed `limit` by up to one buffer before
        // it is refused.
        if (out.size() > limit) {
            result = std::unexpected(std::string("the update archive unpacks to more than it may"));
            break;
        }
        if (step == G_CONVERTER_FINISHED) {
            result = std::move(out);
            break;
        }
    }
    g_object_unref(decompressor);
    return result;
}

// Parses a tar octal field. Leading NULs and blanks are skipped, and the first one after a digit
// ends it: "0000644 " gives 420. The bound keeps value*8 from overflowing, and a field of only
// blanks gives nullopt.
std::optional<std::uint64_t> octal(std::span<const std::uint8_t> field) {
    std::uint64_t value = 0;
    bool digits = false;
    for (const auto c : field) {
        if (c == 0 || c == ' ') {
            if (digits) break;
            continue;
        }
        if (c < '0' || c > '7' || value > (std::uint64_t{1} << 60)) return std::nullopt;
        value = value * 8 + (c - '0');
        digits = true;
    }
    return digits ? std::optional(value) : std::nullopt;
}

// The executable of a portable archive: the regular file "<folder>/<name>" of a tar stream.
std::expected<std::vector<std::uint8_t>, std::string> executable_in_archive(std::span<const std::uint8_t> tar,
                                                                            std::string_view name) {
    constexpr std::size_t block = 512;
    while (tar.size() >= block) {
        const auto header = tar.first(block);
        // An all-zero block marks the end of the archive.
        if (std::all_of(header.begin(), header.end(), [](std::uint8_t c) { return c == 0; })) break;
        // The size field sits at offset 124 of the header and is 12 bytes long.
        const auto size = octal(header.subspan(124, 12));
        if (!size) return std::unexpected(std::string("the update archive is damaged: a member without a size"));
        // Rounds up to whole blocks: 1000 bytes occupy 1024.
        const std::size_t padded = (*size + block - 1) / block * block;
        // Subtracts from the remaining size rather than adding to it, so a huge size cannot
        // overflow; the loop condition guarantees tar.size() >= block.
        if (*size > tar.size() - block || padded > tar.size() - block)
            return std::unexpected(std::string("the update archive is damaged: a member runs past its end"));
        // Only the 100-byte name field is read, cut at its first NUL.
        std::string member(reinterpret_cast<const char*>(header.data()), 100);
        member.resize(member.find('\0') == std::string::npos ? member.size() : member.find('\0'));
        const char type = static_cast<char>(header[156]);
        const auto slash = member.find('/');
        // The name must be a non-empty first folder, then exactly `name`. "orvanta-2.2.0/orvanta"
        // matches, while "orvanta" or "a/b/orvanta" does not. Only regular-file types '0' and NUL
        // are taken.
        if ((type == '0' || type == '\0') && slash != std::string::npos && slash > 0 &&
            std::string_view(member).substr(slash + 1) == name) {
            const auto data = tar.subspan(block, *size);
            return std::vector<std::uint8_t>(data.begin(), data.end());
        }
        // Skips the header and the padded data to reach the next header.
        tar = tar.subspan(block + padded);
    }
    return std::unexpected("the update archive holds no " + std::string(name));
}

class ReplaceExecutable final : public Installer {
public:
    explicit ReplaceExecutable(std::string executable) : executable_(std::move(executable)) {}

    std::expected<std::string, std::string> install(std::span<const std::uint8_t> verified) override {
        // A relative or empty path would make both the temporary file and the rename land in the
        // wrong place.
        if (executable_.empty() || !executable_.is_absolute())
            return std::unexpected(std::string("the running executable's path is unknown"));
        std::vector<std::uint8_t> unpacked;
        std::span<const std::uint8_t> update = verified;
        if (is_gzip(verified)) {
            // The decompressed tar may be at most 2 GiB (2 << 30).
            auto tar = gunzip(verified, std::size_t{2} << 30);
            if (!tar) return std::unexpected(tar.error());
            auto executable = executable_in_archive(*tar, "orvanta");
            if (!executable) return std::unexpected(executable.error());
            unpacked = std::move(*executable);
            update = unpacked;
        }
        // A wrongly published artifact (an archive, an installer for another system)
        // would leave an application that can no longer start.
        if (!is_elf(update)) return std::unexpected(std::string("the update is not an executable for this system"));
        // The current file's mode is read so the replacement keeps its permissions.
        struct stat current {};
        if (::stat(executable_.c_str(), &current) != 0) return std::unexpected(errno_text("cannot read", executable_));

        // A hidden file in the same folder keeps the rename on one filesystem.
        std::string pattern = (executable_.parent_path() / ("." + executable_.filename().string() + ".update-XXXXXX"));
        // mkostemp fills in the XXXXXX inside `pattern`, so `pattern` then names the created file.
        UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
        if (fd.get() < 0) return std::unexpected(errno_text("cannot create a file beside", executable_));
        TempFile temp(pattern);

        if (auto written = write_all(fd.get(), update, temp.path()); !written) return std::unexpected(written.error());
        // Keeps the old permission bits and ensures the owner can read and run the new file.
        const mode_t mode = (current.st_mode & 0777) | S_IRUSR | S_IXUSR;
        if (::fchmod(fd.get(), mode) != 0) return std::unexpected(errno_text("cannot set the mode of", temp.path()));
        // Syncing before the rename means the name never points at partly written data; close_now
        // surfaces close errors too.
        if (::fsync(fd.get()) != 0 || fd.close_now() != 0)
            return std::unexpected(errno_text("cannot write", temp.path()));
        if (::rename(temp.path().c_str(), executable_.c_str()) != 0)
            return std::unexpected(errno_text("cannot replace", executable_));
        temp.keep();
        sync_directory(executable_.parent_path());
        // Success returns empty text.
        return std::string();
    }

private:
    fs::path executable_;
};

}  // namespace

// Chosen at compile time from the target architecture; an unlisted architecture reports "unknown".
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

std::unique_ptr<Installer> make_installer(std::string executable_path, InstallKind kind) {
    // Package installs ignore the executable path and use the system's package tools.
    if (kind == InstallKind::DebianPackage) return make_package_installer(system_package_tools());
    return std::make_unique<ReplaceExecutable>(std::move(executable_path));
}

}  // namespace orvanta::updater
