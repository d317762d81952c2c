#pragma once
// First contact as the application state holds it: the opening, back-pairing,
// the kept shelf and its strikes, the first-contact keys with the listener and
// the accept acknowledgements, made once over their ports (a NotYet stand-in
// for each port left empty). Its members are the operations the hooks of the
// other layers call; each names the hook it serves.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "contacts/first_contact.h"

namespace velmo::contacts {

struct FirstContactPorts {
  std::shared_ptr<FirstSignalStore> store;
  std::shared_ptr<FirstGuards> guards;
  std::shared_ptr<BackPairNeeds> backPair;
  std::shared_ptr<ShelfNeeds> shelf;
  std::shared_ptr<FirstContactCore> core;
  std::shared_ptr<FirstKeyNeeds> keys;
  std::shared_ptr<AckNeeds> acks;
  // The everyday database the strikes bury in.
  std::function<DbPtr()> everyday;
};

class FirstContactState {
 public:
  FirstContactState(FirstContactPorts ports, messaging::ArrivalState& arrivals,
                    messaging::FirstFails* fails = nullptr);

  // messaging FirstContactIn::backPairFromCipher (and, with the arrival, the invite path's opener).
  Task<std::optional<BackPaired>> backPairFromCipher(std::string cipher, std::optional<Reached> reached,
                                                     std::optional<AtInvite> arrival = std::nullopt);
  // messaging FirstContactIn::keepFirst.
  Task<bool> keepFirst(std::string hash, std::string cipher, std::optional<Reached> reached);
  // messaging ReceivePorts::strikes.
  std::shared_ptr<messaging::Strikes> strikes() { return strikes_; }
  // messaging ReceivePorts::dropFirstOpened.
  void dropFirstOpened() { pairing_.dropOpened(); }

  // messaging ContactReach::peerFcFor, fcNotedFor, hasFc, pairSeen.
  Task<std::string> peerFcFor(std::string peer);
  Task<std::string> fcNotedFor(std::string peer);
  Task<bool> hasFc(std::string peer);
  bool pairSeen(const std::string& peer) { return keys_.pairSeen(peer); }

  // messaging ContactUpkeep::drainAcks and clearAckBackoffs; engine RouteEvents::drainAcks.
  Task<void> drainAcks() { return acks_.drainAcks(); }
  int clearAckBackoffs(std::optional<std::string> peer) { return acks_.clearBackoffs(std::move(peer)); }

  // app FirstContact::checkFirstListener, loadFirstContact, setFirstContactTrace;
  // engine RouteEvents::checkFirstListener.
  Task<void> checkFirstListener() { return keys_.checkFirstListener(); }
  Task<void> loadFirstContact() { return keys_.loadFirstContact(); }
  void setFirstContactTrace(std::function<void(std::string)> trace) { keys_.setTrace(std::move(trace)); }

  // signal ChatListens::retryFirsts (with all: a relay subscription to a peer),
  // forgetAllFirst, firstContactLoaded, listenFirstContact; vault FirstContacts::retryFirsts.
  void retryFirsts() { rt::detach(shelf_.retryFirsts(true), "first contact retries"); }
  Task<void> retryFirstsAll() { return shelf_.retryFirsts(true); }
  Task<void> forgetAllFirst() { return shelf_.forgetAllFirst(); }
  bool firstContactLoaded() const { return keys_.loaded(); }
  Task<void> listenFirstContact() { return keys_.listenFirstContact(); }

  // vault FirstContacts::trimFirstIn, forgetPairSeen, forgetPeerFirstContacts.
  Task<void> trimFirstIn(DbPtr vault) { return shelf_.trimFirstIn(std::move(vault)); }
  void forgetPairSeen(std::vector<std::string> peers);
  Task<void> forgetPeerFirstContacts(std::set<std::string> peers);

  FirstOpening& opening() { return opening_; }
  BackPairing& pairing() { return pairing_; }
  FirstShelf& shelf() { return shelf_; }
  FirstKeys& keys() { return keys_; }
  AcceptAcks& acks() { return acks_; }

 private:
  FirstContactPorts ports_;
  FirstOpening opening_;
  BackPairing pairing_;
  FirstShelf shelf_;
  std::shared_ptr<FirstStrikes> strikes_;
  FirstKeys keys_;
  AcceptAcks acks_;
};

}  // namespace velmo::contacts
