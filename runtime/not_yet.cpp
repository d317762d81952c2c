#include "runtime/not_yet.h"

#include <algorithm>
#include <mutex>

namespace velmo::rt {

namespace {
struct Asked {
  std::mutex mu;
  std::vector<std::string> calls;
  std::function<void(const std::string&)> sink;
};
Asked& state() {
  static auto* s = new Asked();
  return *s;
}
}  // namespace

void NotYet::asked(std::string_view call) const {
  std::string name = port_ + "." + std::string(call);
  std::function<void(const std::string&)> sink;
  {
    auto& s = state();
    std::lock_guard lock(s.mu);
    if (std::find(s.calls.begin(), s.calls.end(), name) != s.calls.end()) return;
    s.calls.push_back(name);
    sink = s.sink;
  }
  if (sink) sink("not yet: " + name);
}

NotYetError NotYet::refused(std::string_view call) const {
  asked(call);
  return NotYetError(port_ + "." + std::string(call) + " is not built yet");
}

void setNotYetSink(std::function<void(const std::string&)> sink) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.sink = std::move(sink);
}

std::vector<std::string> notYetAsked() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  return s.calls;
}

void resetNotYetAsked() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.calls.clear();
}

}  // namespace velmo::rt
