// The recording fake core of the network services with the knock exports of
// helper delivery, and the relay sends, unsubscriptions and let-held calls
// besides. Answers as the fake it builds on: what the test set, else
// "<name> <args>"; "<hang>" holds the call.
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
FAKE_EXPORT char* WremNostrUnsubscribe(std::int32_t i, const char* d) {
  return net("WremNostrUnsubscribe", join({std::to_string(i), str(d)}));
}
FAKE_EXPORT char* WremNostrLetHeld(std::int32_t i, const char* d, const char* w) {
  return net("WremNostrLetHeld", join({std::to_string(i), str(d), str(w)}));
}
