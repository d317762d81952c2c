#include "runtime/worker.h"

namespace velmo::rt {
namespace {
std::atomic<int> g_live{0};
}

namespace detail {
void workerStarted() { g_live.fetch_add(1); }
void workerEnded() { g_live.fetch_sub(1); }
std::thread startThread(std::function<void()> body) {
  try {
    return std::thread(std::move(body));
  } catch (...) {
    // No thread could be made: run the body here rather than losing the call.
    body();
    return std::thread();
  }
}
}  // namespace detail

int liveWorkers() { return g_live.load(); }

bool waitWorkersIdle(std::chrono::milliseconds limit) {
  return pumpUntil([] { return g_live.load() == 0; }, limit);
}

Task<std::string> onWorkerText(std::function<std::string()> fn, std::optional<std::int64_t> limitMs,
                               const std::string& what) {
  return onWorker(std::move(fn), limitMs,
                  std::function<std::string()>([what] { return "error: " + what + " timeout"; }));
}

SerialWorker::SerialWorker(std::string name) : name_(std::move(name)) {
  thread_ = std::thread([this] { loop(); });
}

SerialWorker::~SerialWorker() { stop(); }

bool SerialWorker::enqueue(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return false;
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
  return true;
}

void SerialWorker::loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

void SerialWorker::stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable() && std::this_thread::get_id() != thread_.get_id()) thread_.join();
}

}  // namespace velmo::rt
