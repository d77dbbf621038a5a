#pragma once
// Single instance per user: a second launch hands its arguments to the running one.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvanta::single_instance {

struct SecondLaunch {
    std::vector<std::string> argv;
    std::string working_directory;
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
    std::unique_ptr<Guard> guard;  // held for the life of the primary instance
};

// Claims the single-instance role for `app_id`. When another instance runs, hands
// `argv` and the working directory to it and answers HandedOver.
std::expected<Claim, std::string> claim(const std::string& app_id, const std::vector<std::string>& argv,
                                        Handler on_second_launch);

}  // namespace orvanta::single_instance
