// The updater against a loopback update server, with files signed by the real minisign
// tool and a key pair made for this run.
#include "facilities/updater/updater.hpp"
#include "support/files.hpp"
#include "support/mounts.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sched.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "core/events.hpp"
#include "core/worker_pool.hpp"
#include "facilities/updater/http.hpp"
#include "facilities/updater/minisign.hpp"

// environ is passed to posix_spawnp so that each child inherits the test's environment, including
// the PATH used to find minisign and tar.
extern char** environ;

using namespace orvanta;
namespace fs = std::filesystem;

namespace {

// One deadline bounds the wait for each command's answer, the server's start-up and every stalled
// response, so a hang becomes a failure instead of a stuck test run.
constexpr auto deadline = std::chrono::seconds(30);

// ---- files and processes ---------------------------------------------------------

using orvanta::testing::bind_in_place;
using orvanta::testing::read_file;
using orvanta::testing::with_private_mounts;
using orvanta::testing::write_file;

// Below the build tree: the installed build is started, and /tmp may be noexec.
class TempDir : public orvanta::testing::TempDir {
public:
    TempDir() : orvanta::testing::TempDir("orvanta-updater", ORVANTA_BINARY_DIR) {}
};

// Spawns args[0], looked up on PATH, with stdin and stdout on /dev/null and stderr inherited, then
// waits for it. Answers its exit status, or -1 when it cannot be spawned or ends other than by
// exiting, for example by a signal.
int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // posix_spawnp takes char* const[], hence the const_cast; args outlives the spawn and the
    // strings are only read.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Standard base64 alphabet with padding. sodium_base64_encoded_len counts the terminating NUL,
// which pop_back removes. Example: 3 bytes need a buffer of 5 and leave 4 characters.
std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}

// A minisign key pair made with the minisign tool; signatures come back as the base64
// of the signature file, as a manifest carries them.
class SigningKey {
public:
    explicit SigningKey(const fs::path& dir) : dir_(dir) {
        fs::create_directories(dir_);
        // -W makes a key without a password and -f overwrites an earlier pair; ok_ records whether
        // minisign exited with 0, and SetUp asserts it so a missing tool shows as one clear
        // failure.
        ok_ = run({"minisign", "-G", "-W", "-f", "-p", (dir_ / "key.pub").string(), "-s",
                   (dir_ / "key.sec").string()}) == 0;
    }
    bool ok() const { return ok_; }
    // The whole public key file, base64-encoded, is the form the updater's Config takes;
    // public_key_file answers the raw text.
    std::string public_key() const { return base64(read_file(dir_ / "key.pub")); }
    std::string public_key_file() const { return read_file(dir_ / "key.pub"); }

    // The trusted comment names the version, as releases are signed.
    std::string sign(std::string_view bytes, bool legacy = false,
                     const std::string& trusted = "file:orvanta version:2.2.0") const {
        // Every signature is made from the same two files in the key's folder, so each call
        // overwrites the last. -x names the signature output and -t sets the trusted comment;
        // legacy adds -l, which makes minisign sign the bytes themselves instead of their prehash.
        // An empty string comes back when the tool fails.
        const auto file = dir_ / "artifact";
        const auto sig = dir_ / "artifact.minisig";
        write_file(file, bytes);
        std::vector<std::string> args{"minisign", "-S",          "-W", "-s",         (dir_ / "key.sec").string(),
                                      "-m",       file.string(), "-x", sig.string(), "-t",
                                      trusted};
        if (legacy) args.push_back("-l");
        if (run(args) != 0) return {};
        return base64(read_file(sig));
    }

private:
    fs::path dir_;
    bool ok_ = false;
};

// ---- the update server -----------------------------------------------------------

struct Reply {
    // A 204 or an empty body sends no content at all, whatever the other fields say.
    int status = 200;
    std::string body;
    bool chunked = false;  // no Content-Length
    // Sends this many bytes of the body, then holds the connection open without sending more.
    std::size_t stall_after = std::string::npos;
};

// A loopback HTTP server on a port the system picks, answering GET requests from a route table
// that tests may change while it runs; paths with no route get 404.
class UpdateServer {
public:
    UpdateServer() {
        // Every path goes to answer, which looks up the exact request path; a query string is not
        // part of it.
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req.path, res); });
        // Binding before the listening thread starts means url() and port() are right as soon as
        // the constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only reaches a server that is already accepting.
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (!server_.is_running() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stalled providers are released first; otherwise stopping and joining could wait on a
    // response still blocked in held_ until the deadline.
    ~UpdateServer() {
        {
            std::lock_guard lock(hold_mutex_);
            released_ = true;
        }
        held_.notify_all();
        server_.stop();
        thread_.join();
    }
    // Routes are replaced under mutex_, so a test can change what a path answers between calls
    // while the server threads read the table.
    void set(const std::string& path, Reply reply) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(reply);
    }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    int port() const { return port_; }

private:
    // The reply is copied under the lock and sent one of four ways: nothing for 204 or an empty
    // body, a fixed length that stops after stall_after bytes, a plain body with Content-Length,
    // or a chunked body without one.
    void answer(const std::string& path, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        auto it = routes_.find(path);
        if (it == routes_.end()) {
            res.status = 404;
            return;
        }
        const Reply reply = it->second;
        res.status = reply.status;
        if (reply.status == 204 || reply.body.empty()) return;
        // Declares the full length but writes only the first part; a call at or past that offset
        // waits until the destructor sets released_ or the deadline passes, then returns false to
        // end the response. Example: a 1000-byte body with stall_after 500 sends 500 bytes and
        // then holds.
        if (reply.stall_after < reply.body.size()) {
            res.set_content_provider(reply.body.size(), "application/octet-stream",
                                     [this, body = reply.body, part = reply.stall_after](
                                         std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         // One write sends everything left of the first part from
                                         // the offset asked for.
                                         if (offset < part) return sink.write(body.data() + offset, part - offset);
                                         std::unique_lock hold(hold_mutex_);
                                         held_.wait_for(hold, deadline, [this] { return released_; });
                                         return false;
                                     });
            return;
        }
        if (!reply.chunked) return res.set_content(reply.body, "application/octet-stream");
        // The body goes out in pieces of at most 8192 bytes, and done() follows the piece holding
        // the last byte. Example: 20000 bytes go as 8192, 8192 and 3616, with done after the
        // third; an empty remainder calls done at once.
        res.set_chunked_content_provider(
            "application/octet-stream", [body = reply.body](std::size_t offset, httplib::DataSink& sink) {
                if (offset < body.size()) {
                    const std::size_t n = std::min<std::size_t>(8192, body.size() - offset);
                    sink.write(body.data() + offset, n);
                }
                if (offset + std::min<std::size_t>(8192, body.size() - offset) >= body.size()) sink.done();
                return true;
            });
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    // mutex_ guards routes_ between set() on the test thread and answer() on the server's threads.
    std::mutex mutex_;
    std::map<std::string, Reply> routes_;
    // released_ is set once, by the destructor, under hold_mutex_; stalled providers wait on held_
    // for it.
    std::mutex hold_mutex_;
    std::condition_variable held_;
    bool released_ = false;
};

// ---- the host around the facility -------------------------------------------------

struct RecordingChannel final : Channel {
    explicit RecordingChannel(std::uint64_t i) : id_(i) {}
    // send and events both take the lock, so messages may be recorded on one thread while the test
    // reads them on another.
    void send(Json m) override {
        std::lock_guard lock(mutex);
        messages.push_back(std::move(m));
    }
    std::uint64_t id() const override { return id_; }
    // Answers a copy, which stays valid while more messages arrive.
    std::vector<Json> events() {
        std::lock_guard lock(mutex);
        return messages;
    }
    std::uint64_t id_;
    std::mutex mutex;
    std::vector<Json> messages;
};

struct NoWindow final : WindowControl {
    // exists answers false and present does nothing, so the updater runs without a window.
    bool exists() const override { return false; }
    void present() override {}
};

// Prefixing each answer lets one string comparison check both whether a command succeeded and what
// it answered.
std::string resolved(const Json& value) { return "resolved " + value.dump(); }
std::string rejected(const std::string& text) { return "rejected " + text; }

// A dispatcher with the updater installed, its diagnostic lines and the events it emitted.
class Host {
public:
    using MakeInstaller = std::function<std::unique_ptr<updater::Installer>(std::string, updater::InstallKind)>;

    // Commands are dispatched to a two-thread pool, and the context's function argument runs each
    // job at once on the caller. The facility writes its diagnostic lines into out_, and its two
    // events go to one recording channel.
    Host(updater::Config config, const fs::path& executable, std::uint64_t max_download = std::uint64_t{64} << 20,
         long stall_timeout_seconds = 30, MakeInstaller installer = {})
        : dispatcher_([this](std::function<void()> job) { pool_.submit(std::move(job)); }),
          context_{dispatcher_, hub_, window_, [](std::function<void()> f) { f(); }, {}, executable.string()} {
        updater::Options options;
        // A given installer replaces the one Options holds; without one the facility's own stays.
        if (installer) options.installer = std::move(installer);
        options.out = &out_;
        options.platform = {"linux", "x86_64"};
        // The download limit defaults to 64 MiB (64 << 20 = 67108864 bytes), and
        // stall_timeout_seconds is how long a download may send nothing before it fails.
        options.max_download_bytes = max_download;
        options.stall_timeout_seconds = stall_timeout_seconds;
        facility_ = updater::make_facility(std::move(config), std::move(options));
        facility_->install(context_);
        // Only these two event names are recorded, both on the same channel, so their order of
        // emission is kept.
        hub_.listen("update-progress", events_);
        hub_.listen("update-download-finished", events_);
    }

    // "resolved <json>" or "rejected <text>", so failures read plainly.
    std::string call(std::string_view name) {
        // The promise is shared with the callback so it still exists if the answer arrives after a
        // timeout has returned.
        auto done = std::make_shared<std::promise<CommandResult>>();
        auto future = done->get_future();
        dispatcher_.dispatch(name, Invocation(Json::object()),
                             [done](CommandResult r) { done->set_value(std::move(r)); });
        // A timeout records a failure and answers "timed out", which then fails the comparison
        // that follows instead of blocking.
        if (future.wait_for(deadline) != std::future_status::ready) {
            ADD_FAILURE() << name << " did not answer in time";
            return "timed out";
        }
        auto result = future.get();
        return result ? resolved(*result) : rejected(result.error());
    }

    // Lines written since the last call.
    std::vector<std::string> lines() {
        // Splits the buffer at newlines and clears it; a last line without a newline is kept too.
        std::vector<std::string> result;
        std::istringstream in(out_.str());
        for (std::string line; std::getline(in, line);) result.push_back(line);
        out_.str("");
        return result;
    }
    // {event name, payload} in order of emission.
    std::vector<std::pair<std::string, Json>> events() {
        std::vector<std::pair<std::string, Json>> result;
        // Each recorded message holds an event field and a payload field.
        for (const auto& m : events_->events()) result.emplace_back(m["event"], m["payload"]);
        return result;
    }

private:
    // pool_ is declared first, so it is built before dispatcher_'s job function can use it and
    // destroyed after every other member; context_ follows dispatcher_, hub_ and window_ so it may
    // take them by reference.
    WorkerPool pool_{2};
    Dispatcher dispatcher_;
    EventHub hub_;
    NoWindow window_;
    HostContext context_;
    std::ostringstream out_;
    std::shared_ptr<RecordingChannel> events_ = std::make_shared<RecordingChannel>(1);
    std::unique_ptr<Facility> facility_;
};

// The fixed text written after the preamble when nothing newer is offered; several cases expect it
// word for word.
const std::vector<std::string> five_no_update_lines = {
    "No update available - updater.check() returned None",
    "This usually means:",
    "  1. Current version is >= available version",
    "  2. Update manifest was fetched but no newer version found",
    "  3. Signature verification might have failed silently",
};

// a is taken by value, so the result is built in the copy and returned.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One signing key for releases and another for wrong-key cases are made once for the whole suite;
// each test gets its own folder with a running executable and its own update server.
class Updater : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The suite's shared objects are raw pointers created here and deleted in
        // TearDownTestSuite, since they need a folder made at run time.
        keys_dir_ = new TempDir;
        key_ = new SigningKey(keys_dir_->path() / "release");
        other_key_ = new SigningKey(keys_dir_->path() / "other");
        // The new build: a real executable, so the installed file can be started.
        new_build_ = new std::string(read_file("/bin/true"));
    }
    static void TearDownTestSuite() {
        delete key_;
        delete other_key_;
        // keys_dir_ goes after both keys: its destructor removes the folders they live in.
        delete keys_dir_;
        delete new_build_;
    }

    void SetUp() override {
        // Asserting here ends each test early when minisign is missing or could not make a key.
        ASSERT_TRUE(key_->ok() && other_key_->ok()) << "minisign could not make a key pair";
        // The running executable is plain text; most tests only check that it stays or is
        // replaced, and mode 0755 lets them compare the mode after a replacement.
        executable_ = dir_.path() / "orvanta";
        write_file(executable_, "the running build");
        fs::permissions(executable_, fs::perms(0755));
    }

    // Endpoint template, public key and current version 2.1.0; a test passes another key to check
    // how an unusable one is refused.
    updater::Config config(std::string public_key = key_->public_key()) const {
        return {server_.url("/update/{{target}}/{{arch}}/latest.json"), std::move(public_key), "2.1.0"};
    }
    // The template expanded for linux and x86_64, the platform Host sets in its options.
    std::string manifest_url() const { return server_.url("/update/linux/x86_64/latest.json"); }

    // Offers version with notes, a date and two platforms, only linux-x86_64 pointing at this
    // server. update() replaces top-level keys, so an extra platforms object replaces both entries
    // rather than merging into them.
    void offer(const std::string& version, const std::string& signature, Json extra = Json::object()) {
        Json manifest = {{"version", version},
                         {"notes", "Faster start-up"},
                         {"pub_date", "2024-05-01T19:05:07.25+02:00"},
                         {"platforms",
                          {{"linux-x86_64", {{"url", server_.url("/files/orvanta")}, {"signature", signature}}},
                           {"windows-x86_64", {{"url", server_.url("/files/setup.exe")}, {"signature", "x"}}}}}};
        manifest.update(extra);
        server_.set("/update/linux/x86_64/latest.json", {200, manifest.dump()});
    }

    // The four lines every check writes first.
    std::vector<std::string> check_preamble() const {
        return {"Checking for updates...", "Current version: 2.1.0", "System info: target=linux, arch=x86_64",
                "Expected update URL: " + manifest_url()};
    }
    std::vector<std::string> install_preamble(const std::string& version) const {
        return {"install_update: Starting update installation process",
                "install_update: Checking for updates before install",
                "install_update: Update found - version " + version,
                "install_update: Download URL: " + server_.url("/files/orvanta")};
    }

    // The folder must hold only the executable, which catches a temporary download left beside it.
    void expect_executable_untouched() const {
        EXPECT_EQ(read_file(executable_), "the running build");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1)
            << "a temporary file was left beside the executable";
    }

    static TempDir* keys_dir_;
    static SigningKey* key_;
    static SigningKey* other_key_;
    static std::string* new_build_;
    TempDir dir_;
    fs::path executable_;
    // A server per test keeps routes set in one test from reaching another.
    UpdateServer server_;
};
// Static members need one definition outside the class.
TempDir* Updater::keys_dir_ = nullptr;
SigningKey* Updater::key_ = nullptr;
SigningKey* Updater::other_key_ = nullptr;
std::string* Updater::new_build_ = nullptr;

// ---- check_for_updates ------------------------------------------------------------

TEST_F(Updater, CheckOffersANewerVersionWithNotesAndDate) {
    // The signature's trusted comment names 2.2.0, the offered version, which the check verifies
    // before it answers.
    offer("2.2.0", key_->sign(*new_build_));
    Host host(config(), executable_);
    // The date is shown in the interface form, with the offset written to seconds.
    EXPECT_EQ(host.call("check_for_updates"), resolved(Json{{"available", true},
                                                            {"version", "2.2.0"},
                                                            {"body", "Faster start-up"},
                                                            {"date", "2024-05-01 19:05:07.25 +02:00:00"}}));
    EXPECT_EQ(host.lines(),
              concat(check_preamble(), {"Update found: 2.2.0", "Update details: current=2.1.0, available=2.2.0",
                                        "Download URL: " + server_.url("/files/orvanta")}));

    // Credentials and the query of a download address stay out of the diagnostics.
    server_.set("/update/linux/x86_64/latest.json",
                {200, Json{{"version", "2.2.0"},
                           {"url", "http://user:pw@127.0.0.1:" + std::to_string(server_.port()) +
                                       "/files/orvanta?token=SECRET"},
                           {"signature", key_->sign(*new_build_)}}
                          .dump()});
    // The download address now carries user information and a token query; the Download URL line
    // shows only scheme, host, port and path.
    EXPECT_TRUE(host.call("check_for_updates").starts_with(R"(resolved {"available":true)"));
    const auto lines = host.lines();
    EXPECT_EQ(lines.back(), "Download URL: " + server_.url("/files/orvanta"));
    for (const auto& line : lines) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;

    // Without notes and date the texts are empty; `name` stands for `version`.
    server_.set("/update/linux/x86_64/latest.json",
                {200, Json{{"name", "v3.0.0-beta.1"},
                           {"url", server_.url("/f")},
                           {"signature", key_->sign("x", false, "version:3.0.0-beta.1")}}
                          .dump()});
    // A trusted comment holding only version:3.0.0-beta.1 is enough to bind the version, and name
    // with a leading v serves as the version.
    EXPECT_EQ(host.call("check_for_updates"),
              resolved(Json{{"available", true}, {"version", "3.0.0-beta.1"}, {"body", ""}, {"date", ""}}));
}

TEST_F(Updater, CheckAnswersNoUpdateForTheseServerReplies) {
    const std::vector<std::string> not_found_tail = {"No update manifest found - likely running latest version",
                                                     "Attempted URL: " + manifest_url()};
    struct Case {
        std::string name;
        Reply reply;
        std::vector<std::string> lines;  // after the preamble
    };
    // Every case answers available false; only the lines after the preamble differ. An equal
    // version, a lower one even without url and signature, and a 204 give the five no-update
    // lines, so being no newer is decided before the download fields are read. A 404, nesting
    // deeper than 64 levels and a body that is not JSON are reported as a release not found, with
    // the attempted URL.
    const Case cases[] = {
        {"equal version",
         {200, Json{{"version", "2.1.0"}, {"url", "u"}, {"signature", "s"}}.dump()},
         five_no_update_lines},
        {"lower version, incomplete", {200, Json{{"version", "2.1.0-rc.3"}}.dump()}, five_no_update_lines},
        {"204", {204, ""}, five_no_update_lines},
        {"404",
         {404, "missing"},
         concat({"Update check error: Could not fetch a valid release JSON from the remote",
                 "Error details: ReleaseNotFound { attempts: [\"" + manifest_url() + ": HTTP status 404\"] }"},
                not_found_tail)},
        {"nested too deep",
         {200, "{\"version\":" + std::string(10'000, '[') + std::string(10'000, ']') + "}"},
         concat({"Update check error: Could not fetch a valid release JSON from the remote",
                 "Error details: ReleaseNotFound { attempts: [\"" + manifest_url() +
                     ": the manifest is nested deeper than 64 levels\"] }"},
                not_found_tail)},
        {"not JSON",
         {200, "<html>sign in to the Wi-Fi</html>"},
         concat({"Update check error: Could not fetch a valid release JSON from the remote",
                 "Error details: ReleaseNotFound { attempts: [\"" + manifest_url() + ": the reply is not JSON\"] }"},
                not_found_tail)},
    };
    // One Host serves every case; only the route changes between calls, and lines() clears the
    // buffer each time.
    Host host(config(), executable_);
    for (const auto& c : cases) {
        server_.set("/update/linux/x86_64/latest.json", c.reply);
        EXPECT_EQ(host.call("check_for_updates"), resolved(Json{{"available", false}})) << c.name;
        EXPECT_EQ(host.lines(), concat(check_preamble(), c.lines)) << c.name;
    }
}

TEST_F(Updater, CheckTreatsAnUnreachableServerAsNoManifest) {
    int closed_port = 0;
    {
        // The server is started and destroyed in its own scope, so its port is known to be closed
        // when the check runs.
        UpdateServer gone;
        closed_port = gone.port();
    }
    const std::string endpoint =
        "http://127.0.0.1:" + std::to_string(closed_port) + "/update/{{target}}/{{arch}}/latest.json";
    Host host({endpoint, key_->public_key(), "2.1.0"}, executable_);
    EXPECT_EQ(host.call("check_for_updates"), resolved(Json{{"available", false}}));
    const auto lines = host.lines();
    // Eight lines: the four of the preamble, the error and its details, then the two about the
    // missing manifest. The details depend on how the connection failed, so only their start is
    // compared.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[4], "Update check error: Could not fetch a valid release JSON from the remote");
    EXPECT_TRUE(lines[5].starts_with("Error details: ReleaseNotFound { attempts: [")) << lines[5];
    EXPECT_EQ(lines[7],
              "Attempted URL: http://127.0.0.1:" + std::to_string(closed_port) + "/update/linux/x86_64/latest.json");
}

TEST_F(Updater, CheckRejectsAnOfferItCannotUse) {
    // A newer offer that cannot be used rejects the command instead of answering no update:
    // missing signature or url, the platform not listed, a bad date, or a download whose scheme
    // differs from the endpoint's.
    const std::pair<Json, std::string> cases[] = {
        {{{"url", "http://127.0.0.1/x"}}, "the `signature` field was not set on the updater response"},
        {{{"platforms", {{"linux-x86_64", {{"signature", "s"}}}}}},
         "the `url` field was not set on the updater response"},
        {{{"platforms", {{"darwin-aarch64", {{"url", "u"}, {"signature", "s"}}}}}},
         "the platform `linux-x86_64` was not found in the `platforms` object of the updater response"},
        {{{"pub_date", "2024-05-01"}, {"url", "u"}, {"signature", "s"}}, "invalid value for `pub_date`: 2024-05-01"},
        {{{"platforms", {{"linux-x86_64", {{"url", "https://127.0.0.1/orvanta"}, {"signature", "s"}}}}}},
         "the `url` field of the updater response does not use the update server's scheme (http)"},
        {{{"platforms", {{"linux-x86_64", {{"url", "file:///bin/sh"}, {"signature", "s"}}}}}},
         "the `url` field of the updater response does not use the update server's scheme (http)"},
    };
    Host host(config(), executable_);
    for (const auto& [change, error] : cases) {
        Json manifest = {{"version", "2.2.0"}};
        manifest.update(change);
        server_.set("/update/linux/x86_64/latest.json", {200, manifest.dump()});
        EXPECT_EQ(host.call("check_for_updates"), rejected("Failed to check for updates: " + error));
        const auto lines = host.lines();
        // Six lines each: the preamble, the error, and details naming the manifest URL.
        ASSERT_EQ(lines.size(), 6u) << error;
        EXPECT_EQ(lines[4], "Update check error: " + error);
        EXPECT_TRUE(lines[5].starts_with("Error details: InvalidManifest { url: \"" + manifest_url() + "\""))
            << lines[5];
    }
}

TEST_F(Updater, WithoutAUsableKeyThereIsNoUpdater) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "no update public key is configured"},
        {"not base64!", "the update public key is not usable: the public key is not valid base64"},
        {base64("untrusted comment: x\nRWQ=\n"),
         "the update public key is not usable: the public key is not a minisign public key file"},
    };
    // Both commands refuse at once, and each words the error its own way: the check adds the note
    // about development builds and writes only its first line.
    for (const auto& [key, error] : cases) {
        Host host(config(key), executable_);
        EXPECT_EQ(host.call("check_for_updates"),
                  rejected("Updater not available: " + error + ". This is normal in development builds."));
        EXPECT_EQ(host.lines(), std::vector<std::string>{"Checking for updates..."});
        EXPECT_EQ(host.call("install_update"), rejected("Failed to get updater: " + error));
        EXPECT_EQ(host.lines(), (std::vector<std::string>{"install_update: Starting update installation process",
                                                          "install_update: Failed to get updater - " + error}));
    }
}

// ---- install_update ---------------------------------------------------------------

TEST_F(Updater, InstallReplacesTheExecutableWithTheVerifiedBuild) {
    // The served file is the one signed, so it verifies and replaces the executable.
    offer("2.2.0", key_->sign(*new_build_));
    server_.set("/files/orvanta", {200, *new_build_});
    Host host(config(), executable_);

    EXPECT_EQ(host.call("install_update"), resolved(nullptr));

    const auto size = new_build_->size();
    const auto events = host.events();
    ASSERT_GE(events.size(), 3u) << "expected several chunks and the finish";
    EXPECT_EQ(events.back(), std::make_pair(std::string("update-download-finished"), Json(nullptr)));
    // Progress must grow strictly, keep total at the file size and give progress as downloaded /
    // total * 100; the last progress event must equal the whole size. Example: 20000 of 40000
    // bytes gives 50.
    std::uint64_t previous = 0;
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        const auto& [name, payload] = events[i];
        EXPECT_EQ(name, "update-progress");
        const auto downloaded = payload["downloaded"].get<std::uint64_t>();
        EXPECT_GT(downloaded, previous);
        EXPECT_EQ(payload["total"], Json(size));
        EXPECT_DOUBLE_EQ(payload["progress"].get<double>(), static_cast<double>(downloaded) / size * 100);
        previous = downloaded;
    }
    EXPECT_EQ(previous, size);

    const auto lines = host.lines();
    const auto preamble = install_preamble("2.2.0");
    // One progress line per progress event, plus the preamble and the two closing lines.
    ASSERT_EQ(lines.size(), preamble.size() + (events.size() - 1) + 2);
    EXPECT_TRUE(std::equal(preamble.begin(), preamble.end(), lines.begin()));
    // Each progress line gives the percentage with one decimal place.
    const std::regex progress("downloaded [0-9]+ of " + std::to_string(size) + " \\([0-9]+\\.[0-9]%\\)");
    for (std::size_t i = preamble.size(); i < lines.size() - 2; ++i)
        EXPECT_TRUE(std::regex_match(lines[i], progress)) << lines[i];
    EXPECT_EQ(lines[lines.size() - 3],
              "downloaded " + std::to_string(size) + " of " + std::to_string(size) + " (100.0%)");
    EXPECT_EQ(lines[lines.size() - 2], "download finished");
    EXPECT_EQ(lines.back(), "install_update: Update installed successfully");

    // The new build is in place, executable, and starts.
    EXPECT_EQ(read_file(executable_), *new_build_);
    // Masked to permission bits, the mode must be 0755 again after the replacement.
    EXPECT_EQ(fs::status(executable_).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
    // /bin/true exits with 0, so this shows the replacement is a complete program that starts.
    EXPECT_EQ(run({executable_.string()}), 0);
}

TEST_F(Updater, InstallWithoutContentLengthReportsAnUnknownTotal) {
    // Without Content-Length each progress event has a null total and a progress of 0.0; the
    // legacy signature shows that kind also passes a full install.
    offer("2.2.0", key_->sign(*new_build_, /*legacy=*/true));
    server_.set("/files/orvanta", {200, *new_build_, /*chunked=*/true});
    Host host(config(), executable_);

    EXPECT_EQ(host.call("install_update"), resolved(nullptr));
    const auto events = host.events();
    ASSERT_GE(events.size(), 3u);
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].second["total"], Json(nullptr));
        EXPECT_EQ(events[i].second["progress"], Json(0.0));
    }
    EXPECT_EQ(events[events.size() - 2].second["downloaded"], Json(new_build_->size()));
    EXPECT_EQ(events.back().first, "update-download-finished");

    const auto lines = host.lines();
    EXPECT_EQ(lines[lines.size() - 3], "downloaded " + std::to_string(new_build_->size()) + " of unknown (0.0%)");
    // From index 4, right after the four-line preamble, up to the two closing lines, every line is
    // a progress line.
    for (std::size_t i = 4; i < lines.size() - 2; ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex("downloaded [0-9]+ of unknown \\(0\\.0%\\)"))) << lines[i];
    EXPECT_EQ(read_file(executable_), *new_build_);
}

TEST_F(Updater, AnOfferWhoseSignatureDoesNotBindItsVersionIsRefused) {
    const std::string good_signature = key_->sign(*new_build_);
    // The same signature file with another trusted comment.
    const auto altered = [&] {
        auto bytes = *updater::minisign::decode_base64(good_signature);
        std::string text(bytes.begin(), bytes.end());
        const auto at = text.find("version:2.2.0");
        return base64(text.replace(at, 13, "version:9.9.9"));
    }();
    // Key ids as the updater formats them, to build the expected wrong-key message.
    const std::string other_id = [&] {
        auto other = updater::minisign::parse_signature(other_key_->sign("x"));
        return updater::minisign::key_id_text(other->key_id);
    }();
    const std::string own_id =
        updater::minisign::key_id_text(updater::minisign::parse_public_key(key_->public_key())->key_id);
    struct Case {
        std::string name;
        std::string version;  // offered
        std::string signature;
        std::string error;
    };
    const Case cases[] = {
        // A validly signed older build offered under a higher number.
        {"older build, higher number", "2.3.0", good_signature,
         "the signature was made for version 2.2.0, not for the offered version 2.3.0"},
        // The order ignores build metadata; what the user is shown must still be what was signed.
        {"build metadata not signed", "2.2.0+b7", good_signature,
         "the signature was made for version 2.2.0, not for the offered version 2.2.0+b7"},
        {"no version in the signature", "2.2.0", key_->sign(*new_build_, false, "file:orvanta"),
         "the signature does not name the version it was made for"},
        {"altered trusted comment", "2.2.0", altered, "the signature's trusted comment does not verify"},
        {"another key", "2.2.0", other_key_->sign(*new_build_),
         "the signature was made with key " + other_id + ", not with the update key " + own_id},
        {"not a signature", "2.2.0", base64("untrusted comment: nothing here\n"),
         "the signature is not a minisign signature file"},
    };
    // Each case gets a fresh Host: check and install fail with the same error, no event is emitted
    // and the executable stays, so the version binding and the key are checked before anything is
    // downloaded.
    for (const auto& c : cases) {
        offer(c.version, c.signature);
        server_.set("/files/orvanta", {200, *new_build_});
        Host host(config(), executable_);
        EXPECT_EQ(host.call("check_for_updates"), rejected("Failed to check for updates: " + c.error)) << c.name;
        // Index 4 is the line right after the four-line preamble.
        EXPECT_EQ(host.lines()[4], "Update check error: " + c.error) << c.name;
        EXPECT_EQ(host.call("install_update"), rejected("Failed to check for updates: " + c.error)) << c.name;
        EXPECT_TRUE(host.events().empty()) << c.name << ": nothing may be downloaded";
        expect_executable_untouched();
    }
}

TEST_F(Updater, PlainHttpIsUsedOnlyWithThisComputer) {
    // Nothing listens at these addresses: each is refused before any connection.
    const std::pair<std::string, std::string> endpoints[] = {
        {"http://updates.example/{{target}}/latest.json",
         "Updater not available: the update endpoint uses plain http, which is allowed only to this computer. "
         "This is normal in development builds."},
        {"http://192.168.1.10:3003/{{target}}/latest.json",
         "Updater not available: the update endpoint uses plain http, which is allowed only to this computer. "
         "This is normal in development builds."},
        {"http://127.0.0.1.example/{{target}}/latest.json",
         "Updater not available: the update endpoint uses plain http, which is allowed only to this computer. "
         "This is normal in development builds."},
    };
    for (const auto& [endpoint, error] : endpoints) {
        Host host({endpoint, key_->public_key(), "2.1.0"}, executable_);
        EXPECT_EQ(host.call("check_for_updates"), rejected(error)) << endpoint;
    }
    // A loopback server may not send the download elsewhere over plain http.
    offer("2.2.0", key_->sign(*new_build_),
          {{"platforms",
            {{"linux-x86_64", {{"url", "http://10.0.0.1/orvanta"}, {"signature", key_->sign(*new_build_)}}}}}});
    Host host(config(), executable_);
    EXPECT_EQ(host.call("check_for_updates"),
              rejected("Failed to check for updates: the `url` field of the updater response uses plain http, which "
                       "is allowed only to this computer"));
    for (const auto& [host_name, loopback] :
         std::initializer_list<std::pair<std::string, bool>>{{"localhost", true},
                                                             {"127.0.0.1", true},
                                                             {"127.255.0.9", true},
                                                             {"::1", true},
                                                             {"127.0.0.1.example", false},
                                                             {"127.0.0.256", false},
                                                             {"128.0.0.1", false},
                                                             {"", false}})
        EXPECT_EQ(updater::http::is_loopback_host(host_name), loopback) << host_name;
}

TEST_F(Updater, InstallRejectsWhatDoesNotVerifyAndLeavesTheExecutableAlone) {
    const std::string good_signature = key_->sign(*new_build_);
    std::string tampered = *new_build_;
    // Flipping one bit in the middle keeps the size but breaks the signature.
    tampered[tampered.size() / 2] ^= 0x01;
    // A shell script, correctly signed, that must still fail the check for an executable of this
    // system.
    const std::string text_file = "#!/bin/sh\necho not a build\n";

    struct Case {
        std::string name;
        std::string signature;
        Reply file;
        bool finished;  // the download completed before the failure
        std::string error;
    };
    // finished tells whether the download-finished event came before the failure: a bad signature
    // and a non-executable are found after the download, a 404 and the size limit before it ends.
    const Case cases[] = {
        {"tampered file", good_signature, {200, tampered}, true, "the signature does not match the downloaded file"},
        {"signed, but not an executable",
         key_->sign(text_file),
         {200, text_file},
         true,
         "the update is not an executable for this system"},
        {"file missing", good_signature, {404, "gone"}, false, "the download failed with HTTP status 404"},
        {"file too large",
         good_signature,
         {200, *new_build_ + std::string(1 << 20, 'x')},
         false,
         "the response is larger than the limit of 1048576 bytes"},
    };
    for (const auto& c : cases) {
        offer("2.2.0", c.signature);
        server_.set("/files/orvanta", c.file);
        // A limit of 1 << 20 = 1048576 bytes makes the build plus 1048576 extra bytes fail while
        // downloading.
        Host host(config(), executable_, /*max_download=*/1 << 20);

        EXPECT_EQ(host.call("install_update"), rejected("Failed to install update: " + c.error)) << c.name;
        const auto events = host.events();
        const bool finished = !events.empty() && events.back().first == "update-download-finished";
        EXPECT_EQ(finished, c.finished) << c.name;
        const auto lines = host.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "install_update: Download/install error - " + c.error) << c.name;
        // A failure after the download leaves "download finished" just above the error line.
        if (c.finished) {
            EXPECT_EQ(lines[lines.size() - 2], "download finished") << c.name;
        }
        expect_executable_untouched();
    }
}

TEST_F(Updater, InstallRefusesAnOfferWithdrawnSinceTheCheck) {
    // A check that found 2.2.0 does not carry over: install checks again and stops once the offer
    // is down to the current version or the manifest is gone.
    offer("2.2.0", key_->sign(*new_build_));
    server_.set("/files/orvanta", {200, *new_build_});
    Host host(config(), executable_);
    ASSERT_TRUE(host.call("check_for_updates").starts_with(R"(resolved {"available":true)"));
    // Discards the check's lines, so the next comparison sees only the install's.
    host.lines();

    offer("2.1.0", key_->sign(*new_build_));
    EXPECT_EQ(host.call("install_update"), rejected("No update available"));
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"install_update: Starting update installation process",
                                                      "install_update: Checking for updates before install",
                                                      "install_update: No update available"}));
    server_.set("/update/linux/x86_64/latest.json", {404, ""});
    EXPECT_EQ(host.call("install_update"),
              rejected("Failed to check for updates: Could not fetch a valid release JSON from the remote"));
    EXPECT_EQ(host.lines().back(),
              "install_update: Check for updates failed - Could not fetch a valid release JSON from the remote");
    // Neither install downloads anything.
    EXPECT_TRUE(host.events().empty());
    expect_executable_untouched();
}

TEST_F(Updater, AnInstallThatCannotFinishKeepsTheRunningBuild) {
    // The running build is a real program here, so it can be shown to still start.
    const std::string running = read_file("/bin/false");
    write_file(executable_, running);
    fs::permissions(executable_, fs::perms(0755));
    const std::string size = std::to_string(new_build_->size());
    struct Case {
        std::string name;
        std::function<std::string()> mount;  // in the install's own mount namespace
        Reply file;
        bool finished;  // the download completed before the failure
        std::string error;
    };
    // The first case makes the folder read-only, so no temporary file can be made beside the
    // executable. The second binds the executable onto itself, and a rename over a mount point
    // fails as busy. The third sends half the build and then holds the connection.
    const Case cases[] = {
        {"the folder cannot take a new file",
         [&] { return bind_in_place(dir_.path(), /*read_only=*/true); },
         {200, *new_build_},
         true,
         "cannot create a file beside " + executable_.string() + ": Read-only file system"},
        // The executable is a mount point of its own (as a sandbox binds it): nothing can be renamed over it.
        {"the rename is refused",
         [&] { return bind_in_place(executable_, /*read_only=*/false); },
         {200, *new_build_},
         true,
         "cannot replace " + executable_.string() + ": Device or resource busy"},
        {"the download stalls halfway",
         [] { return std::string(); },
         {.body = *new_build_, .stall_after = new_build_->size() / 2},
         false,
         "Operation too slow. Less than 1 bytes/sec transferred the last 2 seconds"},
    };
    for (const auto& c : cases) {
        offer("2.2.0", key_->sign(*new_build_));
        server_.set("/files/orvanta", c.file);
        std::string answer;
        std::vector<std::string> lines;
        std::vector<std::pair<std::string, Json>> events;
        // The Host is built, called and destroyed inside the private namespace, so its pool
        // threads see the mounts; the results are copied out for checking afterwards.
        const auto set_up = with_private_mounts(c.mount, [&] {
            // A short stall deadline only where the stall is the point.
            const long stall_timeout = c.file.stall_after == std::string::npos ? 30 : 2;
            Host host(config(), executable_, std::uint64_t{64} << 20, stall_timeout);
            answer = host.call("install_update");
            lines = host.lines();
            events = host.events();
        });
        // A non-empty answer means the namespace or a mount could not be set up, for example
        // without root rights, and body never ran.
        ASSERT_EQ(set_up, "") << c.name;

        EXPECT_EQ(answer, rejected("Failed to install update: " + c.error)) << c.name;
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.back(), "install_update: Download/install error - " + c.error) << c.name;
        ASSERT_FALSE(events.empty()) << c.name;
        EXPECT_EQ(events.back().first == "update-download-finished", c.finished) << c.name;
        if (!c.finished) {
            // Progress stops at what arrived.
            EXPECT_EQ(events.back().second["downloaded"], Json(c.file.stall_after)) << c.name;
            EXPECT_EQ(events.back().second["total"], Json(new_build_->size())) << c.name;
            EXPECT_EQ(lines[lines.size() - 2],
                      "downloaded " + std::to_string(c.file.stall_after) + " of " + size + " (50.0%)")
                << c.name;
        }

        EXPECT_EQ(read_file(executable_), running) << c.name;
        EXPECT_EQ(fs::status(executable_).permissions() & fs::perms::all, fs::perms(0755)) << c.name;
        // Exit status 1 from /bin/false shows the running build is intact and still starts.
        EXPECT_EQ(run({executable_.string()}), 1) << c.name << ": the running build no longer starts";
        // Only the executable remains, so no partial download was left in the folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1)
            << c.name << ": a temporary file was left beside the executable";
    }
}

// ---- minisign, against the real tool ------------------------------------------------

TEST_F(Updater, MinisignSignaturesOfBothKindsVerifyAndNothingElseDoes) {
    using namespace updater::minisign;
    auto key = parse_public_key(key_->public_key());
    ASSERT_TRUE(key);
    // The key id as the tool writes it into the key file's comment (without leading zeros).
    const std::string id = key_id_text(key->key_id);
    ASSERT_EQ(id.size(), 16u);
    // Drops leading zeros but keeps at least the last digit, so an id of all zeros still leaves
    // "0".
    const std::string id_digits = id.substr(std::min(id.find_first_not_of('0'), id.size() - 1));
    EXPECT_NE(key_->public_key_file().find("minisign public key " + id_digits + "\n"), std::string::npos)
        << key_->public_key_file() << " vs " << id;

    const std::string data = "release bytes";
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    const std::string other = "release bytez";
    const std::span<const std::uint8_t> other_bytes(reinterpret_cast<const std::uint8_t*>(other.data()), other.size());
    // For each kind: prehashed is the opposite of legacy, the trusted comment survives parsing,
    // the signed bytes verify and a one-letter change does not.
    for (bool legacy : {false, true}) {
        auto signature = parse_signature(key_->sign(data, legacy));
        ASSERT_TRUE(signature);
        EXPECT_EQ(signature->prehashed, !legacy);
        EXPECT_EQ(signature->trusted_comment, "file:orvanta version:2.2.0");
        EXPECT_TRUE(verify(bytes, *key, *signature)) << legacy;
        EXPECT_FALSE(verify(other_bytes, *key, *signature)) << legacy;
        auto flipped = *signature;
        // The global signature covers the trusted comment, so flipping one of its bits fails that
        // check alone.
        flipped.global_signature[5] ^= 0x80;
        EXPECT_EQ(verify(bytes, *key, flipped).error(), "the signature's trusted comment does not verify");
        auto relabelled = *signature;
        // Read as the other kind, the file is hashed another way, so the file check fails while
        // the comment still verifies.
        relabelled.prehashed = legacy;  // the same signature read as the other kind
        EXPECT_EQ(verify(bytes, *key, relabelled).error(), "the signature does not match the downloaded file");
    }
}

// ---- kinds of install ---------------------------------------------------------------

TEST(InstallKind, APackageIsKnownByTheFileItInstalledBesideItsBinFolder) {
    struct Case {
        std::string name;
        std::string executable;                // below the root
        std::optional<std::string> kind_file;  // usr/share/orvanta/install-kind
        updater::InstallKind kind;
    };
    // A Debian package is recognised only for the executable in usr/bin with the file saying deb;
    // a missing file, another word, or an executable outside bin under the same usr all give
    // Portable.
    const std::vector<Case> cases = {
        {"installed by the package", "usr/bin/orvanta", "deb\n", updater::InstallKind::DebianPackage},
        {"no such file", "usr/bin/orvanta", std::nullopt, updater::InstallKind::Portable},
        {"another word", "usr/bin/orvanta", "portable\n", updater::InstallKind::Portable},
        {"an unpacked archive", "usr/orvanta-2.1.0/orvanta", "deb\n", updater::InstallKind::Portable},
    };
    for (const auto& c : cases) {
        TempDir root;
        if (c.kind_file) write_file(root.path() / "usr/share/orvanta/install-kind", *c.kind_file);
        EXPECT_EQ(updater::install_kind((root.path() / c.executable).string()), c.kind) << c.name;
    }
    // A bare name with no folders gives Portable.
    EXPECT_EQ(updater::install_kind("orvanta"), updater::InstallKind::Portable);
}

// The portable archive as the release publishes it: the executable in a versioned folder.
std::string portable_archive(const fs::path& work, const std::string& executable) {
    // A gzip tarball with one top folder holding the executable and a README; answers its bytes,
    // or an empty string when tar fails.
    const fs::path folder = work / "archive" / "orvanta-2.2.0";
    write_file(folder / "orvanta", executable);
    write_file(folder / "README", "Orvanta 2.2.0\n");
    fs::permissions(folder / "orvanta", fs::perms(0755));
    const fs::path tarball = work / "orvanta-2.2.0-linux-x86_64.tar.gz";
    if (run({"tar", "-czf", tarball.string(), "-C", (work / "archive").string(), "orvanta-2.2.0"}) != 0) return {};
    return read_file(tarball);
}

TEST_F(Updater, APortableCopyTakesItsExecutableFromThePortableArchive) {
    TempDir work;
    const std::string archive = portable_archive(work.path(), *new_build_);
    ASSERT_FALSE(archive.empty());
    // The signature covers the archive's bytes, not the executable inside; after the install only
    // the executable from the archive is in place.
    offer("2.2.0", key_->sign(archive));
    server_.set("/files/orvanta", {200, archive});
    Host host(config(), executable_);

    EXPECT_EQ(host.call("install_update"), resolved(nullptr));
    EXPECT_EQ(read_file(executable_), *new_build_);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(run({executable_.string()}), 0);
}

// The package kind: the executable is <root>/usr/bin/orvanta beside the install-kind file.
class PackageUpdate : public Updater {
protected:
    void SetUp() override {
        Updater::SetUp();
        // The executable moves to usr/bin beside a deb install-kind file, so the updater takes the
        // package path. deb_ starts with an ar header and a debian-binary member, followed by
        // 300000 filler bytes.
        executable_ = root_.path() / "usr/bin/orvanta";
        write_file(executable_, "the running build");
        write_file(root_.path() / "usr/share/orvanta/install-kind", "deb\n");
        deb_ = "!<arch>\ndebian-binary   0           0     0     100644  4         `\n2.0\n" + std::string(300000, 'p');
    }

    // The manifest offers both kinds; the package must take its own.
    void offer_both(const std::string& deb_signature) {
        // The package entry is keyed linux-x86_64-deb; the portable entry stays correctly signed,
        // so any failure comes from the package entry.
        offer("2.2.0", key_->sign(*new_build_),
              {{"platforms",
                {{"linux-x86_64", {{"url", server_.url("/files/orvanta")}, {"signature", key_->sign(*new_build_)}}},
                 {"linux-x86_64-deb", {{"url", server_.url("/files/orvanta.deb")}, {"signature", deb_signature}}}}}});
        server_.set("/files/orvanta", {200, *new_build_});
        server_.set("/files/orvanta.deb", {200, deb_});
    }

    // What the tools were asked, with the file's content as it was at that moment.
    struct HandOver {
        std::vector<std::string> argv;
        std::string file;
        std::string content;
    };

    Host::MakeInstaller tools(bool pkexec, int status = 0) {
        // Fakes the system: apt-get is always found, pkexec only when asked, and run and open
        // record their arguments and the file's content at that moment instead of running
        // anything; run answers the given status. The expectation checks that a package installer
        // is asked for.
        return [this, pkexec, status](std::string, updater::InstallKind kind) {
            EXPECT_EQ(kind, updater::InstallKind::DebianPackage);
            updater::PackageTools t;
            t.find_program = [pkexec](std::string_view name) -> std::optional<std::string> {
                if (name == "apt-get") return "/usr/bin/apt-get";
                if (name == "pkexec" && pkexec) return "/usr/bin/pkexec";
                return std::nullopt;
            };
            t.run = [this, status](const std::vector<std::string>& argv) -> std::expected<int, std::string> {
                // The package path is the last argument; reading it here proves the file exists at
                // the hand-over.
                handed_.push_back({argv, argv.back(), read_file(argv.back())});
                return status;
            };
            t.open = [this](const std::string& path) -> std::expected<void, std::string> {
                handed_.push_back({{"open"}, path, read_file(path)});
                return {};
            };
            // Downloads go below temp_, so tests can check that nothing is left behind.
            t.temp_dir = temp_.path().string();
            return updater::make_package_installer(std::move(t));
        };
    }

    TempDir root_;
    TempDir temp_;
    std::string deb_;
    std::vector<HandOver> handed_;
};

TEST_F(PackageUpdate, TheVerifiedPackageGoesToPkexecAptGetAndTheUserIsToldWhatFollows) {
    offer_both(key_->sign(deb_));
    Host host(config(), executable_, std::uint64_t{64} << 20, 30, tools(/*pkexec=*/true));

    EXPECT_EQ(
        host.call("install_update"),
        resolved({{"next", "The system installed the update. Restart the application to start the new version."}}));
    ASSERT_EQ(handed_.size(), 1u);
    const auto& h = handed_[0];
    // pkexec runs apt-get install -y on the absolute path of the downloaded package.
    EXPECT_EQ(h.argv, (std::vector<std::string>{"/usr/bin/pkexec", "/usr/bin/apt-get", "install", "-y", h.file}));
    EXPECT_EQ(h.content, deb_);
    EXPECT_TRUE(fs::path(h.file).is_absolute());
    EXPECT_EQ(fs::path(h.file).extension(), ".deb");
    // The file lies in a subfolder of its own below temp_, removed once the tool has returned.
    EXPECT_EQ(fs::path(h.file).parent_path().parent_path(), temp_.path());
    // The folder was private while it held the file, and is gone once the tool is done.
    EXPECT_FALSE(fs::exists(fs::path(h.file).parent_path()));
    // The package path leaves the executable untouched.
    EXPECT_EQ(read_file(executable_), "the running build");
    EXPECT_EQ(host.lines().back(),
              "install_update: The system installed the update. Restart the application to start the new version.");
}

TEST_F(PackageUpdate, WithoutPkexecTheDefaultHandlerOpensTheVerifiedPackage) {
    offer_both(key_->sign(deb_));
    Host host(config(), executable_, std::uint64_t{64} << 20, 30, tools(/*pkexec=*/false));

    const auto answer = host.call("install_update");
    ASSERT_EQ(handed_.size(), 1u);
    const auto& h = handed_[0];
    EXPECT_EQ(h.argv, std::vector<std::string>{"open"});
    EXPECT_EQ(h.content, deb_);
    // The handler reads the file after the hand-over: it stays.
    EXPECT_EQ(read_file(h.file), deb_);
    EXPECT_EQ(answer, resolved({{"next", "The update was opened in your software installer (" + h.file +
                                             "). Install it there, then restart the application."}}));
}

TEST_F(PackageUpdate, NothingIsHandedOverThatDidNotVerifyOrThatThePackageToolRefused) {
    std::string tampered = deb_;
    tampered[tampered.size() / 2] ^= 0x01;
    struct Case {
        std::string name;
        std::string signature;
        std::string served;
        int status;
        std::size_t handed;
        std::string answer;  // its beginning
    };
    // A wrong key fails at the check and a tampered file after the download, so neither is handed
    // over. Status 126 is read as the password not given; another non-zero status reports
    // apt-get's code. In every case temp_ ends up empty.
    const std::vector<Case> cases = {
        {"signed by another key", other_key_->sign(deb_), deb_, 0, 0,
         rejected("Failed to check for updates: the signature was made with key ")},
        {"tampered on the way", key_->sign(deb_), tampered, 0, 0,
         rejected("Failed to install update: the signature does not match the downloaded file")},
        {"the password was not given", key_->sign(deb_), deb_, 126, 1,
         rejected("Failed to install update: the administrator password was not given, so the system did not "
                  "install the update")},
        {"apt-get failed", key_->sign(deb_), deb_, 100, 1,
         rejected("Failed to install update: the system's package tool could not install the update (apt-get "
                  "ended with 100)")},
    };
    for (const auto& c : cases) {
        handed_.clear();
        offer_both(c.signature);
        server_.set("/files/orvanta.deb", {200, c.served});
        Host host(config(), executable_, std::uint64_t{64} << 20, 30, tools(/*pkexec=*/true, c.status));
        const auto answer = host.call("install_update");
        EXPECT_TRUE(answer.starts_with(c.answer)) << c.name << ": " << answer;
        EXPECT_EQ(handed_.size(), c.handed) << c.name;
        EXPECT_TRUE(fs::is_empty(temp_.path())) << c.name << ": a downloaded package was left behind";
        EXPECT_EQ(read_file(executable_), "the running build") << c.name;
    }

    // A validly signed file that is not a package (the archive published under the wrong
    // name) is refused before anyone is asked for a password.
    handed_.clear();
    offer_both(key_->sign(*new_build_));
    server_.set("/files/orvanta.deb", {200, *new_build_});
    Host host(config(), executable_, std::uint64_t{64} << 20, 30, tools(/*pkexec=*/true));
    // The signature is valid, so the refusal comes from the file's content, which lacks the
    // package header.
    EXPECT_EQ(host.call("install_update"), rejected("Failed to install update: the update is not a Debian package"));
    EXPECT_TRUE(handed_.empty());
}

}  // namespace
