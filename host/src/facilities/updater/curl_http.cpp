/*
 * Runs the updater's HTTP transfers on libcurl easy handles. get and download each fill a
 * Transfer, and perform builds a configured handle with make_handle, runs it synchronously and
 * turns curl's result, a callback's recorded failure or a cancellation into one error string.
 * on_write passes each chunk through accept_chunk before appending it to a body or handing it to a
 * ChunkHandler, and on_progress polls the request's cancel flag. The Transfer must outlive
 * curl_easy_perform because the handle holds a pointer to it.
 */
#include "facilities/updater/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace orvanta::updater::http {

namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// call_once makes the global init thread-safe and runs it once per process. A failed init is
// remembered, so every later request fails without trying again.
bool curl_ready() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

// What a transfer's callbacks share; `failure` says why a callback stopped it.
struct Transfer {
    CURL* handle = nullptr;
    const Request* request = nullptr;
    std::uint64_t received = 0;
    std::string* body = nullptr;
    // Only download sets on_chunk and only get sets body, so accept_chunk uses on_chunk to tell a
    // download from a get.
    const ChunkHandler* on_chunk = nullptr;
    std::string failure;
};

std::string too_large(const Request& request) {
    return "the response is larger than the limit of " + std::to_string(request.max_bytes) + " bytes";
}

// Stops the transfer before anything of a non-2xx body or an oversized file is taken.
bool accept_chunk(Transfer& t, std::size_t size, std::optional<std::uint64_t>& total) {
    // The status check applies only to downloads, so get keeps the body of any status.
    long status = 0;
    curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
    if (t.on_chunk && (status < 200 || status > 299)) {
        t.failure = "the download failed with HTTP status " + std::to_string(status);
        return false;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) total = static_cast<std::uint64_t>(length);
    // Content-Length over the bound rejects the first chunk. Otherwise the running count decides:
    // with max_bytes 1000 and received 900, a 200-byte chunk gives 1100 and is refused whole, so
    // none of it is delivered.
    if ((total && *total > t.request->max_bytes) || t.received + size > t.request->max_bytes) {
        t.failure = too_large(*t.request);
        return false;
    }
    return true;
}

// The third parameter is curl's item count; the item size is always 1 for write callbacks, so it
// counts bytes. Returning CURL_WRITEFUNC_ERROR makes curl_easy_perform fail, and perform then
// reports t.failure.
std::size_t on_write(char* data, std::size_t, std::size_t size, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::optional<std::uint64_t> total;
    if (!accept_chunk(t, size, total)) return CURL_WRITEFUNC_ERROR;
    t.received += size;
    if (t.body) t.body->append(data, size);
    if (t.on_chunk) (*t.on_chunk)({reinterpret_cast<const std::uint8_t*>(data), size}, total);
    return size;
}

// A nonzero return aborts with CURLE_ABORTED_BY_CALLBACK, which perform turns into
// cancelled_error. With no flag set, the transfer is never cancelled.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancelled = static_cast<const std::atomic<bool>*>(user);
    return cancelled && cancelled->load() ? 1 : 0;
}

std::expected<CurlPtr, std::string> make_handle(const Request& request, Transfer& transfer, char* error_buffer) {
    if (!curl_ready()) return std::unexpected(std::string("the HTTP library could not start"));
    if (request.scheme != "http" && request.scheme != "https")
        return std::unexpected(std::string("only http and https downloads are allowed"));
    if (scheme_of(request.url) != request.scheme)
        return std::unexpected("the address does not use the update server's scheme (" + request.scheme + ")");
    if (!is_allowed_address(request.url))
        return std::unexpected(std::string("plain http is allowed only to this computer's own addresses"));
    CurlPtr handle(curl_easy_init());
    if (!handle) return std::unexpected(std::string("the HTTP library could not start"));
    CURL* h = handle.get();
    transfer.handle = h;
    transfer.request = &request;
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Both the first request and any redirect are limited to the single allowed protocol.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, request.scheme.c_str());
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, request.scheme.c_str());
    // A plain-http server is this computer's own; a redirect could lead anywhere, so only
    // https transfers follow them (and only to https).
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.scheme == "https" ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for DNS timeouts
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, request.connect_timeout_seconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, request.total_timeout_seconds);
    // Together with LOW_SPEED_TIME, this fails the transfer when under one byte a second arrives
    // for stall_timeout_seconds.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, request.stall_timeout_seconds);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Orvanta-Updater");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(request.cancelled));
    return handle;
}

std::expected<long, std::string> perform(const Request& request, Transfer& transfer, curl_slist* headers) {
    // The buffer lives on this frame. The handle is destroyed before perform returns, so curl
    // never writes to the buffer after that.
    char error_buffer[CURL_ERROR_SIZE] = {};
    auto handle = make_handle(request, transfer, error_buffer);
    if (!handle) return std::unexpected(handle.error());
    if (headers) curl_easy_setopt(handle->get(), CURLOPT_HTTPHEADER, headers);
    const CURLcode code = curl_easy_perform(handle->get());
    // Cancellation is checked first, then a callback's own reason, since both end in a non-OK code
    // whose generic text would hide why.
    if (code == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(std::string(cancelled_error));
    if (!transfer.failure.empty()) return std::unexpected(transfer.failure);
    if (code != CURLE_OK)
        return std::unexpected(std::string(error_buffer[0] ? error_buffer : curl_easy_strerror(code)));
    long status = 0;
    curl_easy_getinfo(handle->get(), CURLINFO_RESPONSE_CODE, &status);
    // Any status is returned as is; download checks for 2xx itself.
    return status;
}

}  // namespace

std::string scheme_of(std::string_view url) {
    const auto colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme;
    for (char c : url.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return scheme;
}

std::string host_of(std::string_view url) {
    const auto colon = url.find("://");
    if (colon == std::string_view::npos) return {};
    auto authority = url.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    std::string_view host = authority;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        host = close == std::string_view::npos ? std::string_view() : authority.substr(1, close - 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    std::string out;
    for (char c : host) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool is_loopback_host(std::string_view host) {
    if (host == "localhost" || host == "::1") return true;
    if (!host.starts_with("127.")) return false;
    // Four decimal parts, each 0-255.
    int parts = 0;
    for (std::size_t at = 0; at <= host.size();) {
        const auto end = std::min(host.find('.', at), host.size());
        const auto part = host.substr(at, end - at);
        if (part.empty() || part.size() > 3 ||
            !std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoi(std::string(part)) > 255)
            return false;
        ++parts;
        at = end + 1;
    }
    return parts == 4;
}

bool is_allowed_address(std::string_view url) {
    const std::string scheme = scheme_of(url);
    return scheme == "https" || (scheme == "http" && is_loopback_host(host_of(url)));
}

std::expected<Response, std::string> get(const Request& request) {
    Response response;
    Transfer transfer;
    transfer.body = &response.body;
    // The SlistPtr keeps the header list alive until after perform, and curl only reads it during
    // the transfer.
    SlistPtr headers(curl_slist_append(nullptr, "Accept: application/json"));
    auto status = perform(request, transfer, headers.get());
    if (!status) return std::unexpected(status.error());
    response.status = *status;
    return response;
}

std::expected<void, std::string> download(const Request& request, const ChunkHandler& on_chunk) {
    Transfer transfer;
    transfer.on_chunk = &on_chunk;
    // No header list is passed; the bytes are delivered only through on_chunk.
    auto status = perform(request, transfer, nullptr);
    if (!status) return std::unexpected(status.error());
    // An empty non-2xx reply never reaches the write callback.
    if (*status < 200 || *status > 299)
        return std::unexpected("the download failed with HTTP status " + std::to_string(*status));
    return {};
}

}  // namespace orvanta::updater::http
