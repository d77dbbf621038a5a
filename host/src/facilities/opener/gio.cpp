// Linux backend of the opener: the desktop's default handler through GIO (no shell).

#include <gio/gio.h>

#include "facilities/opener/opener.hpp"

namespace orvanta::opener {

Launcher default_launcher() {
    return [](const std::string& url) -> std::expected<void, std::string> {
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
        std::string text = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return std::unexpected("Failed to open URL: " + text);
    };
}

}  // namespace orvanta::opener
