#pragma once
// The Windows registration of the scheme, computed here in portable code so that its
// exact keys and data are tested on every platform; a backend only writes them.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/deep_link/deep_link.hpp"

namespace orvanta::deep_link {

// One string value under HKEY_CURRENT_USER. An empty `name` is the key's default value.
struct RegistryValue {
    std::string key;
    std::string name;
    std::string data;
    bool operator==(const RegistryValue&) const = default;
};

// The four values that make `executable_path` the current user's handler of the scheme.
// Fails for a path Windows could not hold or the command line could not quote.
std::expected<std::vector<RegistryValue>, std::string> registry_values(const Config& config,
                                                                       std::string_view executable_path);

// Writes string values below HKEY_CURRENT_USER, creating missing keys.
class Registry {
public:
    virtual ~Registry() = default;
    virtual std::expected<void, std::string> set_string(const RegistryValue& value) = 0;
};

// Keeps what would have been written, in order.
class RecordingRegistry final : public Registry {
public:
    std::expected<void, std::string> set_string(const RegistryValue& value) override {
        values.push_back(value);
        return {};
    }
    std::vector<RegistryValue> values;
};

// Writes every value in order and stops at the first failure.
std::expected<void, std::string> write_values(Registry& registry, const std::vector<RegistryValue>& values);

}  // namespace orvanta::deep_link
