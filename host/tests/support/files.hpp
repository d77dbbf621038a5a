#pragma once
// Scratch directories and whole-file reads and writes for the host's tests.

#include <filesystem>
#include <string>
#include <string_view>

namespace orvanta::testing {

// A fresh directory below `base` (the system's temporary directory unless given),
// removed with its contents.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "orvanta-test", const std::filesystem::path& base = {});
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
// Creates the parent directories as needed.
void write_file(const std::filesystem::path& path, std::string_view content);

}  // namespace orvanta::testing
