#pragma once
// minisign signatures (Ed25519 through libsodium). The updater's public key and each
// release's signature arrive as base64 of the files minisign writes:
//
//   public key file             signature file
//   untrusted comment: ...      untrusted comment: ...
//   <base64: "Ed" id key>       <base64: "Ed"|"ED" id signature>
//                               trusted comment: ...
//                               <base64: signature of signature+trusted comment>
//
// "Ed" signs the file itself, "ED" signs its BLAKE2b-512 hash. Both the file signature
// and the trusted comment's global signature must verify, with the same key id.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::updater::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false;  // "ED": the signed message is BLAKE2b-512 of the file
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The key id as minisign prints it: 16 upper-case hex digits of the little-endian number.
std::string key_id_text(const KeyId& id);

std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text);

// `text` is the base64 of a whole public-key file.
std::expected<PublicKey, std::string> parse_public_key(std::string_view text);

// `text` is the base64 of a whole signature file.
std::expected<Signature, std::string> parse_signature(std::string_view text);

std::expected<void, std::string> verify(std::span<const std::uint8_t> data, const PublicKey& key,
                                        const Signature& signature);

// Checks only the global signature, which binds the trusted comment to the file signature
// and the key; needs no file, so an offer can be judged before anything is downloaded.
std::expected<void, std::string> verify_trusted_comment(const PublicKey& key, const Signature& signature);

// The value of the field `name:` in a trusted comment of tab- or blank-separated fields
// ("timestamp:1700000000\tfile:orvanta\tversion:2.2.0"), or nullopt.
std::optional<std::string> trusted_field(std::string_view trusted_comment, std::string_view name);

}  // namespace orvanta::updater::minisign
