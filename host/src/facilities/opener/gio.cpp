// Linux backend of the opener: the desktop's default handler through GIO (no shell).

#include <gio/gio.h>

#include "facilities/opener/opener.hpp"

namespace orvanta::opener {

// Returns a closure that owns the list of names. Each launch makes a new launch context and unsets
// every listed variable in it, so the handler started for the URL does not inherit them. The
// context and any GError are freed before the result is returned.
Launcher default_launcher(std::vector<std::string> withheld) {
    return [withheld = std::move(withheld)](const std::string& url) -> std::expected<void, std::string> {
        GAppLaunchContext* context = g_app_launch_context_new();
        for (const auto& name : withheld) g_app_launch_context_unsetenv(context, name.c_str());
        GError* error = nullptr;
        const bool launched = g_app_info_launch_default_for_uri(url.c_str(), context, &error);
        g_object_unref(context);
        if (launched) return {};
        std::string text = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return std::unexpected("Failed to open URL: " + text);
    };
}

}  // namespace orvanta::opener
