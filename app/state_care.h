#pragma once
// The application state's part of the care of contacts: hellos to old peers,
// not-them removal with the deferred tidy of the container databases, chat
// placement and deletion, and the roster storage's hooks into the group
// layer, each over its needs (the NotYet stand-in for a need not given; the
// tidy runs over the databases themselves unless another is given).
//
// What other ports ask of this part: HelloSendNeeds::oweOldPeerHellos is
// oweOldPeerHellos, HelloReceiveNeeds::removalUnderWay is removalUnderWay,
// the receive at an own invite's answer hook is oldPeers().helloAnswered.
#include <memory>
#include <string>
#include <vector>

#include "contacts/chat_place.h"
#include "contacts/not_them.h"
#include "contacts/old_peers.h"
#include "contacts/roster_invites.h"

namespace velmo::app {

struct CareNeeds {
  std::shared_ptr<contacts::OldPeerNeeds> oldPeers;
  std::shared_ptr<contacts::NotThemNeeds> notThem;
  std::shared_ptr<contacts::TidyNeeds> tidy;
  std::shared_ptr<contacts::ChatPlaceNeeds> place;
  std::shared_ptr<contacts::RosterGroupHooks> roster;
};

class StateCare {
 public:
  explicit StateCare(CareNeeds needs = {});
  StateCare(const StateCare&) = delete;
  StateCare& operator=(const StateCare&) = delete;

  contacts::OldPeers& oldPeers() { return oldPeers_; }
  contacts::NotThem& notThem() { return notThem_; }
  contacts::DbTidy& tidy() { return tidy_; }
  contacts::ChatPlace& place() { return place_; }
  contacts::RosterGroupHooks& rosterHooks() { return *needs_.roster; }

  // Owes the old peers' hellos that are due (run by every sending pass).
  rt::Task<void> oweOldPeerHellos() { return oldPeers_.oweOldPeerHellos(); }
  // A not-them removal of the id is running: a hello is not filed under it.
  bool removalUnderWay(const std::string& id) const { return notThem_.removalUnderWay(id); }
  // On leaving the front: the everyday database's deferred tidy, and the
  // decoy database's while the decoy serves. Never fails.
  rt::Task<void> tidyOnLeavingFront(std::shared_ptr<db::WremDb> everyday, std::shared_ptr<db::WremDb> decoy = {});

  // The needs still served by their stand-in.
  void listNotYet(std::vector<std::string>& out) const;

 private:
  CareNeeds needs_;
  contacts::DbTidy tidy_;
  contacts::OldPeers oldPeers_;
  contacts::NotThem notThem_;
  contacts::ChatPlace place_;
};

}  // namespace velmo::app
