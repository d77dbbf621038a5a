// BlueZ backend: the org.bluez D-Bus API of BlueZ 5 (doc/adapter-api.txt,
// device-api.txt, gatt-api.txt) through GIO's GDBus.
//
// Threading. The backend runs a thread of its own with its own GMainContext; the bus
// connection, the signal subscriptions and the mirror of BlueZ's object tree live on
// that thread only, so they need no lock, and BlueZ's signals are applied in the order
// they arrive relative to the replies to our own calls. A command (on the host's worker
// pool) hands a small job to that thread and waits for its answer with a deadline.
// Synchronous GDBus calls straight from the workers were the alternative; we did not
// take it because a connect is only done when a *signal* says the services are
// resolved, and notifications and link drops arrive as signals at any time: signals
// need a main context to be delivered on, and using the GTK loop's default context for
// them would put Bluetooth bookkeeping on the UI thread and share the mirror between
// threads.

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "core/hand_over.hpp"
#include "facilities/ble/backend.hpp"
#include "shell/gtk_ptr.hpp"

namespace orvanta::ble {

namespace {

using shell::g_object_ptr;
using shell::g_str_ptr;

// Destination of every method call and the sender filter for BlueZ's signals.
constexpr const char* bluez_service = "org.bluez";
constexpr const char* adapter_iface = "org.bluez.Adapter1";
constexpr const char* device_iface = "org.bluez.Device1";
constexpr const char* characteristic_iface = "org.bluez.GattCharacteristic1";
// Supplies GetManagedObjects for the initial snapshot, and InterfacesAdded and InterfacesRemoved
// for later changes to it.
constexpr const char* object_manager_iface = "org.freedesktop.DBus.ObjectManager";
// PropertiesChanged on this interface keeps the mirrored property maps current.
constexpr const char* properties_iface = "org.freedesktop.DBus.Properties";

// Deadline for ordinary calls; a call that runs out maps to the "did not answer in time" text.
constexpr int call_timeout_ms = 10'000;
// BlueZ abandons a connection attempt on its own after some 20 to 30 seconds.
constexpr int connect_timeout_ms = 35'000;
// How long a connect waits, after BlueZ's Connect reply, for ServicesResolved to become true.
constexpr guint services_timeout_ms = 20'000;
// Longer than any job's own deadlines: reached only if the bridge thread is stuck.
constexpr auto wait_limit = std::chrono::seconds(75);

// --- GLib ownership ------------------------------------------------------------------

class Variant {
public:
    // Holds one GVariant reference: a copy adds a reference and a move transfers it, so maps of
    // Variant can be copied without manual ref counting.
    Variant() = default;
    // Takes a reference the caller owns (sinking a floating one).
    static Variant take(GVariant* v) {
        Variant out;
        out.v_ = v ? g_variant_take_ref(v) : nullptr;
        return out;
    }
    Variant(const Variant& other) : v_(other.v_ ? g_variant_ref(other.v_) : nullptr) {}
    Variant(Variant&& other) noexcept : v_(std::exchange(other.v_, nullptr)) {}
    // Taking the argument by value lets copy and move assignment share one swap; the old reference
    // leaves with the parameter.
    Variant& operator=(Variant other) noexcept {
        std::swap(v_, other.v_);
        return *this;
    }
    ~Variant() {
        if (v_) g_variant_unref(v_);
    }
    GVariant* get() const { return v_; }
    explicit operator bool() const { return v_ != nullptr; }

private:
    GVariant* v_ = nullptr;
};

// Destroying the source detaches it from its context so its callback cannot run again, then drops
// this holder's reference.
struct SourceDestroy {
    void operator()(GSource* source) const {
        g_source_destroy(source);
        g_source_unref(source);
    }
};
using source_ptr = std::unique_ptr<GSource, SourceDestroy>;

using Task = std::function<void()>;

// Dispatch callback for every source made by attach; returning G_SOURCE_REMOVE makes each one fire
// at most once.
gboolean run_task(gpointer data) {
    Task task = *static_cast<Task*>(data);  // a copy: the source may be destroyed while it runs
    task();
    return G_SOURCE_REMOVE;
}
// Destroy notify: frees the Task handed over by attach once GLib drops the source's callback.
void free_task(gpointer data) { take_back<Task>(data); }

// Runs `task` on `context` when `source` fires; the caller owns the answer.
source_ptr attach(GSource* source, GMainContext* context, Task task) {
    // The Task moves to the heap for GLib, and free_task reclaims it. The returned holder keeps
    // the reference from the source's creation, while the context takes one of its own.
    g_source_set_callback(source, run_task, hand_over(std::move(task)), free_task);
    g_source_attach(source, context);
    return source_ptr(source);
}

// --- the mirror of BlueZ's objects ---------------------------------------------------

using Props = std::map<std::string, Variant>;
using Interfaces = std::map<std::string, Props>;
using Objects = std::map<std::string, Interfaces>;

// Each value from the iterator carries its own reference, which Variant::take adopts; a repeated
// key overwrites the earlier value.
void merge_props(Props& props, GVariant* dict /* a{sv} */) {
    GVariantIter iter;
    g_variant_iter_init(&iter, dict);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) props[key] = Variant::take(value);
}

// Builds an interface name to property map for one object; the iterator gives props as a new
// reference, hence the unref after merging.
Interfaces parse_interfaces(GVariant* dict /* a{sa{sv}} */) {
    Interfaces out;
    GVariantIter iter;
    g_variant_iter_init(&iter, dict);
    const gchar* name = nullptr;
    GVariant* props = nullptr;
    while (g_variant_iter_next(&iter, "{&s@a{sv}}", &name, &props)) {
        merge_props(out[name], props);
        g_variant_unref(props);
    }
    return out;
}

// Returns a property only if it has the expected D-Bus type, so a value of another type is treated
// as absent.
GVariant* find(const Props& props, const char* name, const GVariantType* type) {
    auto it = props.find(name);
    if (it == props.end() || !g_variant_is_of_type(it->second.get(), type)) return nullptr;
    return it->second.get();
}

std::optional<std::string> string_of(const Props& props, const char* name) {
    GVariant* v = find(props, name, G_VARIANT_TYPE_STRING);
    // Object paths are accepted as strings too, so properties of either type read the same way.
    if (!v) v = find(props, name, G_VARIANT_TYPE_OBJECT_PATH);
    if (!v) return std::nullopt;
    return std::string(g_variant_get_string(v, nullptr));
}

std::optional<bool> bool_of(const Props& props, const char* name) {
    GVariant* v = find(props, name, G_VARIANT_TYPE_BOOLEAN);
    if (!v) return std::nullopt;
    return g_variant_get_boolean(v) != FALSE;
}

// Only an ay is read; any other type, or a null pointer, gives no bytes.
Bytes bytes_of(GVariant* v) {
    if (!v || !g_variant_is_of_type(v, G_VARIANT_TYPE_BYTESTRING)) return {};
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(v, &size, 1));
    return {data, data + size};
}

// Changes case byte by byte; the unsigned char cast keeps std::tolower defined for bytes above
// 127.
std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
// Addresses are compared in upper case, the form the bridge passes in.
std::string upper(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Values of a{qv} or a{sv} whose variants hold bytes; anything else is skipped, as a
// stack that sends another shape tells us nothing we can pass on.
template <typename Key>
std::map<Key, Bytes> byte_map(const Props& props, const char* name, const char* type, const char* entry) {
    // A missing or mistyped dictionary yields an empty map.
    std::map<Key, Bytes> out;
    GVariant* dict = find(props, name, G_VARIANT_TYPE(type));
    if (!dict) return out;
    GVariantIter iter;
    g_variant_iter_init(&iter, dict);
    GVariant* value = nullptr;
    // Manufacturer data is keyed by D-Bus uint16 company ids. Service data is keyed by UUID
    // strings, lower-cased to match the bridge's UUID form.
    if constexpr (std::is_same_v<Key, std::uint16_t>) {
        guint16 key = 0;
        while (g_variant_iter_next(&iter, entry, &key, &value)) {
            out[key] = bytes_of(value);
            g_variant_unref(value);
        }
    } else {
        const gchar* key = nullptr;
        while (g_variant_iter_next(&iter, entry, &key, &value)) {
            out[lower(key)] = bytes_of(value);
            g_variant_unref(value);
        }
    }
    return out;
}

// Builds the page-facing record from a Device1 property map. Absent properties keep their
// defaults: empty address and name, not connected, no RSSI.
DeviceRecord record_of(const Props& props) {
    DeviceRecord device;
    device.address = upper(string_of(props, "Address").value_or(""));
    device.name = string_of(props, "Name").value_or("");
    device.is_connected = bool_of(props, "Connected").value_or(false);
    if (GVariant* rssi = find(props, "RSSI", G_VARIANT_TYPE_INT16)) device.rssi = g_variant_get_int16(rssi);
    if (GVariant* uuids = find(props, "UUIDs", G_VARIANT_TYPE_STRING_ARRAY)) {
        // g_variant_get_strv gives the caller an array whose strings stay owned by the variant, so
        // only the array is freed.
        g_autofree const gchar** list = g_variant_get_strv(uuids, nullptr);
        for (auto** u = list; u && *u; ++u) device.services.push_back(lower(*u));
    }
    device.manufacturer_data = byte_map<std::uint16_t>(props, "ManufacturerData", "a{qv}", "{qv}");
    device.service_data = byte_map<std::string>(props, "ServiceData", "a{sv}", "{&sv}");
    return device;
}

// True only for a path strictly below `parent`: with parent "/org/bluez/hci0",
// "/org/bluez/hci0/dev_X" passes, while "/org/bluez/hci01" and the parent itself fail. An empty
// parent never matches, so tests against an unset connected or scan path are false.
bool under(const std::string& path, const std::string& parent) {
    return !parent.empty() && path.size() > parent.size() + 1 && path.starts_with(parent) && path[parent.size()] == '/';
}

// --- errors --------------------------------------------------------------------------

struct CallError {
    std::string name;  // the D-Bus error name, empty when the failure was local
    std::string message;
    bool timed_out = false;
    bool bad_reply = false;  // the reply's type was not the one the API promises
};

// Copies the facts the backend needs out of a GError, so the caller can free the error at once.
CallError call_error(const GError* error) {
    CallError out;
    if (g_dbus_error_is_remote_error(error)) out.name = g_str_ptr(g_dbus_error_get_remote_error(error)).get();
    GError* copy = g_error_copy(error);
    // The remote error name is stripped from the copy only: the message reads as BlueZ wrote it,
    // while the untouched original still gives the name.
    g_dbus_error_strip_remote_error(copy);
    out.message = copy->message;
    g_error_free(copy);
    // A timeout is a local GIO error, so `name` stays empty for it.
    out.timed_out = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    // GDBus reports a reply whose signature differs from the requested reply type as
    // INVALID_ARGUMENT.
    out.bad_reply = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT);
    return out;
}

bool is_one_of(const std::string& name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The object or the whole stack is gone: for stopping and disconnecting, that is done.
bool is_gone(const CallError& e) {
    // Stopping a scan and disconnecting treat these errors as success, since the thing to be
    // stopped no longer exists.
    return is_one_of(e.name, {"org.freedesktop.DBus.Error.UnknownObject", "org.freedesktop.DBus.Error.UnknownMethod",
                              "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
                              "org.freedesktop.DBus.Error.Disconnected", "org.bluez.Error.NotConnected",
                              "org.bluez.Error.DoesNotExist"});
}

// BlueZ's and the bus's failures in the bridge's words. `missing` is what an unknown
// object means for this call (a device, a characteristic).
std::string text_for(const CallError& e, std::string_view missing = {}) {
    // Order matters: the local timeout and bad-reply flags are checked before any error name, and
    // the generic not-supported text comes last.
    if (e.timed_out) return errors::not_supported("Bluetooth did not answer in time");
    if (e.bad_reply) return std::string(errors::unexpected_callback);
    if (is_one_of(e.name,
                  {"org.freedesktop.DBus.Error.AccessDenied", "org.freedesktop.DBus.Error.AuthFailed",
                   "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", "org.bluez.Error.NotAuthorized"}))
        return std::string(errors::permission_denied);
    if (is_one_of(e.name, {"org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner"}))
        return errors::not_supported("the Bluetooth service is not running");
    if (e.name == "org.freedesktop.DBus.Error.Disconnected") return errors::not_supported("the system bus went away");
    if (e.name == "org.bluez.Error.NotConnected") return std::string(errors::not_connected);
    if (e.name == "org.bluez.Error.NotReady") return errors::not_supported("the Bluetooth adapter is off");
    // Unknown-object errors become the caller's own text only when one was given; otherwise they
    // fall through to the generic text.
    if (!missing.empty() &&
        is_one_of(e.name, {"org.freedesktop.DBus.Error.UnknownObject", "org.freedesktop.DBus.Error.UnknownMethod",
                           "org.bluez.Error.DoesNotExist"}))
        return std::string(missing);
    // Uses the error name when BlueZ sent an empty message.
    return errors::not_supported(e.message.empty() ? e.name : e.message);
}

// Turns a call failure into a Result carrying the mapped text.
template <typename T = void>
Result<T> fail(const CallError& e, std::string_view missing = {}) {
    return std::unexpected(text_for(e, missing));
}

using CallResult = std::expected<Variant, CallError>;
using CallDone = std::function<void(CallResult)>;

// Completion callback for call. It reclaims the continuation handed over there, so the
// continuation is freed on success and on failure alike, and passes it either the reply or the
// translated error.
void call_finished(GObject* source, GAsyncResult* result, gpointer data) {
    auto then = take_back<CallDone>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        auto e = call_error(error);
        g_error_free(error);
        (*then)(std::unexpected(std::move(e)));
        return;
    }
    (*then)(Variant::take(reply));
}

// Builds a floating a{sv} from key and value pairs; the builder consumes the floating values, and
// the floating result is consumed by whatever g_variant_new takes it.
GVariant* options(std::initializer_list<std::pair<const char*, GVariant*>> entries) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    for (auto [key, value] : entries) g_variant_builder_add(&builder, "{sv}", key, value);
    return g_variant_builder_end(&builder);
}

// --- the backend ---------------------------------------------------------------------

class BluezBackend final : public Backend {
public:
    // Only the context and loop are made here. The thread and the bus start with the first
    // command, so a host that never uses Bluetooth never touches the bus.
    explicit BluezBackend(std::optional<std::string> bus_address)
        : bus_address_(std::move(bus_address)),
          context_(g_main_context_new()),
          loop_(g_main_loop_new(context_, FALSE)) {}

    // shutdown joins the thread first, so the loop and context are released only when nothing runs
    // on them any more.
    ~BluezBackend() override {
        shutdown();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    // Idempotent: the first call sets stopping_, and later calls return at once.
    void shutdown() override {
        {
            std::lock_guard lock(posting_);
            if (stopping_) return;
            stopping_ = true;
            // No thread was ever started, so there is nothing to quit or join.
            if (!thread_.joinable()) return;
            // Posted under the same lock that run posts under, so no job can be posted after the
            // quit request.
            post([this] { g_main_loop_quit(loop_); });
        }
        // Joined outside the lock, so a worker entering run meanwhile is refused at once instead
        // of waiting for the join.
        thread_.join();
    }

    // Must come before the first command, since the bridge thread reads events_ without a lock.
    void set_events(BackendEvents events) override { events_ = std::move(events); }

    // Each public call wraps a bridge-thread job in run and blocks on its answer. The job may
    // answer at once, or later from a reply, a signal or a timer.
    Result<void> start_scan() override {
        return run<void>([this](const Done<void>& done) { begin_scan(done); });
    }
    Result<void> stop_scan() override {
        return run<void>([this](const Done<void>& done) { end_scan(done); });
    }
    Result<void> connect(const std::string& address) override {
        return run<void>([this, address](const Done<void>& done) { begin_connect(address, done); });
    }
    Result<void> disconnect() override {
        return run<void>([this](const Done<void>& done) { end_link(done); });
    }
    Result<void> write(const std::string& characteristic, const Bytes& data, WriteType type) override {
        return run<void>([=, this](const Done<void>& done) { write_value(characteristic, data, type, done); });
    }
    Result<Bytes> read(const std::string& characteristic) override {
        return run<Bytes>([=, this](const Done<Bytes>& done) { read_value(characteristic, done); });
    }
    Result<void> subscribe(const std::string& characteristic) override {
        return run<void>([=, this](const Done<void>& done) { notify(characteristic, true, done); });
    }
    Result<void> unsubscribe(const std::string& characteristic) override {
        return run<void>([=, this](const Done<void>& done) { notify(characteristic, false, done); });
    }
    // Permission is judged by trying to read BlueZ's object tree: a permission-denied failure is
    // reported as false, any other failure as an error.
    Result<bool> permitted() override {
        return run<bool>([this](const Done<bool>& done) {
            with_objects([done](Result<void> ready) {
                if (ready) return done(true);
                if (ready.error() == errors::permission_denied) return done(false);
                done(std::unexpected(ready.error()));
            });
        });
    }

private:
    // Continuation a job calls with its result; run's wrapper keeps only the first call.
    template <typename T>
    using Done = std::function<void(Result<T>)>;

    // --- hand-over between the workers and the bridge thread ---

    template <typename T>
    Result<T> run(std::function<void(Done<T>)> job) {
        // The promise and the flag are shared with the continuation, which may outlive this call
        // when the wait gives up.
        auto promise = std::make_shared<std::promise<Result<T>>>();
        auto answered = std::make_shared<std::atomic<bool>>(false);
        auto future = promise->get_future();
        Done<T> done = [promise, answered](Result<T> result) {
            // exchange lets only the first answer set the promise; a second set_value would throw.
            if (!answered->exchange(true)) promise->set_value(std::move(result));
        };
        {
            // Once stopping, nothing is posted: no thread would be left to run it.
            std::lock_guard lock(posting_);
            // Once shutdown has begun, a call is refused here, and no thread is started for it.
            if (stopping_) return std::unexpected(errors::not_supported("Bluetooth is shutting down"));
            // The bridge thread is started lazily, by the first command.
            if (!thread_.joinable()) thread_ = std::thread([this] { thread_main(); });
            // The job and the continuation are copied into the posted task, which the bridge
            // thread runs in its own context.
            post([this, job = std::move(job), done] {
                // Jobs still queued when the loop quits run in the final flush: refuse them there.
                if (stopping_) return done(std::unexpected(errors::not_supported("Bluetooth is shutting down")));
                job(done);
            });
        }
        // This wait is a backstop: the D-Bus deadlines of every job are shorter, so it expires
        // only if the bridge thread is stuck. A late answer then goes into the abandoned shared
        // promise.
        if (future.wait_for(wait_limit) != std::future_status::ready)
            return std::unexpected(errors::not_supported("Bluetooth did not answer in time"));
        return future.get();
    }

    // The context keeps the source until it has run.
    void post(Task task) { g_source_unref(attach(g_idle_source_new(), context_, std::move(task)).release()); }

    // Body of the bridge thread. It runs the loop until shutdown's quit, then winds down on the
    // same thread that owns the bus and the mirror.
    void thread_main() {
        // Making the context thread-default makes GDBus deliver async replies and subscribed
        // signals on it.
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        // Otherwise a connect still waiting for services would keep its caller blocked until the
        // wait limit.
        if (pending_) finish_connect(errors::fail(errors::not_supported("Bluetooth is shutting down")));
        // Closing the bus also cuts short any calls still in flight.
        drop_bus(true);
        // Let calls cut short by the close deliver their callbacks, so nothing they own leaks.
        while (g_main_context_iteration(context_, FALSE)) {}
        g_main_context_pop_thread_default(context_);
    }

    // --- the bus and the mirror (bridge thread only from here on) ---

    Result<void> ensure_bus() {
        // The connection is made lazily and reused. After the bus closes, bus_ is empty and the
        // next command reconnects.
        if (bus_) return {};
        GError* error = nullptr;
        // An explicit address wins; otherwise GIO resolves the system bus address, setting `error`
        // if it fails.
        g_str_ptr address(bus_address_ ? g_strdup(bus_address_->c_str())
                                       : g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error));
        GDBusConnection* bus = nullptr;
        // These flags make GIO authenticate as a client and register with the message bus, which
        // calling BlueZ and receiving its signals requires.
        if (address)
            bus = g_dbus_connection_new_for_address_sync(
                address.get(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
        // Either step may fail; `error` is set by whichever one failed.
        if (!bus) {
            std::string why = error ? error->message : "unknown error";
            if (error) g_error_free(error);
            return errors::fail(errors::not_supported("cannot reach the system bus: " + why));
        }
        bus_.reset(bus);
        // Keeps the process running when this connection closes.
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        // A closed connection tears down the mirror, the link and the scan. The unary plus turns
        // the captureless lambda into a plain C function pointer.
        g_signal_connect(bus, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer self) {
                             static_cast<BluezBackend*>(self)->stack_gone(true);
                         }),
                         this);
        // Subscribed right after connecting and before GetManagedObjects is called, so no change
        // made after the snapshot is missed.
        subscribe_signals();
        return {};
    }

    // Handler is a template parameter, so one captureless lambda per handler can serve as the C
    // callback, with the backend passed as user data. No destroy notify is given, so drop_bus must
    // unsubscribe before the backend goes away.
    template <void (BluezBackend::*Handler)(const std::string& path, GVariant* parameters)>
    guint on_signal(const char* sender, const char* iface, const char* member, const char* arg0,
                    GDBusSignalFlags flags) {
        return g_dbus_connection_signal_subscribe(
            bus_.get(), sender, iface, member, nullptr, arg0, flags,
            [](GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant* parameters,
               gpointer self) { (static_cast<BluezBackend*>(self)->*Handler)(path, parameters); },
            this, nullptr);
    }

    // Only signals sent by BlueZ itself are believed (the bus resolves the name).
    void subscribe_signals() {
        // PropertiesChanged is matched on arg0 as a namespace, so only org.bluez interfaces
        // arrive; NameOwnerChanged is narrowed to BlueZ's name.
        signals_ = {
            on_signal<&BluezBackend::interfaces_added>(bluez_service, object_manager_iface, "InterfacesAdded", nullptr,
                                                       G_DBUS_SIGNAL_FLAGS_NONE),
            on_signal<&BluezBackend::interfaces_removed>(bluez_service, object_manager_iface, "InterfacesRemoved",
                                                         nullptr, G_DBUS_SIGNAL_FLAGS_NONE),
            on_signal<&BluezBackend::properties_changed>(bluez_service, properties_iface, "PropertiesChanged",
                                                         "org.bluez", G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE),
            on_signal<&BluezBackend::owner_changed>("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                                    bluez_service, G_DBUS_SIGNAL_FLAGS_NONE),
        };
    }

    // Pass `close` false when the connection has already closed by itself.
    void drop_bus(bool close) {
        if (!bus_) return;
        for (guint id : signals_) g_dbus_connection_signal_unsubscribe(bus_.get(), id);
        signals_.clear();
        // The "closed" handler is removed before closing, so closing here does not re-enter
        // stack_gone.
        g_signal_handlers_disconnect_by_data(bus_.get(), this);
        if (close) g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
        bus_.reset();
    }

    // Every method call goes through here. `parameters` must be floating or owned, and is consumed
    // on both branches. `then` is called once, either at once or from call_finished.
    void call(const std::string& path, const char* iface, const char* method, GVariant* parameters,
              const char* reply_type, int timeout_ms, CallDone then) {
        if (!bus_) {
            // Sinking and then unreferencing frees a floating argument that will never be sent.
            if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
            then(std::unexpected(CallError{"org.freedesktop.DBus.Error.Disconnected", "the system bus went away"}));
            return;
        }
        // No cancellable is passed; the call ends by reply, timeout or bus close.
        g_dbus_connection_call(bus_.get(), bluez_service, path.c_str(), iface, method, parameters,
                               reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE, timeout_ms,
                               nullptr, call_finished, hand_over(std::move(then)));
    }

    // Runs `next` once the bus is up and the mirror holds BlueZ's objects.
    void with_objects(const std::function<void(Result<void>)>& next) {
        // A failure to reach the bus is passed on as it is, already in the bridge's words.
        if (auto up = ensure_bus(); !up) return next(up);
        // synced_ stays true while signals keep the mirror current; stack_gone and owner_changed
        // reset it.
        if (synced_) return next({});
        // The reply type makes GDBus check the signature, so load_objects can unpack the reply
        // without further checks.
        call("/", object_manager_iface, "GetManagedObjects", nullptr, "(a{oa{sa{sv}}})", call_timeout_ms,
             [this, next](CallResult reply) {
                 if (!reply) return next(fail(reply.error()));
                 load_objects(reply->get());
                 next({});
             });
    }

    // The reply is newer than any signal that came before it, so it replaces the mirror.
    void load_objects(GVariant* reply) {
        // Clearing first drops objects that vanished while the mirror was out of sync.
        objects_.clear();
        // Child 0 unwraps the reply tuple to the a{oa{sa{sv}}} dictionary.
        g_autoptr(GVariant) dict = g_variant_get_child_value(reply, 0);
        GVariantIter iter;
        g_variant_iter_init(&iter, dict);
        const gchar* path = nullptr;
        GVariant* interfaces = nullptr;
        while (g_variant_iter_next(&iter, "{&o@a{sa{sv}}}", &path, &interfaces)) {
            objects_[path] = parse_interfaces(interfaces);
            g_variant_unref(interfaces);
        }
        synced_ = true;
    }

    // Null when the object or the interface is unknown; the pointer stays valid only until the
    // mirror changes.
    const Props* props_of(const std::string& path, const char* iface) const {
        auto object = objects_.find(path);
        if (object == objects_.end()) return nullptr;
        auto it = object->second.find(iface);
        return it == object->second.end() ? nullptr : &it->second;
    }

    // --- signals ---

    void interfaces_added(const std::string&, GVariant* parameters) {
        // The object path is read from the signal's body, not taken from the emitting path.
        const gchar* path = nullptr;
        g_autoptr(GVariant) interfaces = nullptr;
        g_variant_get(parameters, "(&o@a{sa{sv}})", &path, &interfaces);
        // Each announced interface replaces any earlier copy of its properties; the object's other
        // interfaces stay.
        for (auto& [iface, props] : parse_interfaces(interfaces)) objects_[path][iface] = std::move(props);
        // A newly announced device goes through the change path with an empty delta, so it may
        // complete a waiting connect or be reported during a scan.
        if (props_of(path, device_iface)) device_changed(path, {});
    }

    // Removes the named interfaces and reacts when the device or adapter in use disappears.
    void interfaces_removed(const std::string&, GVariant* parameters) {
        const gchar* raw = nullptr;
        g_autofree const gchar** removed = nullptr;
        // ^a&s gives an array the caller frees, whose strings point into `parameters`.
        g_variant_get(parameters, "(&o^a&s)", &raw, &removed);
        const std::string path = raw;
        auto object = objects_.find(path);
        if (object == objects_.end()) return;
        bool device_gone = false;
        bool adapter_gone = false;
        for (auto** iface = removed; iface && *iface; ++iface) {
            object->second.erase(*iface);
            device_gone |= std::string_view(*iface) == device_iface;
            adapter_gone |= std::string_view(*iface) == adapter_iface;
        }
        // An object with no interfaces left is dropped from the mirror.
        if (object->second.empty()) objects_.erase(object);
        // The checks are independent of one another; a device removed during a connect fails its
        // caller with device not found.
        if (device_gone && pending_ && pending_->path == path) finish_connect(errors::fail(errors::device_not_found));
        if (device_gone && path == connected_path_) lose_link();
        // An adapter can vanish without its devices being announced first.
        if (adapter_gone && under(connected_path_, path)) lose_link();
        // A connect in progress to a device of the removed adapter fails the same way.
        if (adapter_gone && pending_ && under(pending_->path, path))
            finish_connect(errors::fail(errors::device_not_found));
        // Removing the adapter being scanned ends the scan as if it had stopped on its own.
        if (adapter_gone && path == scan_adapter_) scan_ended_unasked();
    }

    // Applies one property change to the mirror, then routes it by interface.
    void properties_changed(const std::string& path, GVariant* parameters) {
        const gchar* iface = nullptr;
        g_autoptr(GVariant) changed = nullptr;
        g_autofree const gchar** invalidated = nullptr;
        g_variant_get(parameters, "(&s@a{sv}^a&s)", &iface, &changed, &invalidated);
        auto object = objects_.find(path);
        if (object == objects_.end()) return;  // not announced (yet); the next sync brings it
        auto it = object->second.find(iface);
        // An interface not yet announced for this object is ignored in the same way.
        if (it == object->second.end()) return;
        Props& props = it->second;
        // Changed values overwrite the stored ones, then invalidated names are removed.
        merge_props(props, changed);
        for (auto** name = invalidated; name && *name; ++name) props.erase(*name);

        // A separate map of only this signal's changes lets handlers tell "Connected became false
        // now" apart from a false value already stored.
        Props delta;
        merge_props(delta, changed);
        const std::string_view which = iface;
        if (which == device_iface) device_changed(path, delta);
        if (which == adapter_iface) adapter_changed(path, delta);
        if (which == characteristic_iface) characteristic_changed(path, delta);
    }

    void owner_changed(const std::string&, GVariant* parameters) {
        const gchar* name = nullptr;
        const gchar* old_owner = nullptr;
        const gchar* new_owner = nullptr;
        g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
        if (std::string_view(name) != bluez_service) return;
        // A non-empty old owner means a running BlueZ left or was replaced; a fresh start has an
        // empty old owner and tears nothing down.
        if (*old_owner) stack_gone(false);
        synced_ = false;  // a new BlueZ is read afresh on the next command
    }

    void device_changed(const std::string& path, const Props& delta) {
        // Before Connect has replied, a ServicesResolved change is not taken as success;
        // connect_replied checks for it then.
        if (pending_ && pending_->path == path && pending_->replied) {
            // Comparing the optional with false holds only when Connected is in this delta and
            // false; an absent key does nothing.
            if (bool_of(delta, "Connected") == false)
                finish_connect(errors::fail(errors::not_connected));
            else if (services_resolved(path))
                finish_connect({});
        }
        // Only a drop seen in this signal counts. A requested disconnect has already cleared
        // connected_path_, so it raises no link_lost.
        if (path == connected_path_ && bool_of(delta, "Connected") == false) lose_link();
        // During a scan, each change to a device under the scanned adapter reports it again.
        if (scanning_ && under(path, scan_adapter_)) report(path);
    }

    // Only the adapter being scanned matters here.
    void adapter_changed(const std::string& path, const Props& delta) {
        if (path != scan_adapter_) return;
        // Discovery stopping or the adapter powering off both end the scan; absent keys are
        // ignored.
        if (bool_of(delta, "Discovering") == false || bool_of(delta, "Powered") == false) scan_ended_unasked();
    }

    // Only paths with an active subscription pass notifications on.
    void characteristic_changed(const std::string& path, const Props& delta) {
        auto subscribed = notifying_.find(path);
        if (subscribed == notifying_.end()) return;
        GVariant* value = find(delta, "Value", G_VARIANT_TYPE_BYTESTRING);
        // The event carries the UUID stored in notifying_, not the object path.
        if (value && events_.notified) events_.notified(subscribed->second, bytes_of(value));
    }

    // BlueZ left the bus, or the bus itself closed.
    void stack_gone(bool bus_closed) {
        // The mirror is emptied first, then the waiting connect fails, the link is reported lost
        // and the scan ends, each only if it exists.
        objects_.clear();
        synced_ = false;
        // The waiting caller is answered now instead of at the wait limit.
        if (pending_) finish_connect(errors::fail(errors::not_supported("the Bluetooth service stopped")));
        lose_link();
        scan_ended_unasked();
        // The closed connection is released without closing it again; the next command reconnects.
        if (bus_closed) drop_bus(false);
    }

    // --- scanning ---

    std::expected<std::string, std::string> choose_adapter() const {
        // `any` tells an adapter that is present but off apart from no adapter at all, for the
        // error text.
        bool any = false;
        for (const auto& [path, interfaces] : objects_) {
            auto it = interfaces.find(adapter_iface);
            if (it == interfaces.end()) continue;
            any = true;
            // The first powered adapter in path order wins, since objects_ is an ordered map.
            if (bool_of(it->second, "Powered").value_or(false)) return path;
        }
        return std::unexpected(any ? errors::not_supported("the Bluetooth adapter is off")
                                   : errors::not_supported("no Bluetooth adapter found"));
    }

    // Syncs the mirror, picks an adapter, sets the filter and then starts discovery; a failure at
    // any step answers the caller.
    void begin_scan(const Done<void>& done) {
        with_objects([this, done](Result<void> ready) {
            if (!ready) return done(ready);
            auto adapter = choose_adapter();
            if (!adapter) return done(std::unexpected(adapter.error()));
            // Low energy only; an unchanged advertisement is reported once.
            GVariant* filter =
                options({{"Transport", g_variant_new_string("le")}, {"DuplicateData", g_variant_new_boolean(FALSE)}});
            // g_variant_new consumes the floating filter. Discovery starts only from this call's
            // reply, so the filter is in place first.
            call(*adapter, adapter_iface, "SetDiscoveryFilter", g_variant_new("(@a{sv})", filter), nullptr,
                 call_timeout_ms, [this, done, path = *adapter](CallResult filtered) {
                     if (!filtered) return done(fail(filtered.error()));
                     start_discovery(path, done);
                 });
        });
    }

    void start_discovery(const std::string& adapter, const Done<void>& done) {
        call(adapter, adapter_iface, "StartDiscovery", nullptr, nullptr, call_timeout_ms,
             [this, done, adapter](CallResult started) {
                 // InProgress: this client is already discovering, which is what we want.
                 if (!started && started.error().name != "org.bluez.Error.InProgress")
                     return done(fail(started.error()));
                 // scanning_ is set only once StartDiscovery succeeds, so device signals before
                 // that are not reported.
                 scanning_ = true;
                 scan_adapter_ = adapter;
                 // Devices BlueZ heard lately (it keeps an RSSI only for those) count as seen.
                 for (const auto& [path, interfaces] : objects_) {
                     // Devices without an RSSI are left for later signals to report.
                     auto device = interfaces.find(device_iface);
                     if (device != interfaces.end() && under(path, adapter) && device->second.contains("RSSI"))
                         report(path);
                 }
                 done({});
             });
    }

    // Stopping when no scan is running succeeds without a call.
    void end_scan(const Done<void>& done) {
        if (!scanning_) return done({});
        // Cleared before the call, so a Discovering change caused by this stop is not reported as
        // an unasked end.
        scanning_ = false;
        call(scan_adapter_, adapter_iface, "StopDiscovery", nullptr, nullptr, call_timeout_ms,
             [done](CallResult stopped) {
                 // "No discovery started", or the adapter is gone: discovery is over either way.
                 if (stopped || is_gone(stopped.error()) || stopped.error().name == "org.bluez.Error.Failed" ||
                     stopped.error().name == "org.bluez.Error.NotReady")
                     return done({});
                 done(fail(stopped.error()));
             });
    }

    void scan_ended_unasked() {
        // At most one scan_ended per scan: any later cause finds scanning_ already cleared.
        if (!scanning_) return;
        scanning_ = false;
        if (events_.scan_ended) events_.scan_ended();
    }

    // Reads the device's full merged properties, not just the delta, so each report is a complete
    // record.
    void report(const std::string& path) {
        const Props* props = props_of(path, device_iface);
        if (!props || !events_.device_seen) return;
        auto device = record_of(*props);
        // A device without a readable address is not passed on.
        if (!device.address.empty()) events_.device_seen(std::move(device));
    }

    // --- the link ---

    struct Pending {
        // Device object path, used to match signals and removals to this attempt.
        std::string path;
        // The address as requested; it becomes connected_address_ on success and is later given to
        // link_lost.
        std::string address;
        // The caller's continuation, answered only through finish_connect.
        Done<void> done;
        // Number taken from attempts_; callbacks for an earlier attempt compare it and do nothing.
        std::uint64_t attempt = 0;
        // Until this is set, device_changed leaves the attempt alone.
        bool replied = false;  // Connect answered; now waiting for the services
        // Timer for the services wait; destroying it together with the Pending cancels it.
        source_ptr deadline;
    };

    // Linear search of the mirror by Address; if several objects share an address, the first path
    // in order wins.
    std::optional<std::string> find_device(const std::string& address) const {
        for (const auto& [path, interfaces] : objects_) {
            auto device = interfaces.find(device_iface);
            if (device != interfaces.end() && upper(string_of(device->second, "Address").value_or("")) == address)
                return path;
        }
        return std::nullopt;
    }

    // False when the device is unknown or the property is absent.
    bool services_resolved(const std::string& path) const {
        const Props* props = props_of(path, device_iface);
        return props && bool_of(*props, "ServicesResolved").value_or(false);
    }

    // Refusals answer at once. Otherwise a Pending is stored, and finish_connect answers it later
    // from the Connect reply, a signal, the deadline, a removal or shutdown.
    void begin_connect(const std::string& address, const Done<void>& done) {
        with_objects([this, address, done](Result<void> ready) {
            if (!ready) return done(ready);
            // One attempt at a time; a second caller is refused, not queued.
            if (pending_) return done(errors::fail(errors::not_supported("a connection is already being made")));
            auto path = find_device(address);
            if (!path) return done(errors::fail(errors::device_not_found));
            // Connecting to the device that is already connected succeeds without a call.
            if (*path == connected_path_) return done({});
            if (!connected_path_.empty())
                return done(errors::fail(errors::not_supported("already connected to another device")));
            // ++attempts_ numbers each attempt, so a reply to attempt 3 that arrives after attempt
            // 4 began is ignored.
            pending_.emplace(Pending{*path, address, done, ++attempts_});
            const auto attempt = pending_->attempt;
            call(*path, device_iface, "Connect", nullptr, nullptr, connect_timeout_ms,
                 [this, attempt](CallResult reply) { connect_replied(attempt, std::move(reply)); });
        });
    }

    void connect_replied(std::uint64_t attempt, CallResult reply) {
        // Ignores replies to an attempt that has already been finished or replaced.
        if (!pending_ || pending_->attempt != attempt) return;
        // AlreadyConnected counts as success and goes on to the services check.
        if (!reply && reply.error().name != "org.bluez.Error.AlreadyConnected") {
            // After a timeout BlueZ may still be trying; tell it to stop.
            if (reply.error().timed_out) hang_up(pending_->path);
            // An unknown device object here maps to device not found.
            return finish_connect(fail(reply.error(), errors::device_not_found));
        }
        // From here on, device_changed may finish the attempt when ServicesResolved becomes true
        // or Connected drops.
        pending_->replied = true;
        // The services may already be resolved, for example on a device that was already
        // connected; then no later signal would report it.
        if (services_resolved(pending_->path)) return finish_connect({});
        // The timer rechecks the attempt number before acting on pending_.
        pending_->deadline = attach(g_timeout_source_new(services_timeout_ms), context_, [this, attempt] {
            if (!pending_ || pending_->attempt != attempt) return;
            hang_up(pending_->path);
            finish_connect(errors::fail(errors::not_supported("the device did not list its services in time")));
        });
    }

    // Requires pending_ to be set. pending_ is cleared before the caller is answered, so anything
    // the answer triggers sees no attempt in progress; success records the link.
    void finish_connect(Result<void> result) {
        // Moving the Pending out keeps the deadline source alive until this returns, even when
        // called from that deadline's own callback, where run_task holds a copy of the task.
        Pending finished = std::move(*pending_);
        pending_.reset();
        if (result) {
            connected_path_ = finished.path;
            connected_address_ = finished.address;
        }
        finished.done(std::move(result));  // the deadline source goes with `finished`, after this
    }

    // Sends Disconnect and ignores the reply.
    void hang_up(const std::string& path) {
        call(path, device_iface, "Disconnect", nullptr, nullptr, call_timeout_ms, [](CallResult) {});
    }

    void end_link(const Done<void>& done) {
        // A connect still being made is failed with not connected for its own caller, then BlueZ
        // is told to stop; this caller succeeds whatever Disconnect answers.
        if (pending_) {
            auto path = pending_->path;
            finish_connect(errors::fail(errors::not_connected));
            call(path, device_iface, "Disconnect", nullptr, nullptr, call_timeout_ms, [done](CallResult) { done({}); });
            return;
        }
        // Nothing connected or connecting: success without a call.
        if (connected_path_.empty()) return done({});
        auto path = connected_path_;
        // Forgotten before the call, so the Connected=false signal it causes raises no link_lost.
        forget_link();
        call(path, device_iface, "Disconnect", nullptr, nullptr, call_timeout_ms, [done](CallResult reply) {
            if (reply || is_gone(reply.error())) return done({});
            done(fail(reply.error()));
        });
    }

    // Subscriptions belong to the link, so they are dropped with it.
    void forget_link() {
        connected_path_.clear();
        connected_address_.clear();
        notifying_.clear();
    }

    // The link dropped without being asked to.
    void lose_link() {
        // Only a known link is reported lost, which lets stack_gone and removals call this without
        // checking first.
        if (connected_path_.empty()) return;
        // Copied before forget_link clears it.
        auto address = connected_address_;
        forget_link();
        if (events_.link_lost) events_.link_lost(address);
    }

    // --- characteristics ---

    std::expected<std::string, std::string> find_characteristic(const std::string& uuid) const {
        // Characteristics are looked up only on the connected device.
        if (connected_path_.empty()) return std::unexpected(std::string(errors::not_connected));
        for (const auto& [path, interfaces] : objects_) {
            // GATT objects sit below their device's path, so under() limits the search to the
            // connected device.
            if (!under(path, connected_path_)) continue;
            auto it = interfaces.find(characteristic_iface);
            // The UUID is compared in lower case, the form the bridge passes in.
            if (it != interfaces.end() && lower(string_of(it->second, "UUID").value_or("")) == uuid) return path;
        }
        return std::unexpected(std::string(errors::no_such_characteristic));
    }

    void write_value(const std::string& uuid, const Bytes& data, WriteType type, const Done<void>& done) {
        auto path = find_characteristic(uuid);
        if (!path) return done(std::unexpected(path.error()));
        // "request" waits for the device's acknowledgement; "command" does not.
        GVariant* value = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data.data(), data.size(), 1);
        // The floating value and options are both consumed by the g_variant_new below.
        GVariant* opts =
            options({{"type", g_variant_new_string(type == WriteType::WithResponse ? "request" : "command")}});
        // No reply type is given, since WriteValue returns nothing.
        call(*path, characteristic_iface, "WriteValue", g_variant_new("(@ay@a{sv})", value, opts), nullptr,
             call_timeout_ms, [done](CallResult reply) {
                 if (!reply) return done(fail(reply.error(), errors::no_such_characteristic));
                 done({});
             });
    }

    void read_value(const std::string& uuid, const Done<Bytes>& done) {
        auto path = find_characteristic(uuid);
        if (!path) return done(std::unexpected(path.error()));
        // ReadValue takes an options dictionary, here empty; the (ay) reply type makes any other
        // reply arrive as bad_reply.
        call(*path, characteristic_iface, "ReadValue", g_variant_new("(@a{sv})", options({})), "(ay)", call_timeout_ms,
             [done](CallResult reply) {
                 if (!reply) return done(fail<Bytes>(reply.error(), errors::no_such_characteristic));
                 // Child 0 is the ay inside the reply tuple.
                 g_autoptr(GVariant) value = g_variant_get_child_value(reply->get(), 0);
                 done(bytes_of(value));
             });
    }

    void notify(const std::string& uuid, bool on, const Done<void>& done) {
        auto path = find_characteristic(uuid);
        if (!path) return done(std::unexpected(path.error()));
        if (on) notifying_[*path] = uuid;  // before the call: the first value may come with the reply
        // Unsubscribing drops the mapping at once, so no notification is passed on after the
        // request, even if StopNotify fails.
        if (!on) notifying_.erase(*path);
        call(*path, characteristic_iface, on ? "StartNotify" : "StopNotify", nullptr, nullptr, call_timeout_ms,
             [this, done, on, path = *path](CallResult reply) {
                 const auto name = reply ? std::string() : reply.error().name;
                 // InProgress / "No notify session started": already in the state asked for.
                 if (reply || name == "org.bluez.Error.InProgress" || (!on && name == "org.bluez.Error.Failed"))
                     return done({});
                 // A failed subscribe removes the mapping that was added before the call.
                 if (on) notifying_.erase(path);
                 done(fail(reply.error(), errors::no_such_characteristic));
             });
    }

    // Empty means the system bus.
    const std::optional<std::string> bus_address_;
    GMainContext* const context_;
    GMainLoop* const loop_;
    std::mutex posting_;  // guards starting the thread, `stopping_` and posting jobs
    // Atomic because posted jobs read it on the bridge thread without the lock.
    std::atomic<bool> stopping_ = false;
    // Started by the first run and joined by shutdown.
    std::thread thread_;
    BackendEvents events_;  // set before the thread starts, read only on it

    // Bridge thread only.
    g_object_ptr<GDBusConnection> bus_;
    // Subscription ids, removed by drop_bus.
    std::vector<guint> signals_;
    // True while objects_ reflects a GetManagedObjects reply plus the signals since.
    bool synced_ = false;
    // Object path to interface to property map.
    Objects objects_;
    bool scanning_ = false;
    // Adapter path passed to StartDiscovery; used only while scanning_ is set.
    std::string scan_adapter_;
    // Set only while a connect is in progress.
    std::optional<Pending> pending_;
    // Never reset, so attempt numbers do not repeat.
    std::uint64_t attempts_ = 0;
    // Empty when no device is connected; under() then matches nothing.
    std::string connected_path_;
    std::string connected_address_;
    std::map<std::string, std::string> notifying_;  // characteristic path -> UUID
};

}  // namespace

// The returned backend starts no thread and opens no bus until its first call.
std::unique_ptr<Backend> make_bluez_backend(std::optional<std::string> bus_address) {
    return std::make_unique<BluezBackend>(std::move(bus_address));
}

}  // namespace orvanta::ble
