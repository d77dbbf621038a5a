// Fuzzes the minisign key and signature parsers and verification. The first byte picks
// the form of the rest: a decoded file (encoded here, so the fuzzer works on its lines)
// or base64 text as a manifest or build setting carries it.
#include <sodium.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "facilities/updater/minisign.hpp"

using namespace orvanta::updater::minisign;

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

// A key from a fixed seed: no input can carry a valid signature of itself by it.
PublicKey fixed_key() {
    PublicKey key;
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
    const unsigned char seed[crypto_sign_SEEDBYTES] = {};
    crypto_sign_seed_keypair(key.key.data(), secret, seed);
    key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    require(sodium_init() >= 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const PublicKey key = fixed_key();
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);

    switch (data[0] % 4) {
        case 0:
            if (auto parsed = parse_public_key(base64(rest))) require(key_id_text(parsed->key_id).size() == 16);
            break;
        case 1:
            if (auto signature = parse_signature(base64(rest))) {
                auto same_id = *signature;
                same_id.key_id = key.key_id;
                require(!verify(bytes, key, *signature).has_value());
                require(!verify(bytes, key, same_id).has_value());
            }
            break;
        case 2:
            (void)parse_public_key(rest);
            break;
        default:
            (void)parse_signature(rest);
            break;
    }
    return 0;
}
