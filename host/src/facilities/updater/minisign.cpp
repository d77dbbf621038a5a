/*
 * Parses the base64-wrapped minisign public-key and signature files and checks signatures with
 * libsodium. decode_text unwraps the outer base64 and lines_of splits the text; each binary line
 * is then decoded again, its length checked, and copy_into copies fixed slices from it. verify
 * checks the key id, then the Ed25519 signature over the file or its BLAKE2b hash, then
 * verify_trusted_comment. Each entry point into libsodium first checks sodium_ready. trusted_field
 * reads `name:value` fields out of a verified trusted comment.
 */
#include "facilities/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace orvanta::updater::minisign {

namespace {

// Only checked as a prefix; the rest of the untrusted line is ignored.
constexpr std::string_view untrusted_prefix = "untrusted comment:";
// Includes the trailing blank, which parse_signature strips from the stored comment.
constexpr std::string_view trusted_prefix = "trusted comment: ";

bool sodium_ready() {
    // sodium_init() is idempotent and thread-safe; it answers -1 only when it cannot work.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Lines of a decoded file; a final line end and "\r" before line ends are allowed.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    // Empty text yields no lines at all.
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

std::expected<std::string, std::string> decode_text(std::string_view text, std::string_view what) {
    auto bytes = decode_base64(text);
    if (!bytes) return std::unexpected("the " + std::string(what) + " is not valid base64");
    // The bytes are kept as-is, so the text may hold any byte.
    return std::string(bytes->begin(), bytes->end());
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    // The caller must have checked that `bytes` holds offset+N bytes; every use follows an exact
    // size check.
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
}

}  // namespace

std::string key_id_text(const KeyId& id) {
    std::string text;
    char digits[3];
    // By index: clang 14 (the fuzz build) cannot compile libstdc++ 12's range views.
    for (std::size_t i = id.size(); i-- > 0;) {
        // Two hex digits plus the terminator fill `digits`.
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(id[i]));
        text += digits;
    }
    return text;
}

std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text) {
    if (!sodium_ready()) return std::unexpected(std::string("the cryptography library could not start"));
    // Each four characters decode to at most three bytes; the extra three leave room for an
    // unpadded tail. With no ignore set, any blank or line end fails.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::unexpected(std::string("invalid base64"));
    out.resize(length);
    return out;
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
    auto file = decode_text(text, "public key");
    if (!file) return std::unexpected(file.error());
    const auto lines = lines_of(*file);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
        return std::unexpected(std::string("the public key is not a minisign public key file"));
    auto key_line = decode_base64(lines[1]);
    // 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the Ed25519 key.
    if (!key_line || key_line->size() != 42)
        return std::unexpected(std::string("the public key is not a minisign public key file"));
    if ((*key_line)[0] != 'E' || (*key_line)[1] != 'd')
        return std::unexpected(std::string("the public key uses an unsupported signature algorithm"));
    PublicKey key;
    copy_into(key.key_id, *key_line, 2);
    copy_into(key.key, *key_line, 10);
    return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view text) {
    const auto malformed = [] {
        return std::unexpected(std::string("the signature is not a minisign signature file"));
    };
    auto file = decode_text(text, "signature");
    if (!file) return std::unexpected(file.error());
    const auto lines = lines_of(*file);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return malformed();
    auto signature_line = decode_base64(lines[1]);
    auto global_line = decode_base64(lines[3]);
    // The signature line is 74 bytes (2 + 8 + 64) and the global signature is 64.
    if (!signature_line || signature_line->size() != 74 || !global_line || global_line->size() != 64)
        return malformed();
    const auto& s = *signature_line;
    if (s[0] != 'E' || (s[1] != 'd' && s[1] != 'D'))
        return std::unexpected(std::string("the signature uses an unsupported signature algorithm"));
    Signature signature;
    signature.prehashed = s[1] == 'D';
    copy_into(signature.key_id, s, 2);
    copy_into(signature.signature, s, 10);
    // The stored comment is exactly what the global signature covers.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    copy_into(signature.global_signature, *global_line, 0);
    return signature;
}

std::expected<void, std::string> verify(std::span<const std::uint8_t> data, const PublicKey& key,
                                        const Signature& signature) {
    if (!sodium_ready()) return std::unexpected(std::string("the cryptography library could not start"));
    // Checking the key id first gives a message naming both ids instead of a bare mismatch.
    if (signature.key_id != key.key_id)
        return std::unexpected("the signature was made with key " + key_id_text(signature.key_id) +
                               ", not with the update key " + key_id_text(key.key_id));

    // 64 bytes, the BLAKE2b-512 length that "ED" signatures are made over.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    std::span<const std::uint8_t> message = data;
    if (signature.prehashed) {
        // Unkeyed hash of the full length, so the message becomes the 64-byte digest.
        crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
        message = digest;
    }
    if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(), key.key.data()) != 0)
        return std::unexpected(std::string("the signature does not match the downloaded file"));

    // The file signature does not cover the trusted comment, so the global signature must verify
    // too.
    return verify_trusted_comment(key, signature);
}

std::expected<void, std::string> verify_trusted_comment(const PublicKey& key, const Signature& signature) {
    if (!sodium_ready()) return std::unexpected(std::string("the cryptography library could not start"));
    if (signature.key_id != key.key_id)
        return std::unexpected("the signature was made with key " + key_id_text(signature.key_id) +
                               ", not with the update key " + key_id_text(key.key_id));
    // The trusted comment is bound to the file signature by a second signature over both.
    std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) !=
        0)
        return std::unexpected(std::string("the signature's trusted comment does not verify"));
    return {};
}

std::optional<std::string> trusted_field(std::string_view trusted_comment, std::string_view name) {
    // The colon is part of the prefix, so "ver" does not match "version:2.2.0".
    const std::string prefix = std::string(name) + ":";
    std::size_t at = 0;
    while (at < trusted_comment.size()) {
        // npos is clamped to the size, so `at` runs past the end and the loop stops after the last
        // field.
        const auto end = std::min(trusted_comment.find_first_of("\t ", at), trusted_comment.size());
        const auto field = trusted_comment.substr(at, end - at);
        // The first matching field wins. Doubled separators give empty fields, which match
        // nothing.
        if (field.starts_with(prefix)) return std::string(field.substr(prefix.size()));
        at = end + 1;
    }
    return std::nullopt;
}

}  // namespace orvanta::updater::minisign
