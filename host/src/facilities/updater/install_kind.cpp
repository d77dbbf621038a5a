#include <filesystem>
#include <fstream>
#include <string>

#include "facilities/updater/installer.hpp"

namespace orvanta::updater {

InstallKind install_kind(const std::string& executable_path) {
    namespace fs = std::filesystem;
    const fs::path executable(executable_path);
    const fs::path bin = executable.parent_path();
    // Only an executable in a bin folder can belong to a package's prefix: an archive
    // unpacked to ~/.local/orvanta must not read ~/.local/share.
    if (!executable.is_absolute() || bin.filename() != "bin") return InstallKind::Portable;
    std::ifstream in(bin.parent_path() / "share" / "orvanta" / "install-kind");
    std::string word;
    if (in >> word && word == "deb") return InstallKind::DebianPackage;
    return InstallKind::Portable;
}

std::string_view download_suffix(InstallKind kind) { return kind == InstallKind::DebianPackage ? "-deb" : ""; }

}  // namespace orvanta::updater
