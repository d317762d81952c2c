#include "desktop/recorder.h"

#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "l10n/l10n.h"
#include "runtime/secure.h"

namespace velmo::desktop {

const char* audioWordName(AudioWord w) { return w == AudioWord::ok ? "ok" : "failed"; }

namespace {

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void putText(std::vector<std::uint8_t>& out, std::size_t at, const char* four) { std::memcpy(&out[at], four, 4); }

}  // namespace

std::vector<std::uint8_t> wavHeader(std::uint32_t dataSize) {
  std::vector<std::uint8_t> h(kWavHeaderSize, 0);
  putText(h, 0, "RIFF");
  // The size of everything after this field: the rest of the header and the data.
  const std::uint64_t riff = std::uint64_t{dataSize} + 36;
  put32(h, 4, riff > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(riff));
  putText(h, 8, "WAVE");
  putText(h, 12, "fmt ");
  put32(h, 16, 16);
  put16(h, 20, 1);
  put16(h, 22, kTakeChannels);
  put32(h, 24, kTakeRate);
  put32(h, 28, kTakeRate * 2 * kTakeChannels);
  put16(h, 32, 2 * kTakeChannels);
  put16(h, 34, 16);
  putText(h, 36, "data");
  put32(h, 40, dataSize);
  return h;
}

// --- Finding the recorder program -------------------------------------------------------------

namespace {

std::optional<std::string> findAlong(const std::string& pathList, const std::string& name) {
  std::size_t start = 0;
  while (start <= pathList.size()) {
    std::size_t colon = pathList.find(':', start);
    if (colon == std::string::npos) colon = pathList.size();
    const std::string folder = pathList.substr(start, colon - start);
    start = colon + 1;
    if (folder.empty() || folder.front() != '/') continue;
    const std::string candidate = rt::joinPath(folder, name);
    try {
      if (rt::file(candidate)->exists()) return candidate;
    } catch (...) {
      // An unreadable candidate is not the program; the next folder is tried.
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<MicCommand> micCommand(int rate, int channels, const std::string& pathList) {
  const std::string rateArg = "--rate=" + std::to_string(rate);
  const std::string channelArg = "--channels=" + std::to_string(channels);
  if (auto p = findAlong(pathList, "parecord")) {
    return MicCommand{*p, {"--raw", "--format=s16le", rateArg, channelArg, "--latency-msec=100"}};
  }
  if (auto p = findAlong(pathList, "pw-record")) {
    return MicCommand{*p, {"--raw", "--format=s16", rateArg, channelArg, "-"}};
  }
  return std::nullopt;
}

std::optional<MicCommand> micCommand(int rate, int channels) {
  const char* path = ::getenv("PATH");
  return micCommand(rate, channels, path ? std::string(path) : std::string());
}

// --- The platform's process start ---------------------------------------------------------------

namespace {

class ChildProcess final : public MicProcess {
 public:
  ChildProcess(GPid pid, int out, int err) : pid_(pid), out_(out), err_(err) {
    // Reaps the program whenever it ends; nothing else is told.
    g_child_watch_add(pid_, [](GPid ended, gint, gpointer) { g_spawn_close_pid(ended); }, nullptr);
  }
  ~ChildProcess() override {
    kill();
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  int stdoutFd() const override { return out_; }
  int stderrFd() const override { return err_; }
  void kill() override {
    if (killed_) return;
    killed_ = true;
    ::kill(pid_, SIGTERM);
  }

 private:
  GPid pid_;
  int out_;
  int err_;
  bool killed_ = false;
};

}  // namespace

std::unique_ptr<MicProcess> startRecorderProgram(const MicCommand& command) {
  std::vector<std::string> words;
  words.push_back(command.program);
  for (const auto& a : command.args) words.push_back(a);
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  int out = -1;
  int err = -1;
  GError* error = nullptr;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL);
  if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, &pid, nullptr, &out, &err,
                                &error)) {
    std::string why = error && error->message ? error->message : "spawn failed";
    if (error) g_error_free(error);
    throw std::runtime_error("the recorder did not start: " + why);
  }
  for (int fd : {out, err}) {
    if (fd < 0) continue;
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  return std::make_unique<ChildProcess>(pid, out, err);
}

// --- The microphone -------------------------------------------------------------------------------

struct ProcessMic::Watch {
  ProcessMic* owner = nullptr;
  int fd = -1;
  bool output = false;
  guint source = 0;

  ~Watch() {
    if (source) g_source_remove(source);
  }

  static gboolean ready(gint, GIOCondition, gpointer data) {
    auto* w = static_cast<Watch*>(data);
    std::uint8_t block[65536];
    // A few blocks a wake-up, so that a fast writer cannot hold the loop.
    for (int round = 0; round < 16; ++round) {
      const ssize_t n = ::read(w->fd, block, sizeof block);
      if (n > 0) {
        if (w->output) w->owner->received(block, static_cast<std::size_t>(n));
        rt::secureZero(block, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
      // The end of the output, or a failed read.
      w->source = 0;
      if (w->output) w->owner->outputEnded();
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }
};

ProcessMic::ProcessMic(MicStarter starter, Finder finder) : starter_(std::move(starter)), finder_(std::move(finder)) {}

ProcessMic::~ProcessMic() { close(); }

std::unique_ptr<ProcessMic> ProcessMic::here() {
  if (!micCommand(kTakeRate, kTakeChannels)) return nullptr;
  return std::make_unique<ProcessMic>(startRecorderProgram,
                                      [](int rate, int channels) { return micCommand(rate, channels); });
}

AudioWord ProcessMic::open(int /*rate*/, int /*channels*/) {
  if (open_) return AudioWord::failed;
  auto command = finder_ ? finder_(kTakeRate, kTakeChannels) : std::nullopt;
  if (!command) return AudioWord::failed;
  open_ = true;
  ended_ = false;
  last_ = command;
  start(*command);
  return AudioWord::ok;
}

void ProcessMic::start(const MicCommand& command) {
  std::unique_ptr<MicProcess> proc;
  try {
    proc = starter_(command);
  } catch (...) {
    proc = nullptr;
  }
  if (!proc) {
    ended_ = true;  // the take ends at its next poll
    return;
  }
  if (!open_) {
    proc->kill();
    return;
  }
  process_ = std::move(proc);
  if (process_->stdoutFd() < 0 || process_->stderrFd() < 0) {
    // stdio is not connected: nothing will ever arrive.
    process_->kill();
    process_.reset();
    ended_ = true;
    return;
  }
  errors_ = std::make_unique<Watch>();
  errors_->owner = this;
  errors_->fd = process_->stderrFd();
  errors_->output = false;
  errors_->source = g_unix_fd_add(errors_->fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), Watch::ready,
                                  errors_.get());
  output_ = std::make_unique<Watch>();
  output_->owner = this;
  output_->fd = process_->stdoutFd();
  output_->output = true;
  output_->source = g_unix_fd_add(output_->fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), Watch::ready,
                                  output_.get());
}

void ProcessMic::received(const std::uint8_t* data, std::size_t n) {
  if (!open_) return;
  queue_.emplace_back(data, data + n);
}

void ProcessMic::outputEnded() { ended_ = true; }

std::int64_t ProcessMic::queuedBytes() const {
  std::int64_t total = 0;
  for (const auto& b : queue_) total += static_cast<std::int64_t>(b.size());
  return total - static_cast<std::int64_t>(offset_);
}

std::int64_t ProcessMic::take(std::uint8_t* buf) {
  std::int64_t available = std::min<std::int64_t>(queuedBytes(), kTakeBlock);
  if (available < 2) return ended_ ? -1 : 0;
  std::int64_t want = available & ~std::int64_t{1};
  std::int64_t done = 0;
  while (done < want && !queue_.empty()) {
    auto& block = queue_.front();
    const std::int64_t left = static_cast<std::int64_t>(block.size() - offset_);
    const std::int64_t n = std::min(left, want - done);
    std::memcpy(buf + done, block.data() + offset_, static_cast<std::size_t>(n));
    rt::secureZero(block.data() + offset_, static_cast<std::size_t>(n));
    done += n;
    if (n == left) {
      queue_.pop_front();
      offset_ = 0;
    } else {
      offset_ += static_cast<std::size_t>(n);
    }
  }
  return done;
}

void ProcessMic::stopWatches() {
  output_.reset();
  errors_.reset();
}

void ProcessMic::close() {
  open_ = false;
  stopWatches();
  if (process_) {
    process_->kill();
    process_.reset();
  }
  for (auto& b : queue_) rt::secureZero(b);
  queue_.clear();
  offset_ = 0;
}

// --- The recording service ---------------------------------------------------------------------

std::shared_ptr<RecordPlatform>& recordPlatform() {
  static std::shared_ptr<RecordPlatform> p;
  return p;
}

double sampleLevel(const std::uint8_t* buf, std::int64_t n) {
  int peak = 0;
  for (std::int64_t i = 0; i + 1 < n; i += 2) {
    const auto s = static_cast<std::int16_t>(static_cast<std::uint16_t>(buf[i] | (buf[i + 1] << 8)));
    const int a = s < 0 ? -static_cast<int>(s) : static_cast<int>(s);
    if (a > peak) peak = a;
  }
  if (peak == 0) return kSilentLevel;
  return 20.0 * std::log10(static_cast<double>(peak) / 32768.0);
}

struct WinRecord::Take {
  std::string path;
  std::unique_ptr<rt::OpenFile> file;
  std::vector<std::uint8_t> buffer;
  std::int64_t written = 0;
  bool ended = false;
  double level = kSilentLevel;
  rt::Timer timer;
};

WinRecord::WinRecord(std::unique_ptr<ProcessMic> mic) : mic_(std::move(mic)) {}

WinRecord::~WinRecord() {
  std::vector<std::string> ids;
  for (const auto& [id, take] : takes_) ids.push_back(id);
  for (const auto& id : ids) end(id);
}

rt::Task<void> WinRecord::start(const std::string& recorderId, const RecordConfig& /*config*/,
                                const std::string& path) {
  if (!mic_) return rt::failedWith<void>(MicRefused(AudioWord::failed));
  if (!takes_.empty()) return rt::failedWith<void>(std::runtime_error("the mic is in use"));
  const AudioWord word = mic_->open(kTakeRate, kTakeChannels);
  if (word != AudioWord::ok) return rt::failedWith<void>(MicRefused(word));
  std::unique_ptr<rt::OpenFile> file;
  try {
    file = rt::file(path)->open(rt::FileMode::write);
    file->write(wavHeader(0));
    file->flush();
  } catch (...) {
    auto err = std::current_exception();
    mic_->close();
    if (file) {
      try {
        file->close();
      } catch (...) {
        // Cleanup on a path that already failed: the first error is the one rethrown.
      }
    }
    return rt::failedTask<void>(err);
  }
  auto take = std::make_unique<Take>();
  take->path = path;
  take->file = std::move(file);
  take->buffer.assign(static_cast<std::size_t>(kTakeBlock), 0);
  Take* raw = take.get();
  takes_[recorderId] = std::move(take);
  raw->timer = rt::Timer::periodic(100, [this, raw] { pull(*raw); });
  say(recorderId, RecordState::record);
  return rt::ready();
}

void WinRecord::pull(Take& take) {
  if (!mic_ || take.ended) return;
  for (int round = 0; round < 8; ++round) {
    const std::int64_t n = mic_->take(take.buffer.data());
    if (n < 0) {
      take.ended = true;
      take.timer.cancel();
      break;
    }
    if (n == 0) break;
    try {
      take.file->write(take.buffer.data(), n);
      take.written += n;
      take.level = sampleLevel(take.buffer.data(), n);
    } catch (...) {
      take.ended = true;
      take.timer.cancel();
    }
    rt::secureZero(take.buffer.data(), static_cast<std::size_t>(n));
    if (take.ended || n != kTakeBlock) break;
  }
  if (!take.ended) {
    try {
      take.file->flush();
    } catch (...) {
      // Flushing is best-effort here; the finishing step writes the header and closes the file.
    }
  }
}

std::optional<std::string> WinRecord::end(const std::string& recorderId) {
  auto it = takes_.find(recorderId);
  if (it == takes_.end()) return std::nullopt;
  std::unique_ptr<Take> take = std::move(it->second);
  takes_.erase(it);
  take->timer.cancel();
  pull(*take);
  if (mic_) mic_->close();
  try {
    const auto size = static_cast<std::uint32_t>(std::min<std::int64_t>(take->written, 0xFFFFFFFFll - 36));
    take->file->setPosition(0);
    take->file->write(wavHeader(size));
    take->file->close();
  } catch (...) {
    try {
      take->file->close();
    } catch (...) {
      // Cleanup on a path that already failed: the header could not be written.
    }
  }
  rt::secureZero(take->buffer);
  say(recorderId, RecordState::stop);
  return take->path;
}

rt::Task<std::optional<std::string>> WinRecord::stop(const std::string& recorderId) {
  return rt::ready(end(recorderId));
}

double WinRecord::getAmplitude(const std::string& recorderId) const {
  auto it = takes_.find(recorderId);
  return it == takes_.end() ? kSilentLevel : it->second->level;
}

std::optional<std::int64_t> WinRecord::bytesWritten(const std::string& recorderId) const {
  auto it = takes_.find(recorderId);
  if (it == takes_.end()) return std::nullopt;
  return it->second->written;
}

rt::Task<void> WinRecord::dispose(const std::string& recorderId) {
  end(recorderId);
  states_.erase(recorderId);
  return rt::ready();
}

std::shared_ptr<rt::Subject<RecordState>> WinRecord::onStateChanged(const std::string& recorderId) {
  auto& s = states_[recorderId];
  if (!s) s = std::make_shared<rt::Subject<RecordState>>();
  return s;
}

void WinRecord::say(const std::string& recorderId, RecordState s) {
  auto it = states_.find(recorderId);
  if (it == states_.end()) return;
  auto keep = it->second;
  keep->add(s);
}

std::string micFailedLine() { return loc::l10n().chatTheMicWouldNot(); }

std::string micRefusedLine() {
  if (std::dynamic_pointer_cast<WinRecord>(recordPlatform())) return micFailedLine();
  return loc::l10n().chatMicPermissionNeeded();
}

}  // namespace velmo::desktop
