#include "engine/first_contact.h"

#include <optional>
#include <utility>

#include "engine/ffi_paths.h"
#include "engine/relay_traffic.h"
#include "runtime/native_text.h"
#include "runtime/worker.h"

namespace velmo::engine {

namespace {

using SubscribeFn = LazyBound<char*(std::int32_t, std::int32_t)>::Fn;

// The own address's core call in flight (interface thread only): its worker
// task, which ends when the core returns, and the address it listens on.
struct AddressCall {
  rt::Task<std::string> call;
  std::int32_t slot = 0;
  std::int32_t counter = 0;
};
std::optional<AddressCall>& inFlight() {
  static std::optional<AddressCall> c;
  return c;
}

rt::Task<std::string> addressOnWorker(SubscribeFn fn, std::int32_t slot, std::int32_t counter) {
  return rt::onWorker([fn, slot, counter]() -> std::string { return engineTake(fn(slot, counter)); });
}

// The address call that starts once the one before it has ended, however it ended.
rt::Task<std::string> addressAfter(rt::Task<std::string> before, SubscribeFn fn, std::int32_t slot,
                                   std::int32_t counter) {
  try {
    auto ending = before;
    (void)co_await ending;
  } catch (...) {
    // Its own waiters hear of its failure; this call goes ahead.
  }
  auto call = addressOnWorker(fn, slot, counter);
  co_return co_await call;
}

}  // namespace

rt::Task<std::string> subscribeFcKey(std::int32_t ident, std::string inviteId, std::string secretHex) {
  auto call = identityCallOnWorker("WremNostrSubscribeFcKey", ident, {std::move(inviteId), std::move(secretHex)});
  return withLimit(std::move(call), kFirstContactListenLimitMs, kFirstContactListenTimeout);
}

rt::Task<std::string> unsubscribeFcKey(std::int32_t ident, std::string inviteId) {
  auto call = identityCallOnWorker("WremNostrUnsubscribeFcKey", ident, {std::move(inviteId)});
  return withLimit(std::move(call), kFirstContactListenLimitMs, kFirstContactListenTimeout);
}

rt::Task<std::string> subscribeFirstContact(WremEngine& e, std::int32_t slot, std::int32_t counter) {
  SubscribeFn fn = nullptr;
  try {
    fn = e.bound(e._fcSubscribe);
  } catch (...) {
    return rt::failedTask<std::string>(std::current_exception());
  }
  std::optional<AddressCall>& now = inFlight();
  const bool busy = now && now->call.valid() && !now->call.done();
  if (!busy || now->slot != slot || now->counter != counter) {
    rt::Task<std::string> call = busy ? addressAfter(now->call, fn, slot, counter) : addressOnWorker(fn, slot, counter);
    now = AddressCall{call, slot, counter};
  }
  return withLimit(now->call, kFirstContactListenLimitMs, kFirstContactListenTimeout);
}

std::int32_t firstContactRelays(WremEngine& e) { return e.bound(e._fcRelays)(); }

void forgetFirstContactListenForTesting() { inFlight().reset(); }

}  // namespace velmo::engine
