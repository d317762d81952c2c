#include "messaging/signal_sessions.h"

#include <map>

#include "app/db/session.h"
#include "messaging/receive/app_io.h"
#include "runtime/encoding.h"
#include "runtime/worker.h"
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

// ---- opening --------------------------------------------------------------------------------

Task<std::optional<std::string>> SignalOpener::open(std::string peer, std::string cipher, bool flagKeyChange,
                                                    std::function<bool(const std::string&)> keep) {
  auto opening = signal::signalDecrypt(std::move(peer), std::move(cipher), flagKeyChange, std::move(keep));
  co_return co_await opening;
}

namespace {

struct SessionTrial {
  std::string peer;
  const signal::VelmoSignal* lib = nullptr;
  signal::LsIdentity identity;
  std::uint32_t registrationId = 0;
  signal::Secret record;
  std::optional<signal::Bytes> pinned;
};

struct SessionTrialAnswer {
  std::vector<std::string> may;
  bool duplicate = false;
};

}  // namespace

Task<std::vector<std::string>> SignalOpener::mayOpen(std::vector<std::string> peers, std::string cipher) {
  auto raw = rt::fromBase64(cipher);
  if (!raw || raw->size() < 2) co_return std::vector<std::string>{};
  const int kind = (*raw)[0];
  if (kind != 2 && kind != 3) co_return std::vector<std::string>{};
  auto body = std::make_shared<signal::Bytes>(raw->begin() + 1, raw->end());
  if (kind == 3) {
    // An opener: the Signal layer takes it only from the stored key of the
    // peer, which it tests before any decryption; the trial reads it once.
    signal::SignalSession& main = signal::SignalSession::main();
    if (!main.ready()) co_return std::vector<std::string>{};
    const signal::VelmoSignal* lib = &main.lib();
    auto parsing = rt::onWorker([lib, body] {
      try {
        (void)lib->preKeyMessageInfo(*body);
        return true;
      } catch (...) {
        return false;
      }
    });
    const bool reads = co_await parsing;
    if (!reads) co_return std::vector<std::string>{};
    co_return peers;
  }
  auto trials = std::make_shared<std::vector<SessionTrial>>();
  std::map<signal::SignalSession*, std::map<std::string, signal::Secret>> records;
  for (const auto& peer : peers) {
    signal::SignalSession* store = nullptr;
    try {
      auto finding = signal::signalFor(peer);
      store = co_await finding;
    } catch (...) {
      store = nullptr;
    }
    if (!store || !store->ready()) continue;
    auto held = records.find(store);
    if (held == records.end()) {
      auto reading = store->sessionStore().all();
      std::vector<std::pair<std::string, signal::Secret>> all = co_await reading;
      auto& byAddress = records[store];
      for (auto& [address, record] : all) byAddress.emplace(address, std::move(record));
      held = records.find(store);
    }
    auto rec = held->second.find(peer);
    if (rec == held->second.end()) continue;
    trials->push_back(SessionTrial{peer, &store->lib(), store->identity(), store->registrationId(), rec->second,
                            store->identityStore().pinnedFor(peer)});
  }
  records.clear();
  if (trials->empty()) co_return std::vector<std::string>{};
  auto trying = rt::onWorker([trials, body] {
    SessionTrialAnswer answer;
    for (auto& t : *trials) {
      try {
        signal::LsOpened opened = t.lib->decryptSignal(t.identity, t.registrationId, t.record, *body, t.pinned);
        opened.plaintext.clear();
        opened.record.clear();
        answer.may.push_back(t.peer);
      } catch (const signal::LsError& e) {
        if (e.code() == 6) answer.duplicate = true;
      } catch (...) {
      }
      t.record.clear();
    }
    return answer;
  });
  SessionTrialAnswer answer = co_await trying;
  // A duplicate is remembered as the Signal layer's own opening remembers it.
  if (answer.duplicate && answer.may.empty()) signal::noteOpenedBefore(cipher);
  co_return answer.may;
}

Task<std::vector<std::string>> SignalOpener::sessionAddresses() {
  AppIo io;
  auto listing = io.sessionAddresses();
  co_return co_await listing;
}

Task<std::optional<std::string>> SignalOpener::sessionXPub(std::string peer) {
  AppIo io;
  auto reading = io.sessionXPub(std::move(peer));
  co_return co_await reading;
}

bool SignalOpener::takeOpenedBefore(const std::string& cipher) { return signal::takeOpenedBefore(cipher); }

}  // namespace velmo::messaging
