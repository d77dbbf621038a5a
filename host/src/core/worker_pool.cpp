/*
 * Fixed threads take jobs from one deque guarded by a mutex and are woken through a condition
 * variable. submit appends a job and wakes one worker. stop sets the flag, clears the deque and
 * wakes every worker before joining them.
 */
#include "core/worker_pool.hpp"

namespace orvanta {

WorkerPool::WorkerPool(unsigned threads) {
    // A request for zero threads still gets one, so submitted jobs can run.
    if (threads == 0) threads = 1;
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    // Threads joined by an earlier stop are no longer joinable, so a second stop does nothing
    // more.
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

void WorkerPool::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkerPool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // The flag is checked before any job is taken, so a woken worker exits as soon as stop
            // has set it.
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // The job runs outside the lock, so other workers and submit are not held up while it
        // runs.
        job();
    }
}

}  // namespace orvanta
