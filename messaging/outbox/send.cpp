// One envelope to one peer: the reach and block tests, the seal, and the
// routes (the relays to the peer's key, its onion service, its first-contact
// address), chosen or raced. Also the starter that follows a new session, the
// wait of the chat screen's first send and the mark of a one-time opener.
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/db/common.h"
#include "app/db/message_rules.h"
#include "messaging/outbox/outbox.h"
#include "messaging/wire/pow.h"
#include "runtime/error_type.h"
#include "signal/padding.h"
#include "signal/signal_session.h"
#include "signal_ffi/ls_error.h"

namespace velmo::messaging {

namespace sendpath {

constexpr std::int64_t kReadyWaitMs = 400;
constexpr std::int64_t kReadyLimitMs = 300'000;

bool isOk(const std::string& answer) { return answer == "ok"; }

// The failures a send hands back to a caller that asked for them (holdThrows).
bool isHoldFailure(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const signal::KeyHeld&) {
    return true;
  } catch (const signal::StartingAfresh&) {
    return true;
  } catch (const StartingAfresh&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Sealing failures that are never turned into a heal or a fresh start.
bool passesSealing(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const signal::FrameTooLarge&) {
    return true;
  } catch (...) {
    return isHoldFailure(e);
  }
}

// A route's answer; a route that throws answers "err".
Task<std::string> answerOf(std::function<Task<std::string>()> route) {
  try {
    co_return co_await route();
  } catch (...) {
  }
  co_return std::string("err");
}

// The shared end of two raced routes: the first answer that counts decides,
// the send is false once both have ended without one.
struct Race {
  rt::Completer<bool> result;
  int pending = 2;
  bool pairRead = false;

  void lower() {
    if (--pending <= 0) result.complete(false);
  }
  void settle(const std::string& route, const std::string& answer) {
    if (isOk(answer) && (route != "nostr" || pairRead)) {
      result.complete(true);
      return;
    }
    if (!isOk(answer)) db::note("send: " + route + " failed (" + answer + ")");
    lower();
  }
};

// One raced route. quietError: a throw only lowers the count, without a line.
Task<void> runRoute(std::shared_ptr<Race> race, std::string route, std::function<Task<std::string>()> go,
                    bool quietError) {
  std::string answer;
  bool threw = false;
  try {
    answer = co_await go();
  } catch (...) {
    threw = true;
  }
  if (threw && quietError) {
    race->lower();
  } else {
    race->settle(route, threw ? std::string("err") : answer);
  }
}

// Whether a relay "ok" may count for a peer that has not written back: it has
// no first-contact address and its pair was seen.
Task<bool> pairReadOf(std::shared_ptr<ContactReach> reach, std::string peer, bool backPaired) {
  if (backPaired) co_return false;
  const bool fc = co_await reach->hasFc(peer);
  if (fc) co_return false;
  co_return reach->pairSeen(peer);
}

}  // namespace sendpath

Task<bool> Outbox::_sendOneEnvelope(std::string peer, std::string envelope, SendOptions options) {
  if (everydayHeld()) co_return false;
  // The ports and the engine facade are held by the call, so routes that run
  // on after the result (a race) never reach a gone outbox for them.
  const MessagingPorts p = ports_;
  const std::shared_ptr<AppIo> io = io_;
  const auto alive = alive_;
  std::exception_ptr failure;
  try {
    if (p.devices->linkedRole()) {
      co_return co_await p.devices->sendFromDevice(peer, envelope);
    }
    const auto reach = co_await p.reach->reach(peer);
    if (!reach) {
      db::note("send: no contact for " + peer);
      co_return false;
    }
    // (Each await stands alone in its statement: GCC 12 mislays the frame of
    // an await of a string inside a conditional expression, and the
    // short-circuit forms are kept out with it.)
    if (!options.member && !options.takeBack) {
      const bool blocked = co_await p.reach->blockedAnywhere(peer);
      if (blocked) {
        db::note("send: " + peer + " is blocked");
        co_return false;
      }
    }
    bool sealable = reach->bundle.has_value();
    if (!sealable) sealable = co_await p.sessions->hasSessionWith(peer);
    if (!sealable) {
      const bool waits = co_await p.groups->rosterPairWaits(peer, reach->on);
      if (waits) {
        db::note("send: " + peer + " waits for the hello, skipping");
        co_return false;
      }
      bool vouched = false;
      if (reach->on) vouched = co_await reach->on->isVouched(peer);
      if (vouched) {
        p.upkeep->wantHeal(peer);
        rt::detach(p.upkeep->sendBundleCtl(peer, true), "send: bundle ask");
      }
      db::note("send: " + peer + " unreachable (no session/bundle), skipping");
      co_return false;
    }

    // Seal. Every envelope to a peer is sealed here, so the key hold is asked
    // (strictly) on every send path.
    Sealed sealed;
    std::exception_ptr sealError;
    try {
      sealed = co_await p.sessions->seal(peer, envelope);
    } catch (...) {
      sealError = std::current_exception();
    }
    if (sealError) {
      if (sendpath::passesSealing(sealError)) std::rethrow_exception(sealError);
      if (!db::isDevId(peer)) {
        const bool afresh = co_await p.upkeep->askToStartAfresh(peer);
        if (afresh) throw StartingAfresh();
        std::rethrow_exception(sealError);
      }
      const bool healed = co_await p.upkeep->healSession(peer);
      if (!healed) std::rethrow_exception(sealError);
      sealed = co_await p.sessions->seal(peer, envelope);
    }
    if (!*alive) co_return false;

    const bool backPaired = reach->backPaired;
    std::string onion = reach->onion;
    if (!backPaired) {
      const bool waits = co_await p.reach->openerWaits(peer);
      if (waits) onion.clear();
    }
    const bool read = co_await sendpath::pairReadOf(p.reach, peer, backPaired);
    if (!*alive) co_return false;
    const std::int32_t ident = sealed.ident;
    const std::string xpub = reach->xpub;
    const std::string cipher = std::move(sealed.cipher);

    if (options.pairOnly) {
      std::vector<Task<std::string>> copies;
      copies.push_back(sendpath::answerOf([io, ident, xpub, cipher] { return io->relaySend(ident, xpub, cipher); }));
      if (!backPaired && !onion.empty()) {
        copies.push_back(sendpath::answerOf([io, onion, cipher] { return io->onionSend(onion, cipher); }));
      }
      const auto answers = co_await rt::whenAll(std::move(copies));
      bool went = false;
      std::string said;
      for (const auto& a : answers) {
        went = went || sendpath::isOk(a);
        said += (said.empty() ? "" : ", ") + a;
      }
      if (!went) db::note("send: no copy went (" + said + ")");
      co_return went;
    }

    if (!backPaired && !onion.empty()) {
      const std::string fc = co_await p.reach->fcNotedFor(peer);
      if (!*alive) co_return false;
      auto race = std::make_shared<sendpath::Race>();
      race->pairRead = read;
      rt::detach(sendpath::runRoute(
                     race, "onion", [io, onion, cipher] { return io->onionSend(onion, cipher); }, false),
                 "send: onion");
      if (!fc.empty()) {
        db::note("send: racing onion + first-contact for " + peer);
        rt::detach(
            sendpath::runRoute(
                race, "firstcontact",
                [this, ident, xpub, fc, cipher] { return sendFirstContactNoted(ident, xpub, fc, cipher); }, false),
            "send: first contact");
      } else {
        db::note("send: no first-contact addr for " + peer + " (v2 invite?)");
        rt::detach(sendpath::runRoute(
                       race, "nostr", [io, ident, xpub, cipher] { return io->relaySend(ident, xpub, cipher); }, true),
                   "send: relay");
      }
      co_return co_await race->result.task();
    }

    std::string fc;
    if (!backPaired) fc = co_await p.reach->peerFcFor(peer);
    if (!*alive) co_return false;
    if (!fc.empty()) {
      const std::string answer = co_await sendFirstContactNoted(ident, xpub, fc, cipher);
      if (sendpath::isOk(answer)) co_return true;
      db::note("send: first-contact failed (" + answer + ")");
      co_return false;
    }
    const std::string answer = co_await io->relaySend(ident, xpub, cipher);
    if (sendpath::isOk(answer)) co_return backPaired || read;
    db::note("send: nostr failed (" + answer + ")");
    co_return false;
  } catch (...) {
    failure = std::current_exception();
  }
  if (options.holdThrows && sendpath::isHoldFailure(failure)) std::rethrow_exception(failure);
  db::note("send to " + peer + " failed: " + rt::errorText(failure));
  co_return false;
}

Task<bool> Outbox::pairRead(std::string peer, bool backPaired) {
  return sendpath::pairReadOf(ports_.reach, std::move(peer), backPaired);
}

Task<std::string> Outbox::sendFirstContactNoted(std::int32_t ident, std::string key, std::string address,
                                                std::string cipher) {
  const std::shared_ptr<AppIo> io = io_;
  const auto alive = alive_;
  const std::string answer = co_await io->firstContactSend(ident, std::move(key), address, std::move(cipher));
  if (sendpath::isOk(answer) && *alive) co_await noteOnceWent(address);
  co_return answer;
}

Task<void> Outbox::noteOnceWent(std::string address) {
  std::exception_ptr err;
  try {
    const DbPtr db = everydayDb();
    if (!db) throw std::runtime_error("no everyday database");
    co_await db->markOnceWent(address, outboxClock());
  } catch (...) {
    err = std::current_exception();
  }
  if (err) db::note("v4 opener: not marked (" + rt::errorTypeName(err) + ")");
}

Task<void> Outbox::_sendStarter(std::string peer) {
  if (!startersInFlight.insert(peer).second) co_return;
  const auto alive = alive_;
  std::exception_ptr err;
  try {
    const auto reach = co_await ports_.reach->reach(peer);
    if (reach && *alive) {
      WrapArgs args;
      if (!reach->backPaired) {
        auto grinding = _outboxGrind(std::string());
        const std::int64_t nonce = co_await grinding;
        args.powNonce = nonce;
        args.powBitsUsed = kPowBits;
      }
      if (*alive) {
        args.sender = _mySender();
        co_await _sendOneEnvelope(peer, wrapMessage("", args));
      }
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (err) db::note("send: the small opener did not go (" + rt::errorText(err) + ")");
  if (*alive) startersInFlight.erase(peer);
}

Task<std::string> Outbox::wireWhenReady(std::function<Task<bool>()> stillWanted, std::function<bool()> ready,
                                        std::function<Task<std::string>()> wire) {
  std::int64_t waited = 0;
  while (!ready() && waited < sendpath::kReadyLimitMs) {
    co_await rt::sleepMs(sendpath::kReadyWaitMs);
    waited += sendpath::kReadyWaitMs;
  }
  if (!ready()) co_return std::string("error: tor not ready");
  const bool wanted = co_await stillWanted();
  if (!wanted) co_return std::string("cancelled");
  co_return co_await wire();
}

}  // namespace velmo::messaging
