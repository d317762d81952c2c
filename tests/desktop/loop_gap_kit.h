#pragma once
// What the loop-gap test and its benchmark share: the probe of the interface
// loop, and the ports of a wipe that stays (no exit) over three given folders
// (the platform and the engine answer yes, the stores close at once, the side
// is the everyday one).
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/task.h"
#include "vault/ports.h"

namespace velmo::testing {

// The probe: a periodic 10 ms timer; the worst gap between two of its turns.
class GapProbe {
 public:
  GapProbe() : last_(now()) {
    timer_ = rt::Timer::periodic(10, [this] {
      const auto t = now();
      worst_ = std::max(worst_, t - last_);
      last_ = t;
    });
  }
  ~GapProbe() { timer_.cancel(); }
  GapProbe(const GapProbe&) = delete;
  GapProbe& operator=(const GapProbe&) = delete;
  // The worst gap beyond the period, counting the time since the last turn.
  double worstMs() {
    worst_ = std::max(worst_, now() - last_);
    return std::max(0.0, worst_ - 10.0);
  }

 private:
  static double now() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  double last_;
  double worst_ = 0;
  rt::Timer timer_;
};

class StayingWipeRig final : public vault::WipeForgetting,
                             public vault::WipeStores,
                             public vault::WipeFolders,
                             public vault::WipeSide,
                             public vault::WipeEngine,
                             public vault::WipePlatform,
                             public vault::ProcessExit {
 public:
  StayingWipeRig(std::string docs, std::string support, std::string tmp)
      : docs_(std::move(docs)), support_(std::move(support)), tmp_(std::move(tmp)) {}

  void forget() override {}
  void forgetAllDrafts() override {}
  void stopRepoint() override {}
  rt::Task<void> dropClip() override { return rt::ready(); }
  rt::Task<void> destroyStore() override { return rt::ready(); }
  rt::Task<void> closeDatabases() override { return rt::ready(); }
  rt::Task<std::string> documents() override { return rt::ready(docs_); }
  rt::Task<std::string> support() override { return rt::ready(support_); }
  rt::Task<std::string> temporary() override { return rt::ready(tmp_); }
  bool onDecoySide() override { return false; }
  std::string handleItem() override { return "my_handle"; }
  rt::Task<std::string> releaseHandle(std::string) override { return rt::ready(std::string("ok")); }
  rt::Task<std::string> holdEngine() override { return rt::ready(std::string("ok")); }
  rt::Task<std::optional<bool>> call(std::string, codec::Value) override {
    return rt::ready(std::optional<bool>(true));
  }
  void exit(int status) override { exits.push_back(status); }

  std::vector<int> exits;

  // The wipe's ports over this rig.
  static vault::WipePorts portsOf(const std::shared_ptr<StayingWipeRig>& rig) {
    vault::WipePorts p;
    p.forgetting = rig;
    p.stores = rig;
    p.folders = rig;
    p.side = rig;
    p.engine = rig;
    p.platform = rig;
    p.exit = rig;
    return p;
  }

 private:
  std::string docs_, support_, tmp_;
};

}  // namespace velmo::testing
