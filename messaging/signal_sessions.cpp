#include "messaging/signal_sessions.h"

#include <algorithm>
#include <map>
#include <set>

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

// Peers tried in one worker call.
constexpr std::size_t kTrialSlice = 24;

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
  // A few peers at a time, so that no stretch of this thread grows with the
  // number of sessions: each slice reads its records on the database worker
  // and is tried on a worker thread.
  std::vector<std::string> may;
  bool duplicate = false;
  for (std::size_t from = 0; from < peers.size(); from += kTrialSlice) {
    const std::size_t to = std::min(peers.size(), from + kTrialSlice);
    std::vector<std::pair<signal::SignalSession*, std::string>> served;
    for (std::size_t i = from; i < to; ++i) {
      signal::SignalSession* store = nullptr;
      try {
        auto finding = signal::signalFor(peers[i]);
        store = co_await finding;
      } catch (...) {
        store = nullptr;
      }
      if (store && store->ready()) served.emplace_back(store, peers[i]);
    }
    using Records = std::map<std::string, signal::Secret>;
    std::map<signal::SignalSession*, std::shared_ptr<Records>> records;
    for (const auto& [store, peer] : served) {
      if (records.count(store)) continue;
      std::set<std::string> want;
      for (const auto& [other, name] : served) {
        if (other == store) want.insert(name);
      }
      const std::string sql =
          "SELECT address, record FROM " + store->prefix() + "sessions WHERE ident = ? AND device_id = 1";
      const int ident = store->ident();
      auto reading = store->database()->onConn([sql, ident, want](db::Conn& c) {
        auto out = std::make_shared<Records>();
        db::Rows rows = c.query(sql, db::Args{ident});
        for (auto& r : rows) {
          const std::string& address = r["address"].text();
          const db::Blob* b = r["record"].blob();
          if (b && want.count(address)) out->emplace(address, signal::Secret(b->data(), b->size()));
          if (b) rt::secureZero(const_cast<db::Blob&>(*b));
        }
        return out;
      });
      records[store] = co_await reading;
    }
    auto trials = std::make_shared<std::vector<SessionTrial>>();
    for (const auto& [store, peer] : served) {
      auto& held = *records[store];
      auto rec = held.find(peer);
      if (rec == held.end() || rec->second.empty()) continue;
      trials->push_back(SessionTrial{peer, &store->lib(), store->identity(), store->registrationId(),
                                     std::move(rec->second), store->identityStore().pinnedFor(peer)});
    }
    records.clear();
    if (trials->empty()) continue;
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
    duplicate = duplicate || answer.duplicate;
    may.insert(may.end(), answer.may.begin(), answer.may.end());
  }
  // A duplicate is remembered as the Signal layer's own opening remembers it.
  if (duplicate && may.empty()) signal::noteOpenedBefore(cipher);
  co_return may;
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
