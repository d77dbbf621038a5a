#pragma once
// The interface's files, carried in the executable as a table of brotli-compressed
// entries and served decompressed. Lookups go through a normalised path and never
// leave the table; a path that is not in it answers the entry document.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::assets {

struct Entry {
    std::string_view path;  // "/index.html", "/assets/index-abc.js", ...
    std::span<const std::uint8_t> compressed;
    std::size_t size;  // decompressed size
};

struct Asset {
    std::string path;  // the table path actually served
    std::string mime_type;
    std::vector<std::uint8_t> bytes;
};

// Media type by file extension; unknown extensions are "application/octet-stream".
std::string_view mime_type_for(std::string_view path);

// Turns a request path into a table key: drops query and fragment, decodes %XX,
// folds repeated slashes, resolves "." and "..", and never climbs above the root.
// Returns nullopt for paths that cannot be decoded (bad escapes, NUL bytes).
std::optional<std::string> normalize_path(std::string_view request_path);

std::expected<std::vector<std::uint8_t>, std::string> decompress(std::span<const std::uint8_t> data,
                                                                 std::size_t expected_size);

class Store {
public:
    explicit Store(std::span<const Entry> entries, std::string entry_document = "/index.html");

    // The asset for a request path; the entry document when the path is not in the table.
    std::expected<Asset, std::string> serve(std::string_view request_path) const;
    const Entry* find(std::string_view normalized_path) const;
    std::size_t size() const { return entries_.size(); }

private:
    static std::expected<Asset, std::string> load(const Entry& entry);

    std::span<const Entry> entries_;
    std::string entry_document_;
};

// The table built into this executable (generated at build time from ui/dist).
std::span<const Entry> embedded_entries();

}  // namespace orvanta::assets
