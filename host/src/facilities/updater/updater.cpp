/*
 * Implements the updater facility: two long-running commands that each build a fresh Updater from
 * the configuration and ask the manifest endpoint for a newer signed release. For installation,
 * they also download that release, verify it and hand the bytes to the platform installer.
 * Updater::create validates the key, the running version and the endpoint. check fetches the
 * manifest and limits its size, and read_offer accepts an offer only if it is newer, uses the
 * endpoint's scheme and carries a signature whose trusted comment names that version.
 * UpdaterFacility passes its one cancel flag to every Updater it creates, and a mutex-guarded Log
 * keeps lines from concurrent commands whole.
 */
#include "facilities/updater/updater.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <vector>

#include "facilities/updater/http.hpp"
#include "facilities/updater/manifest.hpp"
#include "facilities/updater/minisign.hpp"
#include "facilities/updater/semver.hpp"

namespace orvanta::updater {

namespace {

// A failed check: the text callers see and a fuller form for the diagnostics.
struct CheckError {
    std::string message;
    std::string detail;
};

// What check hands to the commands: the version already normalised through to_string, and a date
// that stays empty unless the manifest had one.
struct Release {
    std::string version;
    std::string notes;
    std::string date;
    Download download;
};

constexpr std::string_view not_fetched = "Could not fetch a valid release JSON from the remote";

// Quotes and escapes text as a JSON string literal, so endpoints and reasons can sit inside the
// detail lines without breaking their braces.
std::string json_text(std::string_view text) { return nlohmann::json(text).dump(); }

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// expanded again and the loop ends.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A download address as diagnostics may show it: no credentials, query or fragment,
// which signed storage links use for their access tokens.
std::string loggable_url(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    const auto authority = url.find("://");
    if (authority == std::string_view::npos) return std::string(url);
    const auto host_end = url.find('/', authority + 3);
    const auto at = url.substr(0, host_end).rfind('@');
    if (at == std::string_view::npos || at < authority) return std::string(url);
    return std::string(url.substr(0, authority + 3)) + std::string(url.substr(at + 1));
}

// Serialises whole lines with a mutex because check and install commands can run on separate
// long-job threads and write to the same stream.
class Log {
public:
    explicit Log(std::ostream& out) : out_(out) {}
    void line(std::string_view text) {
        std::lock_guard lock(mutex_);
        out_ << text << '\n' << std::flush;
    }

private:
    std::mutex mutex_;
    std::ostream& out_;
};

// One configured updater, made per command so a bad setting surfaces as that command's error.
class Updater {
public:
    // The checks run in a fixed order and the first failure becomes the message: missing key,
    // unusable key, unparsable running version, a scheme other than http or https, then plain http
    // to a disallowed address. The platform key joins URL target, architecture and the install
    // kind's suffix, e.g. "darwin" and "aarch64" give "darwin-aarch64" before any suffix.
    static std::expected<Updater, std::string> create(const Config& config, const Options& options, InstallKind kind,
                                                      const std::atomic<bool>* cancelled) {
        if (config.public_key.empty()) return std::unexpected(std::string("no update public key is configured"));
        auto key = minisign::parse_public_key(config.public_key);
        if (!key) return std::unexpected("the update public key is not usable: " + key.error());
        auto current = parse_version(config.current_version);
        if (!current) return std::unexpected("the running version is not usable: " + current.error());
        const std::string target(url_target(options.platform.os));
        std::string endpoint =
            expand_endpoint(config.endpoint_template, target, options.platform.arch, config.current_version);
        const std::string scheme = http::scheme_of(endpoint);
        if (scheme != "http" && scheme != "https")
            return std::unexpected(std::string("the update endpoint is not an http or https address"));
        if (!http::is_allowed_address(endpoint))
            return std::unexpected(
                std::string("the update endpoint uses plain http, which is allowed only to this computer"));
        // Each kind of install has its own download: the package installs a package.
        std::string platform_key =
            target + "-" + std::string(options.platform.arch) + std::string(download_suffix(kind));
        return Updater(std::move(endpoint), scheme, std::move(platform_key), *key, std::move(*current), options,
                       cancelled);
    }

    const std::string& endpoint() const { return endpoint_; }

    // The newer release the endpoint offers, or nullopt when there is none.
    std::expected<std::optional<Release>, CheckError> check() const {
        std::vector<std::string> attempts;
        std::optional<CheckError> manifest_error;
        // The build configures one endpoint; the rule below is the one for a list of them.
        for (const auto& endpoint : {endpoint_}) {
            // Manifests get a 60-second overall limit and the manifest byte cap; the cancel flag
            // travels inside the request.
            auto reply = http::get(request(endpoint, options_.max_manifest_bytes, 60));
            if (!reply) {
                attempts.push_back(endpoint + ": " + reply.error());
                continue;
            }
            // 204 No Content means the server has nothing newer and is reported like an offer that
            // is not newer.
            if (reply->status == 204) return std::nullopt;
            if (reply->status < 200 || reply->status > 299) {
                attempts.push_back(endpoint + ": HTTP status " + std::to_string(reply->status));
                continue;
            }
            // Measured before it is parsed: a manifest nested thousands deep would overflow the stack.
            // The reason reaches the log as the attempt's detail.
            if (auto within = check_json_limits(reply->body, manifest_limits); !within) {
                attempts.push_back(endpoint + ": the manifest is " + within.error());
                continue;
            }
            const auto document = nlohmann::json::parse(reply->body, nullptr, false);
            if (document.is_discarded()) {
                attempts.push_back(endpoint + ": the reply is not JSON");
                continue;
            }
            auto offer = read_offer(document);
            if (offer) return *offer;
            // A manifest that arrived but could not be used is remembered and reported after the
            // loop instead of the transport failures, since it names the actual cause.
            manifest_error = CheckError{offer.error(), "InvalidManifest { url: " + json_text(endpoint) +
                                                           ", reason: " + json_text(offer.error()) + " }"};
        }
        if (manifest_error) return std::unexpected(*manifest_error);
        // Only transport, status and size failures reach here. Callers see not_fetched, while the
        // detail lists each attempt as a JSON string, e.g. ReleaseNotFound { attempts: ["<url>:
        // HTTP status 404"] }.
        std::string detail = "ReleaseNotFound { attempts: [";
        for (std::size_t i = 0; i < attempts.size(); ++i) detail += (i ? ", " : "") + json_text(attempts[i]);
        return std::unexpected(CheckError{std::string(not_fetched), detail + "] }"});
    }

    std::expected<void, std::string> download(const Release& release, const http::ChunkHandler& on_chunk) const {
        // Downloads can be large: a stall, not the total time, is what ends a slow one.
        return http::download(request(release.download.url, options_.max_download_bytes, 3600), on_chunk);
    }

    // The signature's trusted comment must verify and name exactly the offered version ("v" aside).
    std::expected<void, std::string> signed_for(const std::string& signature_text, const Version& offered) const {
        auto signature = minisign::parse_signature(signature_text);
        if (!signature) return std::unexpected(signature.error());
        if (auto trusted = minisign::verify_trusted_comment(key_, *signature); !trusted) return trusted;
        const auto named = minisign::trusted_field(signature->trusted_comment, "version");
        if (!named) return std::unexpected(std::string("the signature does not name the version it was made for"));
        // The same text, build metadata included: the order ignores build metadata, but the version
        // shown to the user must be the one that was signed.
        auto version = parse_version(*named);
        // Both sides go through to_string, so "v2.2.0" in the comment matches an offered 2.2.0,
        // while 2.2.0+a and 2.2.0+b do not match.
        if (!version || version->to_string() != offered.to_string())
            return std::unexpected("the signature was made for version " + *named + ", not for the offered version " +
                                   offered.to_string());
        return {};
    }

    std::expected<void, std::string> verify(std::span<const std::uint8_t> bytes, const Release& release) const {
        auto signature = minisign::parse_signature(release.download.signature);
        if (!signature) return std::unexpected(signature.error());
        return minisign::verify(bytes, key_, *signature);
    }

private:
    // Options is held by reference, so an Updater must not outlive the Options given to create;
    // here that is the facility's own member.
    Updater(std::string endpoint, std::string scheme, std::string platform_key, minisign::PublicKey key,
            Version current, const Options& options, const std::atomic<bool>* cancelled)
        : endpoint_(std::move(endpoint)),
          scheme_(std::move(scheme)),
          platform_key_(std::move(platform_key)),
          key_(key),
          current_(std::move(current)),
          options_(options),
          cancelled_(cancelled) {}

    // Every request carries the endpoint's scheme, the shared stall timeout and the cancel flag,
    // so manifest fetches and downloads both stop once shutdown sets it.
    http::Request request(const std::string& url, std::uint64_t max_bytes, long total_timeout) const {
        http::Request r;
        r.url = url;
        r.scheme = scheme_;
        r.max_bytes = max_bytes;
        r.total_timeout_seconds = total_timeout;
        r.stall_timeout_seconds = options_.stall_timeout_seconds;
        r.cancelled = cancelled_;
        return r;
    }

    std::expected<std::optional<Release>, std::string> read_offer(const nlohmann::json& document) const {
        auto manifest = parse_manifest(document);
        if (!manifest) return std::unexpected(manifest.error());
        // Equal counts as no offer: running 2.2.0 with a manifest for 2.2.0+b7 gives nullopt,
        // because build metadata does not affect the order.
        if (compare(manifest->version, current_) != std::strong_ordering::greater) return std::nullopt;
        auto download = download_for(*manifest, platform_key_);
        if (!download) return std::unexpected(download.error());
        // Only the endpoint's own scheme: an https server cannot send the download over http.
        if (http::scheme_of(download->url) != scheme_)
            return std::unexpected("the `url` field of the updater response does not use the update server's scheme (" +
                                   scheme_ + ")");
        if (!http::is_allowed_address(download->url))
            return std::unexpected(std::string(
                "the `url` field of the updater response uses plain http, which is allowed only to this computer"));
        // The signature is tied to the manifest's version before anything is downloaded, so a
        // mismatched offer already fails the check, not only the installation.
        if (auto bound = signed_for(download->signature, manifest->version); !bound)
            return std::unexpected(bound.error());
        Release release{manifest->version.to_string(), manifest->notes, "", std::move(*download)};
        if (manifest->pub_date) release.date = format_timestamp(*manifest->pub_date);
        return release;
    }

    std::string endpoint_;
    std::string scheme_;
    std::string platform_key_;
    minisign::PublicKey key_;
    Version current_;
    const Options& options_;
    const std::atomic<bool>* cancelled_;
};

// With 512 bytes of 2048 at 25.0 this gives "downloaded 512 of 2048 (25.0%)"; a missing total
// prints "unknown".
std::string progress_line(std::uint64_t downloaded, std::optional<std::uint64_t> total, double progress) {
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.1f", progress);
    return "downloaded " + std::to_string(downloaded) + " of " + (total ? std::to_string(*total) : "unknown") + " (" +
           percent + "%)";
}

class UpdaterFacility final : public Facility {
public:
    UpdaterFacility(Config config, Options options)
        : config_(std::move(config)), options_(std::move(options)), log_(options_.out ? *options_.out : std::cout) {}

    std::string_view name() const override { return "updater"; }

    // Checks and downloads may wait on the network for minutes: long jobs, off the worker pool.
    void install(HostContext& host) override {
        // The event sink and executable path are taken here, so the commands depend on install
        // having run; the install kind is decided once from that path.
        events_ = &host.events;
        executable_ = host.executable_path;
        kind_ = install_kind(executable_);
        host.dispatcher.add("check_for_updates", CommandKind::Long,
                            [this](const Invocation&) { return check_for_updates(); });
        host.dispatcher.add("install_update", CommandKind::Long,
                            [this](const Invocation&) { return install_update(); });
    }

    // A check or download in flight ends within about a second; nothing is installed after.
    void shutdown() override { cancelled_ = true; }

private:
    CommandResult check_for_updates();
    CommandResult install_update();
    // On success, what happens next for the user ("" when only a restart is left).
    std::expected<std::string, std::string> download_and_install(const Updater& updater, const Release& release);

    Config config_;
    Options options_;
    Log log_;
    EventSink* events_ = nullptr;
    std::string executable_;
    InstallKind kind_ = InstallKind::Portable;
    // Atomic because shutdown writes it while long-job threads read it through each Updater's
    // requests and before installing.
    std::atomic<bool> cancelled_ = false;
};

CommandResult UpdaterFacility::check_for_updates() {
    log_.line("Checking for updates...");
    // A fresh Updater per command re-reads the configuration, so a bad key or endpoint is reported
    // as this command's failure.
    auto updater = Updater::create(config_, options_, kind_, &cancelled_);
    if (!updater)
        return std::unexpected("Updater not available: " + updater.error() + ". This is normal in development builds.");
    log_.line("Current version: " + config_.current_version);
    log_.line("System info: target=" + std::string(options_.platform.os) +
              ", arch=" + std::string(options_.platform.arch));
    log_.line("Expected update URL: " + updater->endpoint());

    auto offer = updater->check();
    if (!offer) {
        log_.line("Update check error: " + offer.error().message);
        log_.line("Error details: " + offer.error().detail);
        const auto& text = offer.error().message;
        // A missing manifest is not an error for the caller: the not_fetched message, or any
        // message mentioning 404, becomes {"available": false}. Other failures, such as an invalid
        // manifest or a signature naming another version, are returned as errors.
        if (text.find("Could not fetch") == std::string::npos && text.find("404") == std::string::npos)
            return std::unexpected("Failed to check for updates: " + text);
        log_.line("No update manifest found - likely running latest version");
        log_.line("Attempted URL: " + updater->endpoint());
        return Json{{"available", false}};
    }
    if (!*offer) {
        log_.line("No update available - updater.check() returned None");
        log_.line("This usually means:");
        log_.line("  1. Current version is >= available version");
        log_.line("  2. Update manifest was fetched but no newer version found");
        log_.line("  3. Signature verification might have failed silently");
        return Json{{"available", false}};
    }
    const Release& release = **offer;
    log_.line("Update found: " + release.version);
    log_.line("Update details: current=" + config_.current_version + ", available=" + release.version);
    // Passed through loggable_url so credentials and signed-link tokens stay out of the
    // diagnostics.
    log_.line("Download URL: " + loggable_url(release.download.url));
    return Json{{"available", true}, {"version", release.version}, {"body", release.notes}, {"date", release.date}};
}

CommandResult UpdaterFacility::install_update() {
    log_.line("install_update: Starting update installation process");
    auto updater = Updater::create(config_, options_, kind_, &cancelled_);
    if (!updater) {
        log_.line("install_update: Failed to get updater - " + updater.error());
        return std::unexpected("Failed to get updater: " + updater.error());
    }
    log_.line("install_update: Checking for updates before install");
    // Installation repeats the check rather than reusing an earlier one, so the installed release
    // is the one offered now, with its signature binding checked again.
    auto offer = updater->check();
    if (!offer) {
        log_.line("install_update: Check for updates failed - " + offer.error().message);
        return std::unexpected("Failed to check for updates: " + offer.error().message);
    }
    if (!*offer) {
        log_.line("install_update: No update available");
        return std::unexpected(std::string("No update available"));
    }
    log_.line("install_update: Update found - version " + (*offer)->version);
    log_.line("install_update: Download URL: " + loggable_url((*offer)->download.url));

    auto installed = download_and_install(*updater, **offer);
    if (!installed) {
        log_.line("install_update: Download/install error - " + installed.error());
        return std::unexpected("Failed to install update: " + installed.error());
    }
    log_.line("install_update: Update installed successfully");
    // A package install hands the update to the system: the interface tells the user what
    // the system does with it next.
    if (!installed->empty()) {
        log_.line("install_update: " + *installed);
        return Json{{"next", *installed}};
    }
    // An empty next-step text means only a restart is left, which is reported as a null result.
    return Json(nullptr);
}

std::expected<std::string, std::string> UpdaterFacility::download_and_install(const Updater& updater,
                                                                              const Release& release) {
    // The whole file is held in memory, bounded by max_download_bytes, because the signature must
    // cover all of it before installation.
    std::vector<std::uint8_t> bytes;
    auto downloaded =
        updater.download(release, [&](std::span<const std::uint8_t> chunk, std::optional<std::uint64_t> total) {
            // Reserves once, on the first chunk, and only when the server announced a size.
            if (total && bytes.empty()) bytes.reserve(*total);
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
            const double progress =
                total && *total > 0 ? static_cast<double>(bytes.size()) / static_cast<double>(*total) * 100.0 : 0.0;
            events_->emit("update-progress", Json{{"downloaded", bytes.size()},
                                                  {"total", total ? Json(*total) : Json(nullptr)},
                                                  {"progress", progress}});
            log_.line(progress_line(bytes.size(), total, progress));
        });
    if (!downloaded) return std::unexpected(downloaded.error());
    events_->emit("update-download-finished", Json(nullptr));
    log_.line("download finished");

    if (auto verified = updater.verify(bytes, release); !verified) return std::unexpected(verified.error());
    // Checked after verification and just before the installer is made, so once shutdown has set
    // the flag the installer is not called.
    if (cancelled_) return std::unexpected(std::string(http::cancelled_error));
    // The installer is made from the executable path and the install kind; its success text is the
    // next step that install_update passes on.
    return options_.installer(executable_, kind_)->install(bytes);
}

}  // namespace

Config with_environment(Config config, bool honoured) {
    if (!honoured) return config;
    // Empty variables are ignored, so setting one to "" keeps the built-in value.
    if (const char* endpoint = std::getenv("ORVANTA_UPDATE_ENDPOINT"); endpoint && *endpoint)
        config.endpoint_template = endpoint;
    if (const char* key = std::getenv("ORVANTA_UPDATE_PUBKEY"); key && *key) config.public_key = key;
    return config;
}

// Only "macos" is renamed, to "darwin"; "linux" stays "linux".
std::string_view url_target(std::string_view os) { return os == "macos" ? "darwin" : os; }

// Every occurrence of each placeholder is replaced, e.g.
// ".../update/{{target}}/{{arch}}/latest.json" with linux and x86_64 gives
// ".../update/linux/x86_64/latest.json".
std::string expand_endpoint(std::string_view endpoint_template, std::string_view target, std::string_view arch,
                            std::string_view current_version) {
    std::string url(endpoint_template);
    replace_all(url, "{{target}}", target);
    replace_all(url, "{{arch}}", arch);
    replace_all(url, "{{current_version}}", current_version);
    return url;
}

std::unique_ptr<Facility> make_facility(Config config, Options options) {
    return std::make_unique<UpdaterFacility>(std::move(config), std::move(options));
}

}  // namespace orvanta::updater
