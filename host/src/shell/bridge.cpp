#include "shell/bridge.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

namespace orvanta::shell {

std::expected<BridgeMessage, std::string> parse_bridge_message(std::string_view json) {
    if (auto within = check_json_limits(json, bridge_limits); !within)
        return std::unexpected("command message over a limit: " + within.error());
    Json message = Json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (message.is_discarded() || !message.is_object()) return std::unexpected("malformed command message");
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
        return std::unexpected("malformed command message: missing command name");
    auto args = message.find("args");
    if (args != message.end() && !args->is_null() && !args->is_object())
        return std::unexpected("malformed command message: arguments must be an object");
    auto token = message.find("token");
    return BridgeMessage{cmd->get<std::string>(), args == message.end() || args->is_null() ? Json::object() : *args,
                         token != message.end() && token->is_string() ? token->get<std::string>() : std::string()};
}

std::string make_bridge_token() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) std::abort();  // no randomness: no bridge that could be trusted
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// The policy must let the app reach its two peers. The account server's address is a build
// setting, but the box is wherever the user says it is (any http(s) address on the network,
// and ws: for its socket channel), so connections cannot be narrowed to a host list: they
// are limited to the http(s) and ws(s) schemes. What the policy closes is what an injected
// page would need: scripts only from the asset store (no inline or eval), no frames, no
// plugins, no <base> or form posts elsewhere. Styles allow inline: the component kit and
// toasts set style elements at run time. Images and media may come from the box.
std::string_view content_security_policy() {
    static constexpr std::string_view policy =
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
        "img-src 'self' data: blob: http: https:; media-src 'self' blob: http: https:; font-src 'self' data:; "
        "connect-src 'self' http: https: ws: wss:; worker-src 'self' blob:; frame-src 'none'; child-src 'self' blob:; "
        "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
    return policy;
}

bool navigation_allowed(std::string_view url, const std::vector<std::string>& origins) {
    const std::string origin = origin_of(url);
    return !origin.empty() && std::ranges::find(origins, origin) != origins.end();
}

std::string origin_of(std::string_view url) {
    const auto colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0) return {};
    const auto scheme = url.substr(0, colon);
    if (!std::ranges::all_of(scheme, [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        }))
        return {};
    auto rest = url.substr(colon + 3);
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    if (authority.empty()) return {};
    std::string out = std::string(scheme) + "://" + std::string(authority);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string bridge_script(std::string_view token, const std::vector<std::string>& origins) {
    // The token and origins go in as JSON strings; nothing else of the script varies.
    static constexpr std::string_view script = R"JS((() => {
  if (window.__orvanta_ipc || window !== window.top) return;
  if (!__ORIGINS__.includes(location.protocol + "//" + location.host)) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orvanta;
  if (!handler) return;
  const token = __TOKEN__;
  const callbacks = new Map();
  let next = 1;
  Object.defineProperty(window, "__orvanta_ipc", {
    configurable: false,
    writable: false,
    value: Object.freeze({
      invoke: (cmd, args) => handler.postMessage({ cmd, args: args === undefined ? {} : args, token }),
      register: (fn) => { const id = next++; callbacks.set(id, fn); return id; },
      unregister: (id) => { callbacks.delete(id); },
      deliver: (id, message) => {
        const fn = callbacks.get(id);
        if (!fn) return;
        try { fn(message); } catch (error) { console.error(error); }
      },
    }),
  });
})();)JS";
    std::string out(script);
    const auto put = [&](std::string_view marker, const std::string& value) {
        out.replace(out.find(marker), marker.size(), value);
    };
    put("__ORIGINS__", Json(origins).dump());
    put("__TOKEN__", Json(token).dump());
    return out;
}

// Without compositing WebKit draws no backdrop-filter, so a modal dialog's blurred backdrop
// would be only the light dim of the page's own style. A stronger dim stands in for the blur:
// it costs nothing, where a composited layer or a pre-blurred copy of the page would cost
// memory for as long as the dialog shows.
std::string_view no_compositing_style_sheet() {
    static constexpr std::string_view sheet =
        R"CSS([data-slot="dialog-overlay"] { background-color: rgb(0 0 0 / 0.7) !important; })CSS";
    return sheet;
}

std::string_view clicked_links_script() {
    static constexpr std::string_view script = R"JS((() => {
  const schemes = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((el) => el instanceof HTMLAnchorElement || el instanceof HTMLAreaElement);
    if (!link || !link.href) return;
    if (!(link.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URL(link.href, window.location.href); } catch { return; }
    if (url.origin === window.location.origin || !schemes.includes(url.protocol)) return;
    if (!window.__orvanta_ipc) return;
    event.preventDefault();
    window.__orvanta_ipc.invoke("open_url", { url: url.href }).catch((error) => console.error(error));
  });
})();)JS";
    return script;
}

std::string_view first_render_script() {
    static constexpr std::string_view script = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orvantaBench;
  if (!handler) return;
  const rendered = () => {
    const root = document.getElementById("root");
    return root !== null && root.childElementCount > 0;
  };
  const watch = () => {
    if (rendered()) return handler.postMessage(String(Date.now()));
    const observer = new MutationObserver(() => {
      if (!rendered()) return;
      observer.disconnect();
      handler.postMessage(String(Date.now()));
    });
    observer.observe(document.documentElement, { childList: true, subtree: true });
  };
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", watch);
  else watch();
})();)JS";
    return script;
}

std::string channel_delivery_script(std::uint64_t id, const Json& message) {
    return "window.__orvanta_ipc && window.__orvanta_ipc.deliver(" + std::to_string(id) + ", " +
           message.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
}

}  // namespace orvanta::shell
