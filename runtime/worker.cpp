#include "runtime/worker.h"

#include "runtime/files.h"

namespace velmo::rt {
namespace {
std::atomic<int> g_live{0};
}

namespace {
// The threads of the worker calls. A thread that finished its call waits a
// while for the next one instead of ending, so a burst of short calls does not
// make and end a thread each; a call that finds no waiting thread gets a new
// one, so a call that blocks never holds up another. Never destroyed: threads
// may still wait on it while the process ends.
class CallThreads {
 public:
  void run(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(mu_);
    jobs_.push_back(std::move(job));
    if (jobs_.size() <= waiting_) {
      lock.unlock();
      cv_.notify_one();
      return;
    }
    lock.unlock();
    try {
      std::thread([this] { serve(); }).detach();
    } catch (...) {
      // No thread could be made: run the call here rather than losing it.
      std::function<void()> mine;
      {
        std::lock_guard<std::mutex> again(mu_);
        if (jobs_.empty()) return;  // a waiting thread took it meanwhile
        mine = std::move(jobs_.back());
        jobs_.pop_back();
      }
      mine();
    }
  }

 private:
  static constexpr std::size_t kMaxWaiting = 4;
  static constexpr auto kWaitFor = std::chrono::seconds(20);

  void serve() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mu_);
        ++waiting_;
        const bool got = cv_.wait_for(lock, kWaitFor, [this] { return !jobs_.empty(); });
        --waiting_;
        if (!got) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
      job = nullptr;
      // Nothing of one call stays with the thread for the next.
      setThreadFileSystem(nullptr);
      setCurrentContext(nullptr);
      std::lock_guard<std::mutex> lock(mu_);
      if (waiting_ >= kMaxWaiting) return;
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::size_t waiting_ = 0;
};

CallThreads& callThreads() {
  static auto* threads = new CallThreads();
  return *threads;
}
}  // namespace

namespace detail {
void workerStarted() { g_live.fetch_add(1); }
void workerEnded() { g_live.fetch_sub(1); }
void runOnCallThread(std::function<void()> body) { callThreads().run(std::move(body)); }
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
