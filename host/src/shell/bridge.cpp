#include "shell/bridge.hpp"

#include <algorithm>

namespace orvanta::shell {

std::expected<BridgeMessage, std::string> parse_bridge_message(std::string_view json) {
    Json message = Json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (message.is_discarded() || !message.is_object()) return std::unexpected("malformed command message");
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
        return std::unexpected("malformed command message: missing command name");
    auto args = message.find("args");
    if (args != message.end() && !args->is_null() && !args->is_object())
        return std::unexpected("malformed command message: arguments must be an object");
    return BridgeMessage{cmd->get<std::string>(),
                         args == message.end() || args->is_null() ? Json::object() : *args};
}

std::string origin_of(std::string_view url) {
    const auto colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0) return {};
    const auto scheme = url.substr(0, colon);
    if (!std::ranges::all_of(scheme, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }))
        return {};
    auto rest = url.substr(colon + 3);
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    if (authority.empty()) return {};
    std::string out = std::string(scheme) + "://" + std::string(authority);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view bridge_script() {
    static constexpr std::string_view script = R"JS((() => {
  if (window.__orvanta_ipc) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orvanta;
  if (!handler) return;
  const callbacks = new Map();
  let next = 1;
  Object.defineProperty(window, "__orvanta_ipc", {
    configurable: false,
    writable: false,
    value: Object.freeze({
      invoke: (cmd, args) => handler.postMessage({ cmd, args: args === undefined ? {} : args }),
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
    return script;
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
