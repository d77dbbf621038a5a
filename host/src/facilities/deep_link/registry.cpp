#include "facilities/deep_link/registry.hpp"

#include <algorithm>

namespace orvanta::deep_link {

std::expected<std::vector<RegistryValue>, std::string> registry_values(const Config& config,
                                                                       std::string_view executable_path) {
    if (executable_path.empty()) return std::unexpected(std::string("the executable's own path is unknown"));
    // A double quote would end the quoted path early on the command line; Windows paths
    // cannot hold one, nor control characters, so such a path is refused rather than mangled.
    if (std::ranges::any_of(executable_path, [](unsigned char c) { return c == '"' || c < 0x20 || c == 0x7f; }))
        return std::unexpected(std::string("the executable's path holds a character a command line cannot quote"));

    const std::string exe(executable_path);
    const std::string key = "Software\\Classes\\" + config.scheme;
    return std::vector<RegistryValue>{
        {key, "", "URL:" + config.identifier + " protocol"},
        {key, "URL Protocol", ""},
        {key + "\\DefaultIcon", "", exe + ",0"},
        {key + R"(\shell\open\command)", "", "\"" + exe + R"(" "%1")"},
    };
}

std::expected<void, std::string> write_values(Registry& registry, const std::vector<RegistryValue>& values) {
    for (const auto& value : values)
        if (auto written = registry.set_string(value); !written) return written;
    return {};
}

}  // namespace orvanta::deep_link
