/*
 * Serves the interface files embedded in the executable. A request path is cut at "?" or "#",
 * percent-decoded and normalised into a table key, then looked up by exact match in a linear
 * search over the entry span. The matching entry is brotli-decompressed to the size it records and
 * labelled with a media type taken from its extension. A key the table lacks, and a path that
 * fails to decode, both fall back to the entry document. The Store holds only a span over the
 * entries, so the table must outlive it.
 */
#include "assets/store.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

namespace orvanta::assets {

// The extension comes only from the last segment and is lowered before the lookup, so "/LOGO.PNG"
// gives "image/png".
std::string_view mime_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> types{{
        {".html", "text/html"},       {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},         {".json", "application/json"}, {".webmanifest", "application/manifest+json"},
        {".svg", "image/svg+xml"},    {".png", "image/png"},         {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},      {".gif", "image/gif"},         {".webp", "image/webp"},
        {".ico", "image/x-icon"},     {".woff", "font/woff"},        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},         {".otf", "font/otf"},          {".mp4", "video/mp4"},
        {".webm", "video/webm"},      {".txt", "text/plain"},        {".wasm", "application/wasm"},
        {".map", "application/json"}, {".xml", "application/xml"},   {".pdf", "application/pdf"},
    }};
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // A dot before the last slash is no extension: in "/a.b/c" the dot is at 2 and the slash at 4,
    // so the answer is "application/octet-stream".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    std::string ext(path.substr(dot));
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [suffix, type] : types)
        if (suffix == ext) return type;
    return "application/octet-stream";
}

namespace {
// Returns -1 for a non-hex character so that the caller can reject the escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%') {
            // A "%" needs two more characters: "%4" at the end fails, and "%41" decodes to "A".
            if (i + 2 >= in.size()) return std::nullopt;
            const int hi = hex_value(in[i + 1]);
            const int lo = hex_value(in[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // A NUL is refused whether it comes literally or as "%00".
        if (c == '\0') return std::nullopt;
        out.push_back(c);
    }
    return out;
}
}  // namespace

std::optional<std::string> normalize_path(std::string_view request_path) {
    const auto cut = request_path.find_first_of("?#");
    // The cut is made before decoding, so "%3F" stays part of the path. Decoding happens before
    // the split, so "%2F" and "%2e%2e" act as "/" and "..".
    auto decoded = percent_decode(request_path.substr(0, cut));
    if (!decoded) return std::nullopt;
    std::ranges::replace(*decoded, '\\', '/');

    std::vector<std::string_view> parts;
    std::string_view rest(*decoded);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." at the root is dropped. For example, "/a/./b/../../../c" keeps [a], then
            // [a,b], then [a], then [], then [] again, then [c], and gives "/c".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (auto part : parts) {
        out.push_back('/');
        out.append(part);
    }
    // A path with no segments left, such as "" or "/..", becomes the root.
    return out.empty() ? std::string("/") : out;
}

std::expected<std::vector<std::uint8_t>, std::string> decompress(std::span<const std::uint8_t> data,
                                                                 std::size_t expected_size) {
    std::vector<std::uint8_t> out(expected_size);
    std::size_t out_size = expected_size;
    // The output buffer holds exactly the recorded size. Any result other than full success, or a
    // shorter output, is reported as "corrupt asset".
    const auto result = BrotliDecoderDecompress(data.size(), data.data(), &out_size, out.data());
    if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != expected_size)
        return std::unexpected(std::string("corrupt asset"));
    return out;
}

Store::Store(std::span<const Entry> entries, std::string entry_document)
    : entries_(entries), entry_document_(std::move(entry_document)) {}

// The match is exact, so callers must pass a path that is already normalised.
const Entry* Store::find(std::string_view normalized_path) const {
    auto it = std::ranges::find_if(entries_, [&](const Entry& e) { return e.path == normalized_path; });
    return it == entries_.end() ? nullptr : &*it;
}

std::expected<Asset, std::string> Store::load(const Entry& entry) {
    auto bytes = decompress(entry.compressed, entry.size);
    if (!bytes) return std::unexpected(bytes.error() + ": " + std::string(entry.path));
    return Asset{std::string(entry.path), std::string(mime_type_for(entry.path)), std::move(*bytes)};
}

std::expected<Asset, std::string> Store::serve(std::string_view request_path) const {
    const auto key = normalize_path(request_path);
    // The root maps to the entry document. For example, "/settings?tab=2" normalises to
    // "/settings", which is not in the table, so the entry document is served. An error comes only
    // when the entry document is missing too.
    const Entry* entry = key ? find(*key == "/" ? entry_document_ : *key) : nullptr;
    if (!entry) entry = find(entry_document_);
    if (!entry) return std::unexpected("the asset store has no entry document " + entry_document_);
    return load(*entry);
}

}  // namespace orvanta::assets
