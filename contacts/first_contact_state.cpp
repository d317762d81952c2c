#include "contacts/first_contact_state.h"

#include "contacts/first_contact_not_yet.h"

namespace velmo::contacts {

namespace {

FirstContactPorts filled(FirstContactPorts p) {
  rt::fillEmpty<NotYetFirstSignalStore>(p.store);
  rt::fillEmpty<NotYetFirstGuards>(p.guards);
  rt::fillEmpty<NotYetBackPairNeeds>(p.backPair);
  rt::fillEmpty<NotYetShelfNeeds>(p.shelf);
  rt::fillEmpty<NotYetFirstContactCore>(p.core);
  rt::fillEmpty<NotYetFirstKeyNeeds>(p.keys);
  rt::fillEmpty<NotYetAckNeeds>(p.acks);
  return p;
}

}  // namespace

FirstContactState::FirstContactState(FirstContactPorts ports, messaging::ArrivalState& arrivals,
                                     messaging::FirstFails* fails)
    : ports_(filled(std::move(ports))),
      opening_(ports_.store, ports_.guards, fails),
      pairing_(opening_, ports_.backPair, arrivals),
      shelf_(pairing_, ports_.shelf, fails),
      strikes_(std::make_shared<FirstStrikes>(ports_.everyday)),
      keys_(ports_.core, ports_.keys, fails),
      acks_(ports_.acks) {}

Task<std::optional<BackPaired>> FirstContactState::backPairFromCipher(std::string cipher,
                                                                      std::optional<Reached> reached,
                                                                      std::optional<AtInvite> arrival) {
  return pairing_.backPairFromCipher(std::move(cipher), reached, std::move(arrival));
}

Task<bool> FirstContactState::keepFirst(std::string hash, std::string cipher, std::optional<Reached> reached) {
  return shelf_.keepFirst(std::move(hash), std::move(cipher), reached);
}

Task<std::string> FirstContactState::peerFcFor(std::string peer) {
  return rt::ready(keys_.peerFcFor(peer).value_or(""));
}

Task<std::string> FirstContactState::fcNotedFor(std::string peer) {
  return rt::ready(keys_.fcNotedFor(peer).value_or(""));
}

Task<bool> FirstContactState::hasFc(std::string peer) { return rt::ready(keys_.hasFc(peer)); }

void FirstContactState::forgetPairSeen(std::vector<std::string> peers) {
  rt::detach(keys_.forgetPairSeen(std::set<std::string>(peers.begin(), peers.end())), "pair seen forget");
}

Task<void> FirstContactState::forgetPeerFirstContacts(std::set<std::string> peers) {
  for (const std::string& peer : peers) {
    auto forgetting = keys_.forgetPeerFc(peer);
    co_await forgetting;
  }
}

}  // namespace velmo::contacts
