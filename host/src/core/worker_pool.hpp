#pragma once
// A fixed pool of threads for the asynchronous commands. Jobs run in submission order
// per free worker; stop() (and the destructor) drains nothing: it waits for running jobs
// and drops the queue, since the process is ending.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvanta {

class WorkerPool {
public:
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> job);
    // Drops queued jobs and joins the workers once running jobs return. Idempotent; jobs
    // submitted afterwards are dropped.
    void stop();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace orvanta
