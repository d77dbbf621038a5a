// Linux backend of the shell: GTK 3 window, WebKitGTK 4.1 web view.

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/hand_over.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk_ptr.hpp"
#include "shell/shell.hpp"

namespace orvanta::shell {

// With a null context this targets the default main context, the one the loop made in create()
// runs; GLib runs the function at once when the caller already owns that context, otherwise it
// queues it there.
void post_to_main(std::function<void()> fn) {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // Removing the source makes each posted function run once; the destroy notify below
            // then reclaims the same pointer through take_back.
            return G_SOURCE_REMOVE;
        },
        hand_over(std::move(fn)), [](gpointer data) { take_back<std::function<void()>>(data); });
}

// Each option is set only when the variable is absent, and only those names are returned: with
// JSC_useFTLJIT already exported, the user's value stays and the result is just
// {"JSC_forceRAMSize"}.
std::vector<std::string> tune_engine_environment() {
    // JavaScriptCore reads its options from JSC_* variables in the web process's environment.
    static constexpr std::pair<const char*, const char*> options[] = {
        // The engine sizes its heap from the machine's memory and, on a machine with many
        // gigabytes, lets it double between collections; as on a 256 MB machine it collects
        // sooner. Opening and leaving 50 chats and 50 documents grew the web process by 146 MB
        // with the default and by 60 MB with this, for the same time spent collecting.
        {"JSC_forceRAMSize", "268435456"},
        // No fourth compiler tier: its compilations hold on to 10 to 25 MB more over the same
        // use, and the third tier already runs the interface's hot loops within about 15% of it.
        {"JSC_useFTLJIT", "0"},
    };
    std::vector<std::string> set;
    for (const auto& [name, value] : options) {
        if (g_getenv(name)) continue;
        g_setenv(name, value, FALSE);
        set.emplace_back(name);
    }
    return set;
}

namespace {

// The page's view, shared with channels so that a message sent after the window is gone
// is dropped instead of touching a freed view. `page` counts main-frame commits: a channel
// belongs to the page that passed it and goes quiet once another page replaced it (its
// callback ids would name the new page's callbacks). Only touched on the main thread.
struct ViewHandle {
    // Null before open_window() and again from ~Impl on, which is what makes a late delivery a
    // no-op.
    WebKitWebView* view = nullptr;
    // Raised by on_page_committed; a channel compares it with the value it was created under.
    std::uint64_t page = 0;
};

// A channel handed to a command: send() only packs its state into a closure for the main loop,
// where the view and page are checked, so commands may send after the page or window is gone.
class WebChannel final : public Channel {
public:
    WebChannel(std::uint64_t id, std::weak_ptr<ViewHandle> view, std::uint64_t page)
        : id_(id), view_(std::move(view)), page_(page) {}

    void send(Json message) override {
        // Everything is captured by value, so the closure does not depend on this channel object
        // still existing when it runs.
        post_to_main([id = id_, view = view_, page = page_, message = std::move(message)] {
            auto handle = view.lock();
            // For example, a channel made while page was 3 goes quiet after a reload raises it to
            // 4, as it does once ~Impl has cleared the view pointer.
            if (!handle || !handle->view || handle->page != page) return;
            const std::string script = channel_delivery_script(id, message);
            // Fire and forget: no cancellable and no completion callback, so a script error in the
            // page is not reported back.
            webkit_web_view_evaluate_javascript(handle->view, script.c_str(), static_cast<gssize>(script.size()),
                                                nullptr, nullptr, nullptr, nullptr, nullptr);
        });
    }
    std::uint64_t id() const override { return id_; }

private:
    std::uint64_t id_;
    std::weak_ptr<ViewHandle> view_;
    std::uint64_t page_;
};

// The app's own origin; in a development run the development server's instead.
std::vector<std::string> allowed_origins(const Options& options) {
    return {options.dev_url ? origin_of(*options.dev_url) : std::string(app_origin)};
}

}  // namespace

// State of the one window and view; signal handlers and scheme callbacks receive a pointer to it,
// so it must live as long as the context and widgets it owns.
struct Shell::Impl {
    Options options;
    // Held by reference: the dispatcher passed to create() has to outlive the Shell.
    const Dispatcher& dispatcher;
    // Created in create() on the default context; run() and quit() drive it.
    GMainLoop* loop = nullptr;
    WebKitWebContext* context = nullptr;  // owned
    // Ref-sunk in open_window(), so this pointer owns a reference that ~Impl drops by destroying
    // the widget.
    GtkWidget* window = nullptr;          // owned by GTK once shown
    // Channels hold only weak references to this, so they never keep the view alive.
    std::shared_ptr<ViewHandle> view = std::make_shared<ViewHandle>();
    // Set by quit(); run() returns at once when it is already set, and exists() reports false from
    // then on.
    bool quitting = false;
    bool first_load_seen = false;
    // Fixed at construction and used for both the bridge script and every navigation and message
    // check.
    const std::vector<std::string> origins;
    // One token per Impl, made at construction; the same value is baked into the bridge script and
    // compared in on_message.
    const std::string bridge_token = make_bridge_token();

    // origins is declared after options, so allowed_origins reads the already moved-in member;
    // reordering the fields would make it read a moved-from Options.
    Impl(Options o, const Dispatcher& d) : options(std::move(o)), dispatcher(d), origins(allowed_origins(options)) {}
    ~Impl() {
        // The view pointer is cleared first so that deliveries still queued on the main loop find
        // it null and drop their message instead of reaching a destroyed view.
        view->view = nullptr;
        if (window) gtk_widget_destroy(window);
        if (context) g_object_unref(context);
        if (loop) g_main_loop_unref(loop);
    }

    void build_context();
    WebKitWebView* build_view();
    void serve_asset(WebKitURISchemeRequest* request) const;
    void on_message(WebKitWebView* source, JSCValue* value, WebKitScriptMessageReply* reply);
    void on_page_committed();
    void on_load_finished();
    static void answer(WebKitScriptMessageReply* reply, JSCContext* ctx, CommandResult result);
};

void Shell::Impl::build_context() {
    // The context keeps its own reference to the data manager, so dropping ours right after leaves
    // it alive for as long as the context.
    auto* manager = webkit_website_data_manager_new("base-data-directory", options.data_dir.c_str(),
                                                    "base-cache-directory", options.cache_dir.c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    // One local document whose assets come from memory: no back/forward page cache and only a
    // small resource cache (the web browser model keeps both large).
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    // Registered with this Impl as data and no destroy notify: ~Impl unrefs the context, so the
    // callback cannot outlive the object it calls.
    webkit_web_context_register_uri_scheme(
        context, std::string(app_scheme).c_str(),
        [](WebKitURISchemeRequest* request, gpointer self) { static_cast<Impl*>(self)->serve_asset(request); }, this,
        nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    // Marks the app scheme as secure and CORS-capable for the engine's checks; the
    // Access-Control-Allow-Origin header in serve_asset is the answer CORS then looks for.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(app_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(app_scheme).c_str());

    // Automation is allowed only when asked for; each new session is told the application's name
    // and version and given the existing view rather than a new one.
    if (options.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                             auto* impl = static_cast<Impl*>(self);
                             auto* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, impl->options.application_name.c_str());
                             webkit_application_info_set_version(info, 2, 1, 0);
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             g_signal_connect(
                                 session, "create-web-view",
                                 G_CALLBACK(+[](WebKitAutomationSession*, gpointer owner) -> WebKitWebView* {
                                     // Null when a session asks before open_window() has stored
                                     // the view.
                                     return static_cast<Impl*>(owner)->view->view;
                                 }),
                                 self);
                         }),
                         this);
    }
}

void Shell::Impl::serve_asset(WebKitURISchemeRequest* request) const {
    // A request without a path is served as "/"; a missing store or a store error finishes the
    // request with a not-found error carrying the store's message.
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = options.store ? options.store->serve(path ? path : "/")
                               : std::expected<assets::Asset, std::string>(std::unexpected("no asset store"));
    if (!asset) {
        g_error_ptr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, asset.error().c_str()));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    // The body's bytes stay with the GBytes (and the stream reading it) until WebKit is done with them.
    auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(asset->bytes));
    // Kept before release() so the size can still be read below; the vector it points to stays
    // alive inside the GBytes.
    const auto* bytes = owned.get();
    GBytes* data = g_bytes_new_with_free_func(
        bytes->data(), bytes->size(), [](gpointer p) { take_back<std::vector<std::uint8_t>>(p); }, owned.release());
    g_object_ptr<GInputStream> stream(g_memory_input_stream_new_from_bytes(data));
    // The memory stream holds its own reference to the GBytes, so only ours is dropped here.
    g_bytes_unref(data);
    g_object_ptr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(bytes->size())));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), asset->mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Every asset carries the same three headers: cross-origin reads only from the app's origin,
    // revalidation on each load, and the policy from content_security_policy().
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(app_origin).c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(content_security_policy()).c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Consumes the reply and context references on_message took, so it must run exactly once per
// message; each path of on_message ends in one call.
void Shell::Impl::answer(WebKitScriptMessageReply* reply, JSCContext* ctx, CommandResult result) {
    if (result) {
        // Strings with invalid UTF-8 are replaced during serialisation instead of throwing, so a
        // bad byte in a result cannot abort the reply.
        const std::string json = result->dump(-1, ' ', false, Json::error_handler_t::replace);
        g_object_ptr<JSCValue> value(jsc_value_new_from_json(ctx, json.c_str()));
        webkit_script_message_reply_return_value(reply, value.get());
    } else {
        webkit_script_message_reply_return_error_message(reply, result.error().c_str());
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(ctx);
}

void Shell::Impl::on_message(WebKitWebView* source, JSCValue* value, WebKitScriptMessageReply* reply) {
    JSCContext* ctx = jsc_value_get_context(value);
    // Both references are taken up front because the answer may come later, from the dispatcher's
    // callback, after this handler has returned.
    g_object_ref(ctx);
    webkit_script_message_reply_ref(reply);

    // The check uses the view's current URI, the main frame's page, so a message arriving while
    // the view shows a foreign address is refused before its contents are read.
    const char* uri = webkit_web_view_get_uri(source);
    if (!navigation_allowed(uri ? uri : "", origins)) {
        answer(reply, ctx, std::unexpected(std::string("Commands are not allowed from this origin")));
        return;
    }
    g_str_ptr json(jsc_value_to_json(value, 0));
    auto message = parse_bridge_message(json ? json.get() : "");
    if (!message) {
        std::cerr << "Refused a message from the page: " << message.error() << std::endl;
        answer(reply, ctx, std::unexpected(message.error()));
        return;
    }
    // Any frame can post to the handler; only the main frame's bridge holds the token.
    if (message->token != bridge_token) {
        answer(reply, ctx, std::unexpected(std::string("Commands are not allowed from this frame")));
        return;
    }
    std::weak_ptr<ViewHandle> weak_view = view;
    // Channels made for this invocation capture the page number as it is now, so they go quiet
    // once the page is replaced.
    Invocation invocation(std::move(message->args), [weak_view, page = view->page](std::uint64_t id) -> ChannelPtr {
        return std::make_shared<WebChannel>(id, weak_view, page);
    });
    // Wherever the dispatcher calls back from, the reply is made on the main loop, where the
    // engine's reply object may be used.
    dispatcher.dispatch(message->cmd, std::move(invocation), [reply, ctx](CommandResult result) {
        post_to_main([reply, ctx, result = std::move(result)]() mutable { answer(reply, ctx, std::move(result)); });
    });
}

void Shell::Impl::on_load_finished() {
    // Reloads finish loading too; the flag keeps on_first_load to the very first one.
    if (first_load_seen) return;
    first_load_seen = true;
    if (options.on_first_load) options.on_first_load();
}

void Shell::Impl::on_page_committed() {
    // The counter is raised before the callback runs, so channels from the previous page are
    // already stale when it starts.
    ++view->page;
    if (options.on_page_committed) options.on_page_committed();
}

WebKitWebView* Shell::Impl::build_view() {
    auto* content = webkit_user_content_manager_new();
    // Scripts run at document start, before any of the page's own scripts, so window.__orvanta_ipc
    // exists before the app asks for it.
    auto add_script = [&](std::string_view source, WebKitUserContentInjectedFrames frames) {
        auto* script = webkit_user_script_new(std::string(source).c_str(), frames,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    };
    add_script(bridge_script(bridge_token, origins), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
    // Injected into all frames, but the script returns early wherever window.__orvanta_ipc is
    // absent, which is every frame but the top one.
    add_script(clicked_links_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
    // The view below is painted without compositing.
    auto* sheet = webkit_user_style_sheet_new(std::string(no_compositing_style_sheet()).c_str(),
                                              WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER,
                                              nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);
    // The benchmark handler and script are added only when a first-render report was requested.
    if (options.report_first_render) {
        add_script(first_render_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
        webkit_user_content_manager_register_script_message_handler(content, "orvantaBench");
        g_signal_connect(content, "script-message-received::orvantaBench",
                         G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
                             // Static, so only the first message in the life of the process is
                             // printed, even across reloads or repeated messages.
                             static bool reported = false;
                             if (reported) return;
                             reported = true;
                             g_str_ptr text(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
                             std::printf("bench: first render at %s\n", text.get());
                             std::fflush(stdout);
                         }),
                         nullptr);
    }

    auto* web_view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                     "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
    // The web view now holds the content manager, so the pointer stays valid for the handler
    // registration below.
    g_object_unref(content);
    // A null world name registers the handler in the page's default script world, the one the
    // bridge script runs in.
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, std::string(message_handler).c_str(), nullptr);
    g_signal_connect(content, ("script-message-with-reply-received::" + std::string(message_handler)).c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) -> gboolean {
                         auto* impl = static_cast<Impl*>(self);
                         impl->on_message(impl->view->view, value, reply);
                         // Returning TRUE tells WebKit the reply will be given; on_message always
                         // ends with a call to answer, now or later.
                         return TRUE;
                     }),
                     this);

    g_signal_connect(web_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         // Commits feed the page counter; finishes feed the one-time first-load
                         // callback.
                         if (event == WEBKIT_LOAD_COMMITTED) static_cast<Impl*>(self)->on_page_committed();
                         if (event == WEBKIT_LOAD_FINISHED) static_cast<Impl*>(self)->on_load_finished();
                     }),
                     this);

    // Every frame stays on the app's origin; new windows are not opened in the app.
    g_signal_connect(web_view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) -> gboolean {
                         // Requests for a new window are refused outright; returning TRUE marks
                         // the decision as handled.
                         if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                             webkit_policy_decision_ignore(decision);
                             return TRUE;
                         }
                         // Other decisions, such as response decisions, keep WebKit's default
                         // handling.
                         if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                         auto* action = webkit_navigation_policy_decision_get_navigation_action(
                             WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                         const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                         if (navigation_allowed(uri ? uri : "", static_cast<Impl*>(self)->origins)) return FALSE;
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                     }),
                     this);

    auto* settings = webkit_web_view_get_settings(web_view);
    // The inspector is enabled only in runs that load the development server.
    webkit_settings_set_enable_developer_extras(settings, options.dev_url.has_value());
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    // The page is painted without GPU compositing: the web process then holds no GL context and
    // no layer backing stores (about 100 MB less here). The interface has no WebGL and no large
    // composited animations that would need it.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return web_view;
}

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Shell::~Shell() = default;

std::expected<std::unique_ptr<Shell>, std::string> Shell::create(Options options, const Dispatcher& dispatcher) {
    // Null arguments: GTK parses no command-line options here; the check fails instead of exiting
    // when no display can be opened.
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected(std::string("Failed to initialize GTK: cannot open display"));
    auto impl = std::make_unique<Impl>(std::move(options), dispatcher);
    // The loop is created on the default main context, which is where post_to_main queues its
    // work.
    impl->loop = g_main_loop_new(nullptr, FALSE);
    // The context, with the app scheme registered, exists before open_window() builds the view on
    // it.
    impl->build_context();
    return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

namespace {
// Any failure (no store, no path, asset missing, unreadable PNG) leaves the window with its
// default icon and no error.
void set_icon(GtkWindow* window, const assets::Store* store, const std::string& path) {
    if (!store || path.empty() || !store->find(path)) return;
    auto icon = store->serve(path);
    if (!icon) return;
    g_object_ptr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    if (gdk_pixbuf_loader_write(loader.get(), icon->bytes.data(), icon->bytes.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr)) {
        if (auto* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_icon(window, pixbuf);
    }
}
}  // namespace

std::expected<void, std::string> Shell::open_window() {
    Impl& s = *impl_;
    s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Takes the floating reference, so Impl owns the window, matching the destroy in ~Impl.
    g_object_ref_sink(s.window);
    gtk_widget_set_name(s.window, s.options.window.label.c_str());
    gtk_window_set_title(GTK_WINDOW(s.window), s.options.window.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(s.window), s.options.window.width, s.options.window.height);
    set_icon(GTK_WINDOW(s.window), s.options.store, s.options.window.icon_asset);

    WebKitWebView* view = s.build_view();
    // Publishing the view here is what lets channels and automation sessions reach it.
    s.view->view = view;
    gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(view));
    // window.close() from the page ends the loop the same way as closing the window.
    g_signal_connect(view, "close",
                     G_CALLBACK(+[](WebKitWebView*, gpointer self) { static_cast<Shell*>(self)->quit(); }), this);
    g_signal_connect(s.window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         // Returning TRUE stops GTK from destroying the window itself; it is torn
                         // down by ~Impl after the loop ends.
                         static_cast<Shell*>(self)->quit();
                         return TRUE;
                     }),
                     this);

    const std::string start = s.options.dev_url ? *s.options.dev_url : std::string(app_origin) + "/";
    webkit_web_view_load_uri(view, start.c_str());
    gtk_widget_show_all(s.window);
    return {};
}

void Shell::run() {
    // Skipped when quit() came first, so a quit before run() is not lost.
    if (!impl_->quitting) g_main_loop_run(impl_->loop);
}

void Shell::quit() {
    // The flag is set even before the loop runs, which is what lets run() and exists() see an
    // early quit.
    impl_->quitting = true;
    if (impl_->loop) g_main_loop_quit(impl_->loop);
}

// True from open_window() until quit().
bool Shell::exists() const { return impl_->window != nullptr && !impl_->quitting; }

void Shell::present() {
    // Posted so any thread may call it; exists() is checked again when the closure runs on the
    // main loop, as the window may have closed in between.
    post_to_main([this] {
        if (!exists()) return;
        GtkWindow* window = GTK_WINDOW(impl_->window);
        gtk_widget_grab_focus(impl_->window);
        gtk_window_deiconify(window);
        gtk_widget_show(impl_->window);
        gtk_window_present(window);
    });
}

// Bound to the page shown at the moment of the call, not to any later one.
ChannelPtr Shell::channel(std::uint64_t id) { return std::make_shared<WebChannel>(id, impl_->view, impl_->view->page); }

}  // namespace orvanta::shell
