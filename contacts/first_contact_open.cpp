// Opening a first-contact message under the placeholder peer: decrypt, check
// what the sender claims about itself, choose the id it is filed under, store
// the session there. The placeholder's session is removed on every way out.
#include <sodium.h>

#include "app/db/common.h"
#include "contacts/first_contact.h"
#include "messaging/wire/pow.h"
#include "runtime/encoding.h"

namespace velmo::contacts {

namespace {

std::string lowerHex(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool firstPowHolds(const UnwrappedMessage& env) {
  if (!env.powNonce) return false;
  const std::string& text = env.rawText ? *env.rawText : env.text;
  return messaging::verifyPow(text, *env.powNonce);
}

std::string unboundIdOf(const Bytes& identityKey) {
  std::vector<std::uint8_t> d(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(d.data(), identityKey.data(), identityKey.size());
  return rt::toHex(d).substr(0, 16);
}

std::optional<Bytes> identityOfXPub(const std::string& xPubHex) {
  if (xPubHex.size() != 64) return std::nullopt;
  auto raw = rt::fromHex(lowerHex(xPubHex));
  if (!raw || raw->size() != 32) return std::nullopt;
  Bytes key{5};
  key.insert(key.end(), raw->begin(), raw->end());
  return key;
}

FirstOpening::FirstOpening(std::shared_ptr<FirstSignalStore> store, std::shared_ptr<FirstGuards> guards,
                           messaging::FirstFails* fails)
    : store_(std::move(store)), guards_(std::move(guards)), fails_(fails ? fails : &messaging::firstFails()) {}

Task<std::optional<OpenedFirst>> FirstOpening::openFirst(std::string wire, std::optional<AtInvite> arrival) {
  // All openings share the placeholder: each waits until the one before has cleaned up.
  return one_.run([this, wire = std::move(wire), arrival = std::move(arrival)]() mutable {
    return openNow(std::move(wire), std::move(arrival));
  });
}

Task<std::optional<OpenedFirst>> FirstOpening::openNow(std::string wire, std::optional<AtInvite> arrival) {
  if (!arrival) {
    auto asking = store_->onInviteKeys(wire);
    const bool onInvite = co_await asking;
    if (onInvite) throw FirstRefused("invite");
  }
  std::optional<std::string> refusal;
  std::exception_ptr error;
  std::optional<OpenedFirst> out;
  try {
    auto clearing = store_->clearPlaceholder(true);
    co_await clearing;
    auto stepping = steps(wire, arrival);
    out = co_await stepping;
  } catch (const FirstRefused& r) {
    refusal = r.reason;
  } catch (...) {
    error = std::current_exception();
  }
  // Every way out leaves no session under the placeholder.
  try {
    auto clearing = store_->clearPlaceholder(false);
    co_await clearing;
  } catch (...) {
    db::note("back-pair: placeholder not cleaned (" + db::errorType(std::current_exception()) + ")");
  }
  if (refusal) throw FirstRefused(*refusal);
  if (error) {
    std::string what;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      what = "unknown";
    }
    db::note("back-pair error: " + what);
    fails_->note("open");
    co_return std::nullopt;
  }
  co_return out;
}

Task<std::optional<OpenedFirst>> FirstOpening::steps(const std::string& wire,
                                                     const std::optional<AtInvite>& arrival) {
  auto decrypting = store_->decryptAsPlaceholder(wire);
  std::optional<std::string> plain = co_await decrypting;
  if (!plain) {
    fails_->note("decrypt");
    co_return std::nullopt;
  }
  if (arrival) {
    auto spending = guards_->spendOpenedInvite(*arrival);
    co_await spending;
  }
  UnwrappedMessage env = messaging::unwrapMessage(*plain);
  // The envelope must name the sender and its Ed25519 key before anything reads
  // them: the opener seed below trusts a face signature only over that key.
  if (!env.senderWremId || env.senderWremId->empty() || !env.senderEdPub || env.senderEdPub->empty()) {
    throw FirstRefused("shape");
  }
  const std::string claimed = *env.senderWremId;
  if (store_->idFromEdPub(*env.senderEdPub) != claimed) throw FirstRefused("id");
  if (guards_->devCardClaim(claimed, env.senderXPub)) throw FirstRefused("claim");

  auto reading = store_->placeholderIdentity();
  std::optional<Bytes> key = co_await reading;
  if (!key || key->empty()) {
    fails_->note("key");
    co_return std::nullopt;
  }
  if (env.senderXPub && !env.senderXPub->empty()) {
    std::optional<Bytes> formed = identityOfXPub(*env.senderXPub);
    if (!formed || *formed != *key) {
      fails_->note("key");
      co_return std::nullopt;
    }
  }
  const std::string fullHex = rt::toHex(*key);
  const std::string keyHex = fullHex.substr(2);
  {
    auto here = guards_->keyBlockedHere(keyHex);
    const bool blockedHere = co_await here;
    if (blockedHere) {
      auto everyday = guards_->keyBlockedEveryday(keyHex);
      const bool blockedEveryday = co_await everyday;
      throw FirstRefused(blockedEveryday ? "blocked" : "decrypt");
    }
  }

  std::string id = claimed;
  auto binding = store_->boundIdentity(claimed);
  std::optional<Bytes> bound = co_await binding;
  const bool differs = bound && *bound != *key;
  bool keep = false;
  if (differs && firstPowHolds(env)) {
    auto asking = guards_->nameFree(claimed);
    const bool free = co_await asking;
    if (free) {
      auto releasing = guards_->releaseName(claimed);
      co_await releasing;
      keep = true;
    }
  }
  if (!keep) {
    bool tombed = false;
    if (!bound) {
      auto asking = guards_->tombedArriving(claimed);
      tombed = co_await asking;
    }
    if (differs || tombed) {
      id = unboundIdOf(*key);
      auto again = store_->boundIdentity(id);
      std::optional<Bytes> other = co_await again;
      if (other && *other != *key) {
        fails_->note("bound");
        co_return std::nullopt;
      }
    }
  }

  std::optional<SeededPair> seeded;
  if (arrival) {
    std::optional<Bytes> seed = guards_->inviteOpenerSeed(env, *key, arrival->inviteId);
    if (!seed) throw FirstRefused("seed");
    seeded = SeededPair{arrival->ident, fullHex, *seed};
  }
  auto keeping = store_->keepOpenedSession(id, seeded);
  co_await keeping;
  if (seeded) {
    // The session is kept: the core's answer is only logged, and its failure
    // never loses the opened message (its pre-keys are used up).
    std::string answer;
    try {
      auto handing = store_->pairSeed(seeded->ident, keyHex, rt::toHex(seeded->seed));
      answer = co_await handing;
    } catch (...) {
      answer = "error: " + db::errorType(std::current_exception());
    }
    if (answer != "ok") db::note("back-pair: seed not taken (" + answer + ")");
  }
  co_return OpenedFirst{std::move(env), id, std::move(*plain)};
}

}  // namespace velmo::contacts
