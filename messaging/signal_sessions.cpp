#include "messaging/signal_sessions.h"

#include "app/db/session.h"
#include "signal/entry.h"
#include "signal/signal_session.h"

namespace velmo::messaging {

Task<Sealed> SignalSessions::seal(std::string peer, std::string envelope) {
  auto sealing = signal::signalSeal(std::move(peer), std::move(envelope));
  signal::SealResult r = co_await sealing;
  co_return Sealed{std::move(r.cipher), r.ident};
}

// Before the main store is open no session is known.
Task<bool> SignalSessions::hasSessionWith(std::string peer) {
  signal::SignalSession& store = signal::SignalSession::main();
  if (!store.ready()) co_return false;
  auto asking = store.hasSession(std::move(peer));
  co_return co_await asking;
}

std::optional<std::int64_t> SignalSessions::answeredAt(const std::string& peer) {
  return signal::SignalSession::main().answeredAt(peer);
}

Task<std::optional<std::int64_t>> SignalSessions::askDueAt(std::string peer) {
  signal::SignalSession& store = signal::SignalSession::main();
  if (!store.ready()) co_return std::nullopt;
  auto asking = store.askDueAt(std::move(peer));
  co_return co_await asking;
}

Task<void> SignalSessions::acceptNewKey(std::string peer) {
  db::SessionPtr session = db::currentSession();
  auto accepting = session->acceptNewKey(peer);
  co_await accepting;
}

}  // namespace velmo::messaging
