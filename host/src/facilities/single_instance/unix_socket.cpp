// Linux backend of the single instance (see unix_socket.hpp for the design).

#include "facilities/single_instance/unix_socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>
#include <utility>

#include <glib-unix.h>
#include <glib.h>

#include "core/user_home.hpp"

namespace orvanta::single_instance {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The one byte the primary sends after decoding a message; hand_over treats any other byte, or
// none, as a refusal.
constexpr char accepted = 'K';

// Move-only owner of a descriptor; a moved-from Fd holds -1, so exactly one owner closes it.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        // Without this check, moving an Fd into itself would close the descriptor it still holds.
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Reads errno when called, so callers use it right after the failing call.
std::string system_error(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

std::expected<sockaddr_un, std::string> address_of(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The path and its terminating NUL must fit in sun_path; the memcpy copies the NUL too.
    if (text.size() >= sizeof(address.sun_path)) return std::unexpected("the socket path " + text + " is too long");
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// SO_PEERCRED gives the peer's credentials as they were at connect() or listen().
bool peer_is_this_user(int fd) {
    // The size check refuses an answer shorter than a full credential structure.
    ucred peer{};
    socklen_t size = sizeof(peer);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof(peer) &&
           peer.uid == ::geteuid();
}

// Waits for `events` on `fd` until `deadline`; false on time-out or error.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    // Each poll waits at most one second, and the time left is recomputed each round, so EINTR and
    // time-outs retry until the deadline passes.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

std::string working_directory() {
    std::vector<char> buffer(256);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // Doubles the buffer from 256 bytes on ERANGE. After the 131072-byte try fails, or on any
        // other error, it returns empty, meaning the directory is unknown.
        if (errno != ERANGE || buffer.size() > (1u << 16)) return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// The lock file always keeps the full identifier, since it is opened by path and has no address
// limit; only the socket may get the short name.
struct Endpoint {
    fs::path socket;
    fs::path lock;
};

// A socket address holds a path of at most 107 bytes. When "<app_id>.sock" would not fit, the
// socket takes a short name made from a hash of the identifier, in the same private directory.
Endpoint endpoint_in(const fs::path& directory, std::string_view app_id) {
    Endpoint endpoint{directory / (std::string(app_id) + ".sock"), directory / (std::string(app_id) + ".lock")};
    if (address_of(endpoint.socket)) return endpoint;
    // FNV-1a over the identifier's bytes. The eight hex digits are the hash's low 32 bits, lowest
    // nibble first.
    std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
    for (const unsigned char c : app_id) hash = (hash ^ c) * 0x100000001b3u;
    static constexpr char hex[] = "0123456789abcdef";
    std::string name(8, '0');
    for (auto& digit : name) {
        digit = hex[hash & 15];
        hash >>= 4;
    }
    endpoint.socket = directory / (name + ".s");
    return endpoint;
}

// The application identifier names files: nothing that could leave the directory.
bool valid_app_id(std::string_view app_id) {
    // "org.x-app_1" passes; ".hidden", "a/b" and anything longer than 64 characters do not.
    // Without '/' or a leading '.', no name can leave the directory.
    return !app_id.empty() && app_id.front() != '.' && app_id.size() <= 64 &&
           std::ranges::all_of(app_id,
                               [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == '_'; });
}

// ---- second launch ----

std::expected<void, std::string> send_all(int fd, std::string_view data, Clock::time_point deadline) {
    // The socket is non-blocking, so a partial send advances the view. When nothing can be sent,
    // the loop waits for POLLOUT until the deadline. MSG_NOSIGNAL turns a closed peer into an
    // error instead of SIGPIPE.
    while (!data.empty()) {
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            data.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno != EAGAIN) return std::unexpected(system_error("cannot send the arguments"));
        if (!wait_for(fd, POLLOUT, deadline)) return std::unexpected(std::string("the running instance does not read"));
    }
    return {};
}

std::expected<void, std::string> hand_over(const fs::path& socket_path, std::string_view message,
                                           Clock::time_point deadline) {
    auto address = address_of(socket_path);
    if (!address) return std::unexpected(address.error());
    // Non-blocking, so neither connect nor send can wait past the deadline.
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return std::unexpected(system_error("cannot create a socket"));
    // A full backlog answers EAGAIN here, a primary that has not bound yet ENOENT or
    // ECONNREFUSED: all worth another try.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0)
        return std::unexpected(system_error("cannot reach the running instance"));
    // The owner is checked before any byte is sent, so the arguments never go to a socket bound by
    // another user.
    if (!peer_is_this_user(fd.get()))
        return std::unexpected(std::string("the instance socket belongs to another user"));
    if (auto sent = send_all(fd.get(), message, deadline); !sent) return sent;
    ::shutdown(fd.get(), SHUT_WR);
    // The half-close above ends the message: the primary's recv then returns 0 and it decodes what
    // it got.
    if (!wait_for(fd.get(), POLLIN, deadline))
        return std::unexpected(std::string("the running instance did not answer"));
    char answer = 0;
    if (::recv(fd.get(), &answer, 1, 0) != 1 || answer != accepted)
        return std::unexpected(std::string("the running instance did not accept the arguments"));
    return {};
}

// ---- primary ----

class Listener final : public Guard {
public:
    // Called with the lock already held. Order: remove the stale socket, bind, restrict the mode,
    // listen, then watch for connections.
    static std::expected<std::unique_ptr<Guard>, std::string> start(Fd lock, fs::path socket_path, Handler handler,
                                                                    const Options& options) {
        auto address = address_of(socket_path);
        if (!address) return std::unexpected(address.error());
        // Whoever holds the lock owns the name, so a socket still there is a crashed
        // instance's: remove it.
        if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT)
            return std::unexpected(system_error("cannot remove the stale socket " + socket_path.string()));
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd) return std::unexpected(system_error("cannot create a socket"));
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0)
            return std::unexpected(system_error("cannot bind " + socket_path.string()));
        ::chmod(socket_path.c_str(), 0600);
        // After bind, the chmod above limits the socket to its owner. Up to 16 connections may
        // wait; beyond that a second launch gets EAGAIN and retries.
        if (::listen(fd.get(), 16) != 0)
            return std::unexpected(system_error("cannot listen on " + socket_path.string()));

        auto listener = std::unique_ptr<Listener>(
            new Listener(std::move(lock), std::move(fd), std::move(socket_path), std::move(handler), options));
        // listener.get() stays valid when the pointer is converted to unique_ptr<Guard>, because
        // the object itself does not move. watch_ lets the destructor remove this source before
        // the object goes away.
        listener->watch_ = g_unix_fd_add(listener->socket_.get(), G_IO_IN, &Listener::on_incoming, listener.get());
        return std::unique_ptr<Guard>(std::move(listener));
    }

    // GLib sources are removed first, so no callback reaches a half-destroyed Listener. The socket
    // file is unlinked before the lock is released.
    ~Listener() override {
        if (watch_) g_source_remove(watch_);
        for (auto& connection : pending_) remove_sources(*connection);
        pending_.clear();
        // Removed while the lock is still held, so it cannot be a successor's socket.
        ::unlink(path_.c_str());
        socket_.reset();
        lock_.reset();
    }

private:
    // One accepted second launch. owner lets the static callbacks reach the Listener; read_watch
    // and timeout are GLib source ids, 0 when none is set.
    struct Connection {
        Fd fd;
        std::string received;
        guint read_watch = 0;
        guint timeout = 0;
        Listener* owner = nullptr;
    };

    Listener(Fd lock, Fd socket, fs::path path, Handler handler, const Options& options)
        : lock_(std::move(lock)),
          socket_(std::move(socket)),
          path_(std::move(path)),
          handler_(std::move(handler)),
          options_(options) {}

    static void remove_sources(Connection& connection) {
        if (connection.read_watch) g_source_remove(connection.read_watch);
        if (connection.timeout) g_source_remove(connection.timeout);
        // Zeroing the ids makes a second call harmless.
        connection.read_watch = connection.timeout = 0;
    }

    static gboolean on_incoming(gint, GIOCondition, gpointer self) {
        static_cast<Listener*>(self)->accept_pending();
        return G_SOURCE_CONTINUE;
    }

    // Drains every queued connection. A peer owned by another user, or one arriving when
    // max_pending connections are already held, is closed at the end of its iteration without an
    // answer, so that second launch keeps retrying until its deadline.
    void accept_pending() {
        for (;;) {
            Fd fd(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!fd) return;  // EAGAIN: all taken; anything else: nothing to do but wait for the next
            if (!peer_is_this_user(fd.get()) || pending_.size() >= options_.max_pending) continue;
            auto connection = std::make_unique<Connection>();
            connection->fd = std::move(fd);
            connection->owner = this;
            connection->read_watch =
                g_unix_fd_add(connection->fd.get(), G_IO_IN, &Listener::on_readable, connection.get());
            // The timer bounds how long a silent peer can hold a pending slot.
            connection->timeout = g_timeout_add(static_cast<guint>(options_.read_timeout.count()),
                                                &Listener::on_timeout, connection.get());
            pending_.push_back(std::move(connection));
        }
    }

    // Reads until EAGAIN. End of stream means the message is complete; an error, or going over
    // max_bytes, drops the connection without an answer.
    static gboolean on_readable(gint, GIOCondition, gpointer data) {
        auto* connection = static_cast<Connection*>(data);
        Listener& self = *connection->owner;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(connection->fd.get(), buffer, sizeof(buffer), 0);
            if (n > 0) {
                connection->received.append(buffer, static_cast<std::size_t>(n));
                if (connection->received.size() > self.options_.limits.max_bytes) {
                    std::cerr << "Refused a second launch's message: longer than " << self.options_.limits.max_bytes
                              << " bytes" << std::endl;
                    break;  // over the limit: drop
                }
                continue;
            }
            if (n == 0) {
                // complete destroys the Connection, so nothing here may touch connection
                // afterwards.
                self.complete(connection);
                return G_SOURCE_REMOVE;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN) return G_SOURCE_CONTINUE;
            break;
        }
        self.drop(connection);
        return G_SOURCE_REMOVE;
    }

    static gboolean on_timeout(gpointer data) {
        auto* connection = static_cast<Connection*>(data);
        connection->owner->drop(connection);
        return G_SOURCE_REMOVE;
    }

    // Removing the entry from pending_ destroys the Connection and closes its socket.
    void drop(Connection* connection) {
        remove_sources(*connection);
        std::erase_if(pending_, [&](const auto& held) { return held.get() == connection; });
    }

    // A malformed message is dropped without an answer; a good one is acknowledged before
    // the handler runs, so the second launch can end at once.
    void complete(Connection* connection) {
        auto launch = decode_handover(connection->received, options_.limits);
        // MSG_DONTWAIT keeps the main thread from blocking; a failed send is ignored, since the
        // launch has already been decoded.
        if (launch) (void)::send(connection->fd.get(), &accepted, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        drop(connection);
        if (!launch) {
            std::cerr << "Refused a second launch's message: not a hand-over within its limits" << std::endl;
            return;
        }
        // Catching here keeps an exception thrown by the handler from escaping into GLib's
        // dispatch.
        try {
            handler_(*launch);
        } catch (const std::exception& error) {
            std::cerr << "Second launch handling failed: " << error.what() << std::endl;
        }
    }

    // Members are destroyed in reverse order, so lock_ goes last; the destructor also resets it
    // explicitly, after the unlink.
    Fd lock_;  // first member: released last
    Fd socket_;
    fs::path path_;
    Handler handler_;
    Options options_;
    guint watch_ = 0;
    // Owned through unique_ptr, so the Connection addresses given to GLib stay put when the vector
    // grows or shrinks.
    std::vector<std::unique_ptr<Connection>> pending_;
};

}  // namespace

// lstat does not follow links, so a symbolic link fails the directory test. Mode 0755 gives 0755 &
// 077 = 055 and is refused; 0700 passes.
std::expected<void, std::string> check_private_directory(const fs::path& directory) {
    struct stat st {};
    if (::lstat(directory.c_str(), &st) != 0) return std::unexpected(system_error("cannot use " + directory.string()));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(directory.string() + " is not a directory");
    if (st.st_uid != ::geteuid()) return std::unexpected(directory.string() + " belongs to another user");
    if ((st.st_mode & 077) != 0) return std::unexpected(directory.string() + " is open to other users");
    return {};
}

// Uses XDG_RUNTIME_DIR when it is absolute, private, and short enough for the socket address;
// otherwise falls back to the cache directory.
std::expected<fs::path, std::string> runtime_directory(std::string_view app_id) {
    const auto fits = [&](const fs::path& directory) {
        return address_of(endpoint_in(directory, app_id).socket).has_value();
    };
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
        const fs::path directory(xdg);
        if (directory.is_absolute() && check_private_directory(directory) && fits(directory)) return directory;
    }
    // Without a runtime directory: a folder in the user's own cache directory, where no other
    // user can put anything first (a folder in /tmp could be taken by anyone beforehand).
    auto fallback = user_fallback_directory(app_id);
    if (!fallback) return std::unexpected(fallback.error());
    if (fits(*fallback)) return fallback;
    return std::unexpected(
        "the home directory's path is too long for a local socket address, even with a short name: " +
        endpoint_in(*fallback, app_id).socket.string());
}

// The cache is XDG_CACHE_HOME when it is set and absolute, otherwise ~/.cache; the result is
// <cache>/<app_id>-run.
std::expected<fs::path, std::string> user_fallback_directory(std::string_view app_id) {
    fs::path cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
        cache = xdg;
    else if (auto home = home_directory())
        cache = *home / ".cache";
    else
        return std::unexpected(std::string(
            "no XDG_RUNTIME_DIR, and no home directory (HOME is unset and the password database names none)"));
    // The cause that counts is the first folder that cannot be made (a read-only home, say).
    std::error_code ec;
    if (fs::create_directories(cache, ec); ec)
        return std::unexpected("cannot create " + cache.string() + ": " + ec.message());
    const fs::path directory = cache / (std::string(app_id) + "-run");
    // mkdir with 0700 creates only the last folder. An existing folder is accepted here, but the
    // check below still requires it to be owned by this user and closed to others.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(system_error("cannot create " + directory.string()));
    if (auto usable = check_private_directory(directory); !usable) return std::unexpected(usable.error());
    return directory;
}

// Loops until the process becomes primary or hands over. It takes the lock if it is free;
// otherwise it hands the message to the socket and retries every 25 ms until one deadline runs
// out.
std::expected<Claim, std::string> claim_in(const fs::path& directory, const std::string& app_id,
                                           const std::vector<std::string>& argv, Handler on_second_launch,
                                           const Options& options) {
    if (!valid_app_id(app_id)) return std::unexpected("invalid application identifier \"" + app_id + "\"");
    if (auto usable = check_private_directory(directory); !usable) return std::unexpected(usable.error());
    // Only a launch that hands over is bound by the limits: the first instance may be started
    // with any arguments.
    std::optional<std::string> message;

    const Endpoint endpoint = endpoint_in(directory, app_id);
    const auto deadline = Clock::now() + options.answer_timeout;
    for (;;) {
        // O_NOFOLLOW makes a link planted at the lock path fail instead of being followed. The
        // lock file is never removed; the flock on it decides which process is primary.
        Fd lock(::open(endpoint.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!lock) return std::unexpected(system_error("cannot open " + endpoint.lock.string()));
        // The flock does not block. On success the Listener takes the lock descriptor and holds it
        // for the primary's lifetime.
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            auto guard = Listener::start(std::move(lock), endpoint.socket, std::move(on_second_launch), options);
            if (!guard) return std::unexpected(guard.error());
            return Claim{Role::Primary, std::move(*guard)};
        }
        if (errno != EWOULDBLOCK) return std::unexpected(system_error("cannot lock " + endpoint.lock.string()));
        // The lock is closed before handing over, so if the primary exits meanwhile, the next
        // round can take the lock.
        lock.reset();

        if (!message) {
            // Encoded only once, and only when another instance holds the lock.
            auto encoded = encode_handover({argv, working_directory()}, options.limits);
            if (!encoded) return std::unexpected(encoded.error());
            message = std::move(*encoded);
        }
        auto handed = hand_over(endpoint.socket, *message, deadline);
        if (handed) return Claim{Role::HandedOver, nullptr};
        // One deadline covers every attempt; the last error is reported.
        if (Clock::now() >= deadline)
            return std::unexpected("another instance is running but did not take this launch: " + handed.error());
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

std::expected<Claim, std::string> claim(const std::string& app_id, const std::vector<std::string>& argv,
                                        Handler on_second_launch) {
    // Both failures get the same prefix, so the caller sees one kind of message.
    auto directory = runtime_directory(app_id);
    if (!directory) return std::unexpected("Cannot claim the single-instance role: " + directory.error());
    auto claimed = claim_in(*directory, app_id, argv, std::move(on_second_launch));
    if (!claimed) return std::unexpected("Cannot claim the single-instance role: " + claimed.error());
    return claimed;
}

}  // namespace orvanta::single_instance
