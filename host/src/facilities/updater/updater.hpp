#pragma once
// Updater: manifest check, download, minisign verification, installation.

#include <memory>
#include <string>

#include "core/facility.hpp"

namespace orvanta::updater {

struct Config {
    std::string endpoint_template;  // ".../update/{{target}}/{{arch}}/latest.json"
    std::string public_key;         // base64 of a minisign public-key file
    std::string current_version;
};

std::unique_ptr<Facility> make_facility(Config config);

}  // namespace orvanta::updater
