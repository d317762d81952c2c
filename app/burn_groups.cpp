#include "app/burn_groups.h"

#include "app/app_state.h"
#include "app/db/session.h"
#include "app/not_yet_ports.h"
#include "messaging/messaging.h"
#include "runtime/not_yet.h"

namespace velmo::app {

namespace {

// The burn sweep served; the groups' other calls stay the stand-in's (so the
// port is still listed as one).
class SweepingGroups final : public Groups, public rt::NotYet {
 public:
  explicit SweepingGroups(std::shared_ptr<groups::BurnSweep> sweep)
      : rt::NotYet("Groups"), sweep_(std::move(sweep)), rest_(notYetGroups()) {}
  rt::Task<Rows> loadGroups(SessionToken session) override { return rest_->loadGroups(session); }
  rt::Task<std::int64_t> groupMemberCount(SessionToken session, std::string groupId) override {
    return rest_->groupMemberCount(session, std::move(groupId));
  }
  rt::Task<std::int64_t> sweepBurns(bool full) override { return sweep_->sweepBurns(full); }
  rt::Task<void> announceCaps() override { return rest_->announceCaps(); }

 private:
  std::shared_ptr<groups::BurnSweep> sweep_;
  std::shared_ptr<Groups> rest_;
};

}  // namespace

groups::BurnSweepPorts sessionBurnSweepPorts() {
  groups::BurnSweepPorts p;
  p.everyday = [] { return db::liveDb(); };
  p.vault = [] { return db::currentSession()->vault(); };
  p.account = [] { return db::currentSession()->primary(); };
  p.gone = [](const std::string& uid) {
    AppState* state = currentAppState();
    if (!state) return;
    rt::detach(state->messaging().ports().notices->clearMessage(uid), "burn sweep: notification");
  };
  return p;
}

std::shared_ptr<Groups> sweepingGroups(std::shared_ptr<groups::BurnSweep> sweep) {
  return std::make_shared<SweepingGroups>(std::move(sweep));
}

}  // namespace velmo::app
