/*
 * Runs one delayed action on a worker thread that arm starts on first use. arm and cancel change
 * the due time and action under the mutex and wake the worker. stop cancels, requests a stop and
 * joins, so it waits for a running action.
 */
#include "facilities/ble/timer.hpp"

#include <utility>

namespace orvanta::ble {

Timer::~Timer() { stop(); }

void Timer::stop() {
    cancel();
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
}

void Timer::arm(std::chrono::milliseconds delay, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    due_ = std::chrono::steady_clock::now() + delay;
    action_ = std::move(action);
    if (!thread_.joinable()) thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
    wake_.notify_all();
}

void Timer::cancel() {
    std::lock_guard lock(mutex_);
    due_.reset();
    action_ = nullptr;
    wake_.notify_all();
}

void Timer::run(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (!due_) {
            // Also returns on a stop request; the loop head then exits.
            wake_.wait(lock, stop, [this] { return due_.has_value(); });
            continue;
        }
        const auto due = *due_;
        // Wakes early when re-armed or cancelled; the loop then looks again.
        if (wake_.wait_until(lock, stop, due, [this, due] { return !due_ || *due_ != due; })) continue;
        if (stop.stop_requested()) break;
        auto action = std::move(action_);
        action_ = nullptr;
        // Cleared before unlocking, so the action itself may arm the next one.
        due_.reset();
        lock.unlock();
        if (action) action();
        lock.lock();
    }
}

}  // namespace orvanta::ble
