#pragma once
// One pending action at a time, run on a thread of its own once its delay has passed.
// Used for the end of a scan and the simulated adapter's advertising; the thread is
// started on first use, so an unused bridge costs nothing.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace orvanta::ble {

class Timer {
public:
    Timer() = default;
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Replaces whatever was pending.
    void arm(std::chrono::milliseconds delay, std::function<void()> action);
    // Drops the pending action. An action already running is not waited for, so a
    // caller may cancel while holding a lock the action needs.
    void cancel();
    // Drops the pending action and waits for a running one; the timer is done after this.
    void stop();

private:
    void run(const std::stop_token& stop);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::optional<std::chrono::steady_clock::time_point> due_;
    std::function<void()> action_;
    std::jthread thread_;
};

}  // namespace orvanta::ble
