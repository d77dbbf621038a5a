#pragma once
// The page side of the command surface, shared by every web-view backend: the scripts
// injected into pages, the shape of a message from the page, and the origin rule.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.hpp"
#include "core/json_limits.hpp"

namespace orvanta::shell {

// Origin under which the asset store is served to the page.
inline constexpr std::string_view app_scheme = "orvanta-app";
inline constexpr std::string_view app_origin = "orvanta-app://localhost";
// Name of the script message handler the page posts to.
inline constexpr std::string_view message_handler = "orvanta";

struct BridgeMessage {
    std::string cmd;
    Json args;
    std::string token;  // the bridge token the sending script held, "" when none
};

// What a message from the page may be: 64 levels of nesting and 1 MiB, far beyond any command's
// arguments.
inline constexpr JsonLimits bridge_limits{64, std::size_t{1} << 20};

// A message from the page must be {cmd: text, args?: object, token?: text}, within bridge_limits
// (checked before anything else reads it).
std::expected<BridgeMessage, std::string> parse_bridge_message(std::string_view json);

// "scheme://host[:port]" of an absolute URL, lower-cased scheme and host; empty when
// the text is not an absolute URL with an authority.
std::string origin_of(std::string_view url);

// A fresh random token (hex) for one run of the host.
std::string make_bridge_token();

// Script defining window.__orvanta_ipc (invoke, channels), injected into the top frame only
// and only wired up on one of `origins`. Every message it posts carries `token`, which no
// other frame can know, so the host tells the app's own main frame from any subframe that
// reaches the message handler (a sandboxed srcdoc or a data: frame can).
std::string bridge_script(std::string_view token, const std::vector<std::string>& origins);

// The Content-Security-Policy served with the assets (see the definition for the reasons).
std::string_view content_security_policy();

// Whether a frame may navigate to `url`: only to one of `origins`, so neither a remote page
// nor an address without a host (about:blank, data:, blob:, javascript:) replaces the app
// or runs in a frame of it.
bool navigation_allowed(std::string_view url, const std::vector<std::string>& origins);
// User style sheet for a page drawn without compositing: modal backdrops dimmed more strongly in
// place of the blur WebKit does not draw then.
std::string_view no_compositing_style_sheet();
// Script that sends clicks on external links (new window, or Ctrl/Shift) to open_url.
std::string_view clicked_links_script();
// Script that posts the wall-clock time (ms) to `orvantaBench` once #root has content.
std::string_view first_render_script();
// JavaScript that hands one message to channel `id` in the page.
std::string channel_delivery_script(std::uint64_t id, const Json& message);

}  // namespace orvanta::shell
