// The recording fake core of the network services with the knock exports of
// helper delivery, and besides the relay and first-contact sends, the
// subscriptions, unsubscriptions and let-held calls. Answers as the fake it
// builds on: what the test set, else "<name> <args>"; "<hang>" holds the call.
// (WremNostrSubscribe itself comes with the whole fake.)
#include "tests/engine/net2/fake_net2_wrem.cpp"

NET1(WremKnockRegister)
NET1(WremKnockAddresses)
NET0(WremKnockCheck)

FAKE_EXPORT char* WremNostrSend(std::int32_t i, const char* d, const char* p) {
  return net("WremNostrSend", join({std::to_string(i), str(d), str(p)}));
}
FAKE_EXPORT char* WremNostrSendHidden(std::int32_t i, const char* d, const char* p) {
  return net("WremNostrSendHidden", join({std::to_string(i), str(d), str(p)}));
}
FAKE_EXPORT char* WremNostrSendFirstContact(std::int32_t i, const char* d, const char* a, const char* p) {
  return net("WremNostrSendFirstContact", join({std::to_string(i), str(d), str(a), str(p)}));
}
#define FAKE_SUBSCRIBE(name) \
  FAKE_EXPORT char* name(std::int32_t i, const char* d) { return net(#name, join({std::to_string(i), str(d)})); }
FAKE_SUBSCRIBE(WremNostrSubscribeNew)
FAKE_SUBSCRIBE(WremNostrSubscribeHidden)
FAKE_SUBSCRIBE(WremNostrSubscribeHiddenNew)
FAKE_EXPORT char* WremNostrUnsubscribe(std::int32_t i, const char* d) {
  return net("WremNostrUnsubscribe", join({std::to_string(i), str(d)}));
}
FAKE_EXPORT char* WremNostrLetHeld(std::int32_t i, const char* d, const char* w) {
  return net("WremNostrLetHeld", join({std::to_string(i), str(d), str(w)}));
}
// First-contact listening: an invite's key, the own address, and the relays
// the address is heard on (the number the test set as the answer, else 0).
FAKE_EXPORT char* WremNostrSubscribeFcKey(std::int32_t i, const char* id, const char* k) {
  return net("WremNostrSubscribeFcKey", join({std::to_string(i), str(id), str(k)}));
}
FAKE_EXPORT char* WremNostrUnsubscribeFcKey(std::int32_t i, const char* id) {
  return net("WremNostrUnsubscribeFcKey", join({std::to_string(i), str(id)}));
}
FAKE_EXPORT char* WremNostrSubscribeFirstContact(std::int32_t i, std::int32_t c) {
  return net("WremNostrSubscribeFirstContact", join({std::to_string(i), std::to_string(c)}));
}
FAKE_EXPORT std::int32_t WremFirstContactRelays() {
  std::lock_guard<std::mutex> l(g_mu);
  g_calls["WremFirstContactRelays"]++;
  auto it = g_answers.find("WremFirstContactRelays");
  return it == g_answers.end() ? 0 : std::atoi(it->second.c_str());
}
