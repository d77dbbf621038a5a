#pragma once
// URL opener: `open_url` opens http, https, mailto and tel URLs in the user's default
// handler. Nothing is run through a shell and no other scheme is opened.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/facility.hpp"

namespace orvanta::opener {

// Hands a checked URL to the desktop.
using Launcher = std::function<std::expected<void, std::string>(const std::string& url)>;

// The desktop's default handler for the URL (GIO on Linux), started without the environment
// variables named in `withheld`.
Launcher default_launcher(std::vector<std::string> withheld = {});

// Empty when the URL may be opened, otherwise the rejection text.
std::expected<void, std::string> check_url(std::string_view url);

std::unique_ptr<Facility> make_facility(Launcher launcher = default_launcher());

}  // namespace orvanta::opener
