#pragma once
// A pair run and the pair views over such runs for the screens' tests: the
// run moves only as a test sets it (a joining run goes live when begun); the
// views make a live sharing run with a fixed code when asked, and keep every
// joining run they made and every toast.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/pair_code_panel.h"
#include "runtime/task.h"

namespace velmo::screens::pairfake {

using controls::PairLine;
using controls::PairPhase;

class ScreenRun final : public controls::PairShown {
 public:
  PairPhase phase() const override { return phase_; }
  PairLine line() const override { return line_; }
  bool warn() const override { return false; }
  const std::optional<std::string>& code() const override { return code_; }
  std::int64_t wrongTries() const override { return 0; }
  const std::optional<engine::PairPeer>& peer() const override { return peer_; }
  const std::optional<std::string>& message() const override { return message_; }
  bool endShown() const override { return false; }
  void setEndShown() override {}
  rt::Task<void> begin(std::string) override {
    phase_ = PairPhase::live;
    line_ = PairLine::looking;
    changes_.notifyListeners();
    return rt::ready();
  }
  rt::Task<void> confirm() override { return rt::ready(); }
  rt::Task<void> notThem() override { return rt::ready(); }
  void dispose() override { ++disposed; }
  rt::Notifier& changes() override { return changes_; }

  PairPhase phase_ = PairPhase::idle;
  PairLine line_ = PairLine::none;
  std::optional<std::string> code_, message_;
  std::optional<engine::PairPeer> peer_;
  int disposed = 0;
  rt::Notifier changes_;
};

class ScreenViews final : public controls::PairViews {
 public:
  std::shared_ptr<controls::PairShown> sharing() override { return shared; }
  void share() override {
    ++shares;
    shared = std::make_shared<ScreenRun>();
    shared->phase_ = PairPhase::live;
    shared->line_ = PairLine::waiting;
    shared->code_ = "12 345 678";
    registry_.notifyListeners();
  }
  void dropSharing() override {
    shared.reset();
    registry_.notifyListeners();
  }
  rt::Notifier& registry() override { return registry_; }
  std::int64_t secondsLeft(const controls::PairShown&) override { return 600; }
  std::shared_ptr<controls::PairShown> newJoin() override {
    runs.push_back(std::make_shared<ScreenRun>());
    return runs.back();
  }
  std::string torWait() override { return {}; }
  rt::Task<void> copySensitive(std::string) override { return rt::ready(); }
  void toast(const std::string& text) override { toasts.push_back(text); }

  std::shared_ptr<ScreenRun> shared;
  std::vector<std::shared_ptr<ScreenRun>> runs;
  std::vector<std::string> toasts;
  int shares = 0;
  rt::Notifier registry_;
};

}  // namespace velmo::screens::pairfake
