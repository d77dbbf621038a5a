#pragma once
// Single instance per user: a second launch hands its arguments and working directory to
// the running instance and ends. The running instance is found by a name derived from the
// application identifier; the Linux backend is unix_socket.cpp, the hand-over message
// format (shared by every backend) handover.cpp.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::single_instance {

struct SecondLaunch {
    std::vector<std::string> argv;  // program path first, as the second process received it
    std::string working_directory;  // empty when the second process could not tell
    bool operator==(const SecondLaunch&) const = default;
};

// Called on the main thread of the running instance.
using Handler = std::function<void(const SecondLaunch&)>;

class Guard {
public:
    virtual ~Guard() = default;
};

enum class Role { Primary, HandedOver };

struct Claim {
    Role role;
    std::unique_ptr<Guard> guard;  // held for the life of the primary instance; empty when handed over
};

// Claims the single-instance role for `app_id`. When another instance runs, hands
// `argv` and the working directory to it and answers HandedOver.
std::expected<Claim, std::string> claim(const std::string& app_id, const std::vector<std::string>& argv,
                                        Handler on_second_launch);

// What a hand-over may carry. The running instance drops anything larger, so another
// process cannot make it hold or walk an unbounded amount of data.
struct Limits {
    std::size_t max_arguments = 128;
    std::size_t max_bytes = std::size_t{64} * 1024;  // the whole message
};

// The hand-over message: a version tag, the working directory, the argument count and the
// arguments, each ended by a NUL byte (arguments are bytes and cannot hold NUL themselves).
std::expected<std::string, std::string> encode_handover(const SecondLaunch& launch, const Limits& limits = {});
// Nothing for a message that is malformed, truncated or over the limits.
std::optional<SecondLaunch> decode_handover(std::string_view message, const Limits& limits = {});

}  // namespace orvanta::single_instance
