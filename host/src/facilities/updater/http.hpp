#pragma once
// The updater's HTTP client (libcurl). Every request has deadlines, follows redirects
// only within the one allowed scheme, and stops once a size bound is passed.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace orvanta::updater::http {

struct Request {
    std::string url;
    std::string scheme;  // "http" or "https": the only protocol used, redirects included
    std::uint64_t max_bytes = 0;
    long connect_timeout_seconds = 15;
    long total_timeout_seconds = 60;
    long stall_timeout_seconds = 30;  // fails when less than one byte a second arrives for this long
    // Set from another thread to end the transfer within about a second (the host is closing).
    const std::atomic<bool>* cancelled = nullptr;
};

struct Response {
    long status = 0;
    std::string body;
};

// A whole small response (the manifest), whatever its status.
std::expected<Response, std::string> get(const Request& request);

// Called per received chunk with the Content-Length when the server sent one.
using ChunkHandler = std::function<void(std::span<const std::uint8_t> chunk, std::optional<std::uint64_t> total)>;

// Streams a 2xx response to `on_chunk`; any other status is an error and nothing of its
// body is delivered.
std::expected<void, std::string> download(const Request& request, const ChunkHandler& on_chunk);

// The URL's scheme in lower case, or "" when it has none.
std::string scheme_of(std::string_view url);

// The URL's host in lower case, without user information, port or IPv6 brackets.
std::string host_of(std::string_view url);

// A literal address of this computer: "localhost", 127.0.0.0/8 or ::1.
bool is_loopback_host(std::string_view host);

// The transport rule for update traffic: https anywhere, plain http only to this computer
// (a test or development server), since nothing else on the way could be trusted with it.
bool is_allowed_address(std::string_view url);

// Text of the transfer error when Request::cancelled ended it.
inline constexpr std::string_view cancelled_error = "the application is closing";

}  // namespace orvanta::updater::http
