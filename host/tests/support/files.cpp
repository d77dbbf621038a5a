/*
 * Creates scratch directories with mkdtemp and removes them with everything inside when the
 * TempDir is destroyed, and reads or writes whole files in binary mode, creating any missing
 * parent folders before a write.
 */
#include "support/files.hpp"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvanta::testing {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view prefix, const fs::path& base) {
    const fs::path parent = base.empty() ? fs::temp_directory_path() : base;
    // mkdtemp replaces the six trailing X characters in place, so after the call the pattern
    // string is the new directory's path.
    std::string pattern = (parent / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const fs::path& path, std::string_view content) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace orvanta::testing
