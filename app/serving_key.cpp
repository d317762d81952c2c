#include "app/serving_key.h"

#include <cstdint>
#include <span>

#include "runtime/encoding.h"
#include "signal/entry.h"
#include "signal/signal_session.h"

namespace velmo::app {

rt::Task<std::string> servingXPub(std::string peer) {
  auto finding = signal::signalFor(peer);
  signal::SignalSession* store = co_await finding;
  if (!store || !store->ready()) co_return std::string();
  const signal::Bytes& key = store->identity().publicKey;
  if (key.size() != 33 || key[0] != 5) co_return std::string();
  co_return rt::toHex(std::span<const std::uint8_t>(key.data() + 1, key.size() - 1));
}

}  // namespace velmo::app
