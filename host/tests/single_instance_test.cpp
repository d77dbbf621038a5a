// Single instance: the hand-over message, the role in one process (several claims against
// one directory, with the main loop turning), and two real host processes on a private
// X server.

#include <dlfcn.h>
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

#include "facilities/single_instance/single_instance.hpp"
#include "facilities/single_instance/unix_socket.hpp"
#include "support/files.hpp"

// Last: its macros (None, Bool, Status) would clash with the names above.
#include <X11/Xlib.h>

using namespace orvanta::single_instance;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Declared here so that start_display can hand the test's whole environment on to Xvfb.
extern char** environ;

namespace {

using orvanta::testing::read_file;

// Fixes the prefix for this file's temporary folders.
class TempDir : public orvanta::testing::TempDir {
public:
    TempDir() : orvanta::testing::TempDir("orvanta-si") {}
};

// The socket and lock files in the run directory are named after it, as "<app_id>.sock" and
// "<app_id>.lock".
const std::string app_id = "com.tessmark.orvanta";

// Turns the default main context (where the running instance's sources live) until
// `done` holds or the deadline passes.
bool turn_main_loop_until(const std::function<bool()>& done, Clock::duration limit = 20s) {
    // Each pass does one non-blocking iteration (FALSE), so the deadline is checked even when no
    // source is ready; the 2 ms sleep keeps the loop from spinning.
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Runs blocking work on a thread while the main loop turns, as a second process would.
template <typename Work>
auto off_the_main_loop(Work work) {
    // The work runs on its own thread while this one turns the main context, because the running
    // instance's sources only run there; a claim blocked on this thread would never get its accept
    // byte.
    auto future = std::async(std::launch::async, std::move(work));
    const bool finished = turn_main_loop_until([&] { return future.wait_for(0s) == std::future_status::ready; });
    // After a timeout, get() below still blocks until the work ends, since the future comes from
    // std::async.
    EXPECT_TRUE(finished) << "the work did not finish before its deadline";
    return future.get();
}

// Encodes with a fixed working directory and dereferences the result, so the argv given here must
// be one that encode_handover accepts.
std::string message_for(const std::vector<std::string>& argv) { return *encode_handover({argv, "/home/user"}); }

// Connects to the instance socket, sends `bytes` (and ends the sending side unless
// `keep_open`), and answers what came back: the accept byte, or nothing when closed.
std::optional<char> send_raw(const fs::path& socket_path, std::string_view bytes, bool keep_open = false) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zero-initialised and strncpy copies at most one byte less than the field, so
    // sun_path always ends in a zero byte.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
    std::optional<char> answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // Closing the sending side marks the end of the message; keep_open leaves it open so that
        // only the instance's read timeout ends the exchange.
        if (!keep_open) ::shutdown(fd, SHUT_WR);
        pollfd entry{fd, POLLIN, 0};
        char byte = 0;
        // Waits up to 10 s for a single byte; a timeout, an error or a close without a byte all
        // leave the answer empty.
        if (::poll(&entry, 1, 10'000) == 1 && ::recv(fd, &byte, 1, 0) == 1) answer = byte;
    }
    ::close(fd);
    return answer;
}

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override {
        // The run directory is made 0700, since claim_in refuses one that other users can reach.
        dir_ = temp_.path() / "run";
        fs::create_directory(dir_);
        fs::permissions(dir_, fs::perms::owner_all);
    }

    // The handler records each launch handed over to this claim; it runs on the main context, so
    // received_ only grows while that context is turned.
    std::expected<Claim, std::string> claim_here(std::vector<std::string> argv, const Options& options = {}) {
        return claim_in(
            dir_, app_id, argv, [this](const SecondLaunch& launch) { received_.push_back(launch); }, options);
    }

    fs::path socket_path() const { return dir_ / (app_id + ".sock"); }

    TempDir temp_;
    fs::path dir_;
    // Filled by claim_here's handler, in the order the launches arrive.
    std::vector<SecondLaunch> received_;
};

}  // namespace

// Spaces, an empty argument, bytes that are not UTF-8, a newline, an empty argument list and an
// empty working directory must all survive a round trip unchanged.
TEST(Handover, CarriesArgumentsAndWorkingDirectoryAsBytes) {
    const std::vector<SecondLaunch> launches{
        {{"/opt/Orvanta Apps/orvanta", "orvanta://auth/callback?token=a b&c=d", "--flag"}, "/home/user/My Documents"},
        {{"orvanta", "", "\xff\xfe not UTF-8", "line\nbreak"}, ""},
        {{}, "/"},
    };
    for (const auto& launch : launches) {
        auto message = encode_handover(launch);
        ASSERT_TRUE(message) << message.error();
        EXPECT_EQ(decode_handover(*message), launch);
    }
}

TEST(Handover, LimitsHoldOnBothSides) {
    // The first limit caps the argument count and the second the message size in bytes.
    const Limits limits{3, 120};
    const SecondLaunch three{{"orvanta", "orvanta://a", "orvanta://b"}, "/"};
    auto fits = encode_handover(three, limits);
    ASSERT_TRUE(fits);
    EXPECT_TRUE(decode_handover(*fits, limits));

    const SecondLaunch four{{"orvanta", "orvanta://a", "orvanta://b", "orvanta://c"}, "/"};
    EXPECT_FALSE(encode_handover(four, limits));
    // A message encoded under the default limits is still refused when decoded under tighter ones,
    // so the receiving side enforces the limits on its own.
    EXPECT_FALSE(decode_handover(*encode_handover(four), limits));

    const SecondLaunch long_one{{"orvanta", "orvanta://auth?token=" + std::string(100, 't')}, "/"};
    EXPECT_FALSE(encode_handover(long_one, limits));
    // Two arguments pass the count, but the 100-byte token alone takes the message past 120 bytes.
    EXPECT_FALSE(decode_handover(*encode_handover(long_one), limits));
}

TEST(Handover, MalformedMessagesAreDropped) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded zero bytes; "\0001" below is the escape \000 followed by the
    // digit 1, because an octal escape takes at most three digits.
    const std::string tag = "orvanta-handover/1\0"s;
    // Among the rejects are a wrong version, a missing count, a count that does not match the
    // arguments, a cut-short last argument, and counts written with a sign, a leading blank or too
    // many digits.
    const std::vector<std::string> malformed{
        ""s,
        "hello"s,
        "orvanta-handover/2\0/\0001\0orvanta\0"s,
        "orvanta-handover/1"s,
        tag,
        tag + "/\0"s,
        tag + "/\0002\0orvanta\0"s,               // fewer arguments than counted
        tag + "/\0001\0orvanta\0orvanta://x\0"s,  // more
        tag + "/\0001\0orvanta"s,                 // cut short
        tag + "/\0+1\0orvanta\0"s,
        tag + "/\0-1\0orvanta\0"s,
        tag + "/\0 1\0orvanta\0"s,
        tag + "/\0999999999\0orvanta\0"s,
    };
    for (const auto& message : malformed) EXPECT_FALSE(decode_handover(message)) << message;
}

TEST_F(SingleInstance, ASecondClaimHandsItsArgumentsAndDirectoryToTheFirst) {
    // The first claim in an empty directory becomes the running instance.
    auto first = claim_here({"orvanta"});
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->role, Role::Primary);

    const std::vector<std::string> argv{"/usr/bin/orvanta", "orvanta://auth?token=t", "--flag"};
    // The second claim runs off the main loop so that the first, in this same process, can accept
    // it; its own handler is never needed.
    auto second = off_the_main_loop([&] { return claim_in(dir_, app_id, argv, [](const SecondLaunch&) {}); });
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->role, Role::HandedOver);
    // A claim that handed over holds no guard; only the running instance owns one.
    EXPECT_EQ(second->guard, nullptr);
    ASSERT_TRUE(turn_main_loop_until([&] { return !received_.empty(); }));
    ASSERT_EQ(received_.size(), 1u);
    // The working directory sent is the second launcher's current directory.
    EXPECT_EQ(received_[0], (SecondLaunch{argv, fs::current_path().string()}));

    // When the first instance ends, the next start takes the role.
    first->guard.reset();
    EXPECT_FALSE(fs::exists(socket_path()));
    auto next = claim_here({"orvanta"});
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(next->role, Role::Primary);
}

TEST_F(SingleInstance, OnlyAHandOverIsBoundByTheLimits) {
    Options options;
    // At most 3 arguments; the first claim below has 4.
    options.limits = {3, 4096};
    const std::vector<std::string> many{"orvanta", "a", "b", "c"};
    // The running instance is not held to the limits: four arguments are still enough to take the
    // role.
    auto first = claim_here(many, options);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->role, Role::Primary);

    // The second claim must encode its arguments to hand them over, and that fails on the count,
    // so the result is an error rather than HandedOver.
    auto second = claim_in(dir_, app_id, many, nullptr, options);
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find("too many arguments"), std::string::npos) << second.error();
}

TEST_F(SingleInstance, ASocketLeftByACrashedInstanceIsTakenOver) {
    // What a killed instance leaves: the socket file, with nobody listening, and the lock file.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path().c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(stale);
    std::ofstream(dir_ / (app_id + ".lock")).put('x');

    // Despite both leftovers the claim takes the role, and a later claim then reaches it and hands
    // over.
    auto taken = claim_here({"orvanta"});
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_EQ(taken->role, Role::Primary);
    auto second = off_the_main_loop([&] { return claim_in(dir_, app_id, {"orvanta", "orvanta://x"}, nullptr); });
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->role, Role::HandedOver);
}

TEST_F(SingleInstance, OfInstancesStartingTogetherExactlyOneRuns) {
    constexpr int starting = 4;
    std::vector<std::future<std::expected<Claim, std::string>>> claims;
    for (int i = 0; i < starting; ++i)
        claims.push_back(std::async(std::launch::async, [this, i] {
            return claim_here({"orvanta", "orvanta://start/" + std::to_string(i)});
        }));
    // The main context is turned until every claim has ended and the running instance has received
    // the other three.
    ASSERT_TRUE(turn_main_loop_until([&] {
        return std::ranges::all_of(claims, [](auto& c) { return c.wait_for(0s) == std::future_status::ready; }) &&
               received_.size() >= starting - 1;
    }));
    int primaries = 0;
    // Keeps every claim alive until the test ends; otherwise the running instance's guard would be
    // released as soon as its Claim went out of scope.
    std::vector<Claim> held;
    for (auto& c : claims) {
        auto claim = c.get();
        ASSERT_TRUE(claim) << claim.error();
        primaries += claim->role == Role::Primary;
        held.push_back(std::move(*claim));
    }
    EXPECT_EQ(primaries, 1);
    // Exactly three handovers arrive: one from each claim that did not become the running
    // instance.
    EXPECT_EQ(received_.size(), starting - 1u);
}

TEST_F(SingleInstance, TheRunningInstanceDropsWhatItMustNotTrust) {
    Options options;
    // Four arguments and 256 bytes at most; the 300 ms read timeout lets the instance drop a
    // stalled sender long before send_raw's 10 s wait runs out.
    options.limits = {4, 256};
    options.read_timeout = 300ms;
    auto primary = claim_here({"orvanta"}, options);
    ASSERT_TRUE(primary) << primary.error();
    const fs::path path = socket_path();

    struct Case {
        std::string what;
        std::function<std::optional<char>()> send;
    };
    // For each case the instance must close the connection without sending the accept byte.
    const std::vector<Case> cases{
        {"garbage", [&] { return send_raw(path, "hello"); }},
        {"too many arguments",
         [&] {
             // Five arguments, one over the limit of four.
             return send_raw(path, message_for({"a", "b", "c", "d", "e"}));
         }},
        {"too many bytes",
         [&] {
             // The 300-byte token alone exceeds the 256-byte limit.
             return send_raw(path, message_for({"orvanta", "orvanta://auth?token=" + std::string(300, 't')}));
         }},
        {"a sender that never finishes", [&] { return send_raw(path, message_for({"orvanta"}).substr(0, 10), true); }},
    };
    for (const auto& c : cases) EXPECT_EQ(off_the_main_loop(c.send), std::nullopt) << c.what;

    // Another user: a process whose effective user is "nobody" and which reaches the
    // private directory only through its filesystem identity (root can set the two apart).
    if (::geteuid() == 0) {
        const std::string message = message_for({"orvanta", "orvanta://from-another-user"});
        auto other_user = off_the_main_loop([&] {
            const pid_t child = ::fork();
            if (child == 0) {
                // Real and effective user become 65534 while the saved user stays root, which is
                // what allows the following setfsuid(0).
                if (::setresuid(65534, 65534, 0) != 0) ::_exit(2);
                ::setfsuid(0);
                ::_exit(send_raw(path, message) ? 1 : 0);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            // A child that did not exit normally yields -1, which fails the check below.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        });
        EXPECT_EQ(other_user, 0) << "a connection from another user was answered";
    }

    const std::vector<std::string> good{"orvanta", "orvanta://after"};
    // A well-formed message after all the refused ones is still accepted, and 'K' is the byte that
    // accepts it.
    EXPECT_EQ(off_the_main_loop([&] { return send_raw(path, message_for(good)); }), std::optional<char>('K'));
    ASSERT_TRUE(turn_main_loop_until([&] { return !received_.empty(); }));
    // No waiting for stragglers: the instance calls the handler only right after sending the
    // accept byte, and every message above was answered without one, so none can still come.
    ASSERT_EQ(received_.size(), 1u);
    // The only launch received is the good one; none of the refused messages reached the handler.
    EXPECT_EQ(received_[0].argv, good);
}

TEST_F(SingleInstance, OnlyAPrivateDirectoryOfThisUserIsUsed) {
    // Group read and execute (0750) are already enough for the directory to be refused.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    auto open_dir = claim_here({"orvanta"});
    ASSERT_FALSE(open_dir);
    EXPECT_NE(open_dir.error().find("open to other users"), std::string::npos) << open_dir.error();

    fs::permissions(dir_, fs::perms::owner_all);
    const fs::path link = temp_.path() / "link";
    fs::create_directory_symlink(dir_, link);
    // A link to a private directory is refused, and so is an app id that would lead out of the
    // directory.
    EXPECT_FALSE(claim_in(link, app_id, {"orvanta"}, nullptr));
    EXPECT_FALSE(claim_in(dir_, "../escape", {"orvanta"}, nullptr));

    // A runtime directory others can enter is passed over for one of our own in the user's
    // cache directory.
    const std::string test_id = "org.example.orvanta-test-" + std::to_string(::getpid());
    const fs::path cache = temp_.path() / "cache";
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    // Execute for others (0701) alone is enough for the runtime directory to be passed over.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_exec);
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    auto fallback = runtime_directory(test_id);
    ASSERT_TRUE(fallback) << fallback.error();
    // The fallback is "<id>-run" under the cache directory, and it must itself pass the private
    // check.
    EXPECT_EQ(*fallback, cache / (test_id + "-run"));
    EXPECT_TRUE(check_private_directory(*fallback));
    fs::permissions(dir_, fs::perms::owner_all);
    // Once the runtime directory is 0700 again it is used as it is.
    EXPECT_EQ(runtime_directory(test_id), dir_);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_CACHE_HOME");
}

TEST_F(SingleInstance, WithoutARuntimeDirectoryAFolderTakenInTmpDoesNotStopTheStart) {
    // Another user got there first: the folder in /tmp is theirs to open (here: open to all).
    const std::string test_id = "org.example.orvanta-taken-" + std::to_string(::getpid());
    // Opened to everyone, so this folder can never pass the private check.
    const fs::path taken = fs::path("/tmp") / (test_id + "-" + std::to_string(::geteuid()));
    fs::create_directory(taken);
    fs::permissions(taken, fs::perms::all);
    // Removes the /tmp folder when the test leaves, including an early return after a failed
    // ASSERT.
    struct Cleanup {
        fs::path path;
        ~Cleanup() { fs::remove_all(path); }
    } cleanup{taken};

    const char* saved_home = std::getenv("HOME");
    const std::string home_before = saved_home ? saved_home : "";
    const fs::path home = temp_.path() / "home";
    fs::create_directory(home);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_CACHE_HOME");
    ::setenv("HOME", home.c_str(), 1);
    auto directory = runtime_directory(test_id);
    ::setenv("HOME", home_before.c_str(), 1);
    ASSERT_TRUE(directory) << directory.error();
    // With neither XDG variable set, the cache directory is taken as HOME/.cache.
    EXPECT_EQ(*directory, home / ".cache" / (test_id + "-run"));
    EXPECT_TRUE(check_private_directory(*directory));

    // And the role can be claimed there.
    auto claimed = claim_in(*directory, test_id, {"orvanta"}, nullptr);
    ASSERT_TRUE(claimed) << claimed.error();
    EXPECT_EQ(claimed->role, Role::Primary);
}

TEST_F(SingleInstance, ASocketPathTooLongForItsAddressTakesAShortHashedNameInTheCacheFolder) {
    const std::string test_id = "org.example.orvanta-deep-" + std::to_string(::getpid());
    // A cache folder whose run directory is 95 bytes long: "<test_id>.sock" would not fit in a
    // socket address (at most 107 bytes), a 10-byte name does.
    const auto cache_for = [&](std::size_t run_dir_length) {
        // The run directory is the temporary path, "/", the c padding, "/", the test id and "-run"
        // (4 bytes); the padding is sized so that the whole path comes out at exactly
        // run_dir_length bytes.
        const std::size_t fixed = temp_.path().string().size() + 1 + 1 + test_id.size() + 4;
        return temp_.path() / std::string(run_dir_length - fixed, 'c');
    };
    ::unsetenv("XDG_RUNTIME_DIR");
    // 95 + 1 + "<test_id>.sock" (25 bytes of prefix, the pid, then 5 more) is over 107, while 95 +
    // 1 + 10 is 106, which fits.
    const fs::path cache = cache_for(95);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    auto directory = runtime_directory(test_id);
    ASSERT_TRUE(directory) << directory.error();
    EXPECT_EQ(*directory, cache / (test_id + "-run"));
    EXPECT_EQ(directory->string().size(), 95u);
    auto claimed = claim_in(*directory, test_id, {"orvanta"}, nullptr);
    ASSERT_TRUE(claimed) << claimed.error();
    EXPECT_EQ(claimed->role, Role::Primary);
    std::vector<std::string> sockets;
    for (const auto& entry : fs::directory_iterator(*directory))
        if (entry.is_socket()) sockets.push_back(entry.path().filename().string());
    ASSERT_EQ(sockets.size(), 1u);
    // The one socket in the directory carries the 10-byte hashed name instead of "<test_id>.sock".
    EXPECT_EQ(sockets[0].size(), 10u) << sockets[0];
    claimed->guard.reset();

    // Deeper still: an error that says why, and no folder elsewhere (such as /tmp) instead.
    const fs::path deeper = cache_for(120);
    ::setenv("XDG_CACHE_HOME", deeper.c_str(), 1);
    auto refused = runtime_directory(test_id);
    ::unsetenv("XDG_CACHE_HOME");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("too long for a local socket address"), std::string::npos) << refused.error();
    // The refusal must not fall back to making a folder in /tmp.
    EXPECT_FALSE(fs::exists(fs::path("/tmp") / (test_id + "-" + std::to_string(::geteuid()))));
}

// ---- two real host processes ----

namespace {

// Just what the window checks need from Xlib, loaded at run time (the tests link no X library).
struct Xlib {
    // Members are initialised in declaration order, so library must stay first: each load below
    // reads it.
    void* library = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    template <typename F>
    F load(const char* name) const {
        // With no library every function pointer stays null, which usable() then reports.
        return library ? reinterpret_cast<F>(::dlsym(library, name)) : nullptr;
    }
    decltype(&XOpenDisplay) open_display = load<decltype(&XOpenDisplay)>("XOpenDisplay");
    decltype(&XCloseDisplay) close_display = load<decltype(&XCloseDisplay)>("XCloseDisplay");
    decltype(&XDefaultRootWindow) root_window = load<decltype(&XDefaultRootWindow)>("XDefaultRootWindow");
    decltype(&XQueryTree) query_tree = load<decltype(&XQueryTree)>("XQueryTree");
    decltype(&XFetchName) fetch_name = load<decltype(&XFetchName)>("XFetchName");
    decltype(&XGetWindowAttributes) attributes = load<decltype(&XGetWindowAttributes)>("XGetWindowAttributes");
    decltype(&XGetInputFocus) get_focus = load<decltype(&XGetInputFocus)>("XGetInputFocus");
    decltype(&XSetInputFocus) set_focus = load<decltype(&XSetInputFocus)>("XSetInputFocus");
    decltype(&XSync) sync = load<decltype(&XSync)>("XSync");
    decltype(&XFree) free = load<decltype(&XFree)>("XFree");
    decltype(&XSetErrorHandler) set_error_handler = load<decltype(&XSetErrorHandler)>("XSetErrorHandler");

    bool usable() const {
        return library && open_display && close_display && root_window && query_tree && fetch_name && attributes &&
               get_focus && set_focus && sync && free && set_error_handler;
    }
};

// Gives the exit code, or 128 plus the signal number for a killed child; on timeout it gives
// nothing and leaves the child unreaped.
std::optional<int> wait_for_exit(pid_t pid, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

void stop(pid_t pid) {
    // A pid of 0 or -1 would make kill signal the whole group or every process this user can
    // reach.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // SIGTERM first; after 10 s without an exit, SIGKILL and a blocking reap.
    if (wait_for_exit(pid, 10s)) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// The pointers point into `strings`, which must stay alive and unchanged while they are in use;
// the last entry is the null that execve needs.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// fork and exec rather than posix_spawn: the child asks to be killed when the test process
// dies (PR_SET_PDEATHSIG), so a test stopped at its time limit leaves no X server or host
// behind. `argv[0]` is an absolute path; `pass_fd` becomes the child's descriptor 3.
pid_t start_process(std::vector<std::string> argv, std::vector<std::string> env, const std::string& out,
                    const std::string& err, int pass_fd = -1) {
    // Both arrays are built before fork, since allocating memory is not async-signal-safe in the
    // child.
    auto c_argv = c_strings(argv);
    auto c_env = c_strings(env);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // In the child only async-signal-safe calls until exec.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would ever come, so the child
    // gives up at once.
    if (::getppid() != parent) ::_exit(127);
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Exit status 127 marks a child that failed before or at exec.
    if (in < 0 || o < 0 || e < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    // The pipe came from pipe2 with O_CLOEXEC; when it is already descriptor 3 its close-on-exec
    // flag must be cleared by hand, while dup2 makes a copy without that flag.
    if (pass_fd == 3)
        ::fcntl(3, F_SETFD, 0);
    else if (pass_fd >= 0)
        ::dup2(pass_fd, 3);
    ::execve(c_argv[0], c_argv.data(), c_env.data());
    ::_exit(127);
}

// Like turn_main_loop_until, but without turning the main context, for waits on other processes.
bool wait_until(const std::function<bool()>& done, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(25ms);
    }
    return true;
}

class TwoInstances : public ::testing::Test {
protected:
    void SetUp() override {
        gchar* xvfb = g_find_program_in_path("Xvfb");
        // Without Xvfb the test is skipped rather than failed.
        if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
        const std::string xvfb_path = xvfb;
        g_free(xvfb);
        ASSERT_TRUE(x_.usable()) << "libX11 could not be loaded";
        start_display(xvfb_path);
        // A failed ASSERT inside start_display returns only from that helper, so SetUp has to
        // check for it and stop here.
        if (HasFatalFailure()) return;

        for (const char* sub : {"run", "data", "config", "cache", "home"}) fs::create_directory(temp_.path() / sub);
        fs::permissions(temp_.path() / "run", fs::perms::owner_all);
        // A path with a blank, as installed programs often have.
        fs::create_directory(temp_.path() / "Orvanta Apps");
        executable_ = temp_.path() / "Orvanta Apps" / "orvanta";
        std::error_code ec;
        // Hard-linked where possible; a copy covers the case where the link fails, for example
        // across filesystems.
        fs::create_hard_link(ORVANTA_HOST_EXECUTABLE, executable_, ec);
        if (ec) fs::copy_file(ORVANTA_HOST_EXECUTABLE, executable_);
    }

    void TearDown() override {
        // The hosts are stopped before the X server they are connected to.
        for (pid_t pid : hosts_) stop(pid);
        if (display_handle_) x_.close_display(display_handle_);
        stop(xvfb_);
    }

    // Xvfb picks a free display itself and writes its number to -displayfd.
    void start_display(const std::string& xvfb_path) {
        int pipe_fds[2];
        ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        // The pipe's write end becomes descriptor 3 in Xvfb, which is where -displayfd 3 makes it
        // write the display number.
        xvfb_ = start_process({xvfb_path, "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"}, env,
                              "/dev/null", "/dev/null", pipe_fds[1]);
        ::close(pipe_fds[1]);
        ASSERT_GT(xvfb_, 0);

        std::string number;
        const auto deadline = Clock::now() + 20s;
        // Reads one byte at a time up to the newline; the 200 ms poll lets the loop check its
        // deadline.
        while (!number.ends_with('\n') && Clock::now() < deadline) {
            pollfd entry{pipe_fds[0], POLLIN, 0};
            if (::poll(&entry, 1, 200) != 1) continue;
            char c = 0;
            // A read of 0 (end of file) or an error ends the wait, and the check below then fails.
            if (::read(pipe_fds[0], &c, 1) != 1) break;
            number += c;
        }
        ::close(pipe_fds[0]);
        ASSERT_TRUE(number.ends_with('\n')) << "Xvfb did not start";
        // The number without its newline, for example "3\n" gives ":3".
        display_ = ":" + number.substr(0, number.size() - 1);
        display_handle_ = x_.open_display(display_.c_str());
        ASSERT_NE(display_handle_, nullptr);
        // Windows come and go while the hosts start; asking about one that just went is
        // answered with an error, which Xlib's default handler turns into exit().
        x_.set_error_handler([](Display*, XErrorEvent*) { return 0; });
    }

    // The hosts get only these variables, so everything they use lives under the test's temporary
    // folder.
    std::vector<std::string> environment() const {
        const fs::path& t = temp_.path();
        return {
            "DISPLAY=" + display_,
            "HOME=" + (t / "home").string(),
            "XDG_RUNTIME_DIR=" + (t / "run").string(),
            "XDG_DATA_HOME=" + (t / "data").string(),
            "XDG_CONFIG_HOME=" + (t / "config").string(),
            "XDG_CACHE_HOME=" + (t / "cache").string(),
            // No session bus and no accessibility bus: nothing is started behind the test's back.
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (t / "no-bus").string(),
            "NO_AT_BRIDGE=1",
            "GTK_A11Y=none",
            "GIO_USE_VFS=local",
            // The toolkit's own allocations still alive at exit are not this program's leaks.
            "ASAN_OPTIONS=detect_leaks=0",
            "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
        };
    }

    // The name is recorded so that all_output can read this process's output files later.
    pid_t spawn(std::vector<std::string> argv, const std::string& name) {
        outputs_.push_back(name);
        const pid_t pid = start_process(std::move(argv), environment(), (temp_.path() / (name + ".out")).string(),
                                        (temp_.path() / (name + ".err")).string());
        EXPECT_GT(pid, 0);
        return pid;
    }

    // Starts the host that becomes the running instance; answers once it holds the role
    // and its window is on the screen.
    std::optional<Window> start_first(std::vector<std::string> arguments) {
        // argv[0] must be an absolute path because start_process hands it straight to execve.
        arguments.insert(arguments.begin(), executable_.string());
        const pid_t pid = spawn(arguments, "first");
        hosts_.push_back(pid);
        // The socket file shows that the role is held; the window shows that the host is on
        // screen. Both are required.
        const fs::path socket = temp_.path() / "run" / (app_id + ".sock");
        std::optional<Window> window;
        const bool up = wait_until(
            [&] {
                if (!fs::exists(socket)) return false;
                window = find_window("Orvanta");
                return window.has_value();
            },
            60s);
        if (!up) ADD_FAILURE() << "the first instance did not come up: " << read_file(temp_.path() / "first.err");
        return window;
    }

    // A second launch: answers its exit code once it ended.
    std::optional<int> launch_second(std::vector<std::string> arguments, const std::string& name) {
        arguments.insert(arguments.begin(), executable_.string());
        const pid_t pid = spawn(arguments, name);
        auto code = wait_for_exit(pid, 60s);
        // A launch that outlives its limit is stopped so that it cannot linger past the test.
        if (!code) stop(pid);
        // An empty code also counts as not 0, so a launch that timed out is reported as well.
        if (code != 0)
            ADD_FAILURE() << name << " ended with " << code.value_or(-1) << ": "
                          << read_file(temp_.path() / (name + ".err"));
        return code;
    }

    // Looks only at the root window's direct children that are mapped and viewable, comparing each
    // one's name with the title.
    std::optional<Window> find_window(const std::string& title) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        std::optional<Window> found;
        // If the tree cannot be read, no window is found.
        if (!x_.query_tree(display_handle_, x_.root_window(display_handle_), &root, &parent, &children, &count))
            return found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes{};
            if (!x_.attributes(display_handle_, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            char* name = nullptr;
            if (x_.fetch_name(display_handle_, children[i], &name) && name) {
                if (title == name) found = children[i];
                x_.free(name);
            }
        }
        // Xlib allocates the child list, and it is released with Xlib's own free function.
        if (children) x_.free(children);
        return found;
    }

    // True when the keyboard focus is on `window` or inside it.
    bool focus_is_in(Window window) {
        Window focus = 0;
        int revert = 0;
        x_.get_focus(display_handle_, &focus, &revert);
        // None (0) and PointerRoot (1) are not windows, so the walk only starts on a real window;
        // 16 levels bound the climb.
        for (int depth = 0; depth < 16 && focus > PointerRoot; ++depth) {
            if (focus == window) return true;
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!x_.query_tree(display_handle_, focus, &root, &parent, &children, &count)) return false;
            if (children) x_.free(children);
            // Reaching a window whose parent is the root without a match means the focus is
            // outside `window`.
            if (parent == root) return false;
            focus = parent;
        }
        return false;
    }

    void move_focus_away() {
        // The focus goes to the pointer root, and the sync makes sure the server has done so
        // before focus_is_in is asked.
        x_.set_focus(display_handle_, PointerRoot, RevertToPointerRoot, CurrentTime);
        x_.sync(display_handle_, False);
    }

    std::string output(const std::string& name) const { return read_file(temp_.path() / (name + ".out")); }

    // Everything every process wrote, to check that no link query ever shows.
    std::string all_output() const {
        std::string all;
        for (const auto& name : outputs_)
            all += read_file(temp_.path() / (name + ".out")) + read_file(temp_.path() / (name + ".err"));
        return all;
    }

    std::optional<int> run_tool(std::vector<std::string> argv, const std::string& name) {
        const pid_t pid = spawn(std::move(argv), name);
        auto code = wait_for_exit(pid, 60s);
        if (!code) stop(pid);
        return code;
    }

    TempDir temp_;
    Xlib x_;
    pid_t xvfb_ = -1;
    std::string display_;
    Display* display_handle_ = nullptr;
    fs::path executable_;
    std::vector<pid_t> hosts_;
    std::vector<std::string> outputs_;
};

}  // namespace

TEST_F(TwoInstances, ASecondLaunchPresentsTheWindowAndHandsOverItsLinksInOrder) {
    // The token in the initial link is what the output check at the end looks for.
    auto window = start_first({"orvanta://start?token=TOKEN-START"});
    ASSERT_TRUE(window);

    move_focus_away();
    ASSERT_FALSE(focus_is_in(*window));
    // A second launch with no arguments must still exit 0 and bring the window to the front.
    EXPECT_EQ(launch_second({}, "plain"), 0);
    EXPECT_TRUE(wait_until([&] { return focus_is_in(*window); }, 20s)) << "the window was not presented";

    EXPECT_EQ(launch_second({"orvanta://auth/one?token=TOKEN-ONE", "orvanta://auth/two?token=TOKEN-TWO&x=1"}, "links"),
              0);
    // Both links arrive in the order they were given, and every printed link appears with its
    // query removed.
    const std::string expected =
        "Initial deep link: orvanta://start\n"
        "Received deep link: orvanta://auth/one\n"
        "Received deep link: orvanta://auth/two\n";
    EXPECT_TRUE(wait_until([&] { return output("first") == expected; }, 20s)) << output("first");
    // No process printed any token: not the running instance, not either launcher.
    EXPECT_EQ(all_output().find("TOKEN"), std::string::npos) << all_output();
}

TEST_F(TwoInstances, ALinkTheDesktopOpensReachesTheRunningInstance) {
    ASSERT_TRUE(start_first({}));
    // The running instance registers itself once its first page has loaded; the desktop's
    // launcher then starts the registered program (from a path with a blank) with the link,
    // as a browser would.
    const fs::path mimeapps = temp_.path() / "config" / "mimeapps.list";
    // The running instance writes its scheme handler into the user's mimeapps.list, so the desktop
    // launcher can only be used after that.
    ASSERT_TRUE(
        wait_until([&] { return read_file(mimeapps).find("x-scheme-handler/orvanta=") != std::string::npos; }, 60s))
        << "the running instance did not register the scheme: " << read_file(temp_.path() / "first.err");
    gchar* gio = g_find_program_in_path("gio");
    ASSERT_NE(gio, nullptr);
    const std::string gio_path = gio;
    g_free(gio);
    // The desktop launcher starts the registered host, which hands the link to the running
    // instance and exits.
    EXPECT_EQ(run_tool({gio_path, "open", "orvanta://auth/callback?token=TOKEN-DESKTOP"}, "gio"), 0);
    EXPECT_TRUE(wait_until([&] { return output("first") == "Received deep link: orvanta://auth/callback\n"; }, 60s))
        << output("first") << read_file(temp_.path() / "gio.err");
    EXPECT_EQ(all_output().find("TOKEN"), std::string::npos) << all_output();
}
