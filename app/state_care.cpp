#include "app/state_care.h"

#include "runtime/not_yet.h"

namespace velmo::app {

namespace {
CareNeeds careNeedsFilled(CareNeeds n) {
  rt::fillEmpty<contacts::NotYetOldPeerNeeds>(n.oldPeers);
  rt::fillEmpty<contacts::NotYetNotThemNeeds>(n.notThem);
  rt::fillEmpty<contacts::DatabaseTidyNeeds>(n.tidy);
  rt::fillEmpty<contacts::NotYetChatPlaceNeeds>(n.place);
  rt::fillEmpty<contacts::NotYetRosterGroupHooks>(n.roster);
  return n;
}
}  // namespace

StateCare::StateCare(CareNeeds needs)
    : needs_(careNeedsFilled(std::move(needs))),
      tidy_(needs_.tidy),
      oldPeers_(needs_.oldPeers),
      notThem_(needs_.notThem, tidy_),
      place_(needs_.place) {}

rt::Task<void> StateCare::tidyOnLeavingFront(std::shared_ptr<db::WremDb> everyday, std::shared_ptr<db::WremDb> decoy) {
  if (everyday) {
    auto tidying = tidy_.tidy(everyday);
    co_await tidying;
  }
  if (decoy) {
    auto tidying = tidy_.tidy(decoy);
    co_await tidying;
  }
}

void StateCare::listNotYet(std::vector<std::string>& out) const {
  rt::listIfNotYet(needs_.oldPeers, "OldPeerNeeds", out);
  rt::listIfNotYet(needs_.notThem, "NotThemNeeds", out);
  rt::listIfNotYet(needs_.tidy, "TidyNeeds", out);
  rt::listIfNotYet(needs_.place, "ChatPlaceNeeds", out);
  rt::listIfNotYet(needs_.roster, "RosterGroupHooks", out);
}

}  // namespace velmo::app
