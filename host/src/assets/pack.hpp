#pragma once
// Build-time side of the asset store: reads a directory (the built interface) and
// produces the compressed table the executable carries.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace orvanta::assets {

struct PackedFile {
    std::string path;  // "/" + path relative to the packed directory, with "/" separators
    std::vector<std::uint8_t> compressed;
    std::size_t size;
};

std::vector<std::uint8_t> compress(std::span<const std::uint8_t> bytes);

// Every regular file below `dir` (symbolic links are skipped), sorted by path.
std::expected<std::vector<PackedFile>, std::string> pack_directory(const std::filesystem::path& dir);

// Writes `blob` (all compressed bytes back to back) and a C++ source defining
// embedded_entries() over it; the source pulls the blob in with .incbin.
std::expected<void, std::string> write_generated(const std::vector<PackedFile>& files,
                                                 const std::filesystem::path& source_out,
                                                 const std::filesystem::path& blob_out);

}  // namespace orvanta::assets
