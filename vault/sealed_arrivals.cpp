// Arrivals for chats hidden in a shut vault: sealed into the everyday side's
// inbox with the vault's public key, and filed into the vault, oldest first,
// once it is open.
#include "runtime/clock.h"
#include "runtime/not_yet.h"
#include "vault/notes.h"
#include "vault/vault_app.h"
#include "vault/wipe.h"

namespace velmo::vault {
namespace {

constexpr std::int64_t kDeviceLineKeptMs = 1'296'000'000;  // 15 days

// Whether a failure says that the neighbour to take a record is not built yet:
// such a record stays in the inbox for a later drain.
bool notBuiltYet(const std::exception_ptr& e) {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const rt::NotYetError&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

Task<void> VaultApp::sealArrival(std::string peer, ArrivalFacts m, std::string envelope, bool fromBackPair,
                                 bool fromDevice, std::optional<std::pair<std::int64_t, std::int64_t>> reached,
                                 std::optional<std::int64_t> wrappedAt) {
  lastArrivalMs = rt::appClock().nowMs();
  auto sealing = sealArrivalIn(router_, ports_, std::move(peer), std::move(m), std::move(envelope), fromBackPair,
                               fromDevice, reached, wrappedAt);
  co_await sealing;
}

Task<void> sealArrivalIn(VaultRouter& router, const VaultPorts& ports, std::string peer, ArrivalFacts m,
                         std::string envelope, bool fromBackPair, bool fromDevice,
                         std::optional<std::pair<std::int64_t, std::int64_t>> reached,
                         std::optional<std::int64_t> wrappedAt) {
  const std::int64_t at = rt::appClock().nowMs();
  if (router.blocks(peer)) {
    const bool plain = !m.deliveredUid && !m.groupControlType && !m.intro && !m.need && !m.pin && !m.vote &&
                       !m.pollClose && !m.reaction && !m.edit && !m.unsend;
    const std::optional<std::string> id = m.msgUid ? m.msgUid : m.mediaId;
    if (!plain || !id) co_return;
    const bool whole = co_await router.sealedHas(*id, std::nullopt);
    const bool marker = co_await router.sealedHas(*id, std::int64_t{-1});
    const std::int64_t parts = co_await router.sealedParts(*id);
    if (whole || marker || parts > 0) co_return;
    Unsealed bd;
    bd.from = peer;
    bd.at = at;
    bd.blockedDrop = *id;
    co_await router.seal(std::move(bd), *id, std::nullopt);
    co_return;
  }
  const bool chunked = m.mediaId && m.chunkTotal && *m.chunkTotal > 1;
  std::optional<std::int64_t> part;
  if (chunked) part = m.chunkIndex.value_or(0);
  const bool previewOnly = m.preview && m.text.empty() && !m.hasImage && !m.hasFile && !m.hasDrop;
  const std::string own = ports.own->ownId();
  const bool receiptDue = !m.groupId && m.msgUid && peer != own && !m.deliveredUid && !m.reaction && !m.edit &&
                          !previewOnly && !ports.arrivals->deviceWordsOnly(envelope);
  const std::optional<std::string> id = m.msgUid ? m.msgUid : m.mediaId;
  bool sealedBefore = false;
  if (id) sealedBefore = co_await router.sealedHas(*id, part);
  if (!id || !sealedBefore) {
    Unsealed record;
    record.from = peer;
    record.wire = envelope;
    record.backPair = fromBackPair;
    record.at = at;
    record.wrappedAt = wrappedAt;
    record.reached = reached;
    record.fromDevice = fromDevice;
    const bool keep = m.groupControlType == std::optional<std::string>("end");
    const bool stored = co_await router.seal(std::move(record), id, part, keep);
    if (!stored) co_return;
    if (m.hasDrop) {
      auto asking = ports.media->getsNow(m.fileName);
      if (co_await asking) ports.media->holdDrop(m);
    }
    if (!receiptDue) co_return;
  } else if (!receiptDue || part.value_or(0) != 0) {
    co_return;
  }
  bool whole = !chunked;
  if (chunked) {
    const std::int64_t have = co_await router.sealedParts(*id);
    whole = have >= *m.chunkTotal;
  }
  if (whole) co_await ports.arrivals->sendDeliveryReceipt(peer, *m.msgUid);
}

Task<void> VaultApp::unseal() {
  DbPtr v = openVaultDb();
  if (!v) {
    sealKey_.reset();
    sealKeyDb_.reset();
    drainedLast_.reset();
    co_return;
  }
  if (!router_.sealedWaiting() || draining_ || moveRunning()) co_return;
  try {
    if (sealKeyDb_ != v) {
      // A named store: GCC 12 destroys a temporary of the awaited expression
      // twice, which released one reference too many of the vault's database.
      SqlRouterStore inside([v] { return v->open(); });
      auto key = co_await VaultRouter::sealKeyIn(std::move(inside));
      sealKey_ = std::move(key);
      sealKeyDb_ = v;
    }
    if (sealKey_) {
      rt::SecureString key = *sealKey_;
      co_await drainSealed(v, std::move(key));
    }
  } catch (...) {
    note("sealed arrivals: not drained (" + errType() + ")");
  }
}

bool VaultApp::sameVaultSession(const DbPtr& vault) const {
  auto s = session();
  return s && s->primary() == live && s->vault() == vault && !moveRunning();
}

Task<bool> VaultApp::sealedBlocked(const std::string& envelope) {
  auto sender = ports_.arrivals->senderAddress(envelope);
  if (!sender) co_return false;
  co_return ports_.blocks->keyBlockedHere(sender->second);
}

Task<void> VaultApp::drainSealed(DbPtr vault, rt::SecureString key) {
  if (draining_) co_return;
  draining_ = true;
  if (drainedLast_ != vault) {
    drainedLast_ = vault;
    cursor_ = 0;
  }
  std::exception_ptr unexpected;
  try {
    while (!wipeUnderWay()) {
      if (!sameVaultSession(vault)) break;
      auto batch = co_await router_.openOldest(key, cursor_);
      if (batch.empty()) break;
      bool stop = false;
      for (auto& [rowId, record] : batch) {
        if (!sameVaultSession(vault)) {
          stop = true;
          break;
        }
        cursor_ = std::max(cursor_, rowId);
        bool keep = false;
        std::exception_ptr err;
        try {
          if (!record) {
            keep = false;
          } else if (record->receipt) {
            co_await ports_.arrivals->queueFrame(vault, *record->receipt, "receipt", record->from, "");
          } else if (record->blockedDrop) {
            const bool then = co_await ports_.blocks->blockedThen(vault, record->from, record->at);
            if (then) co_await ports_.blocks->noteBlockedDrop(vault, record->from, *record->blockedDrop);
          } else if (record->deviceTag) {
            std::exception_ptr lineErr;
            bool applied = false;
            try {
              applied = co_await ports_.devices->unsealDeviceLine(vault, *record);
            } catch (...) {
              lineErr = std::current_exception();
            }
            if (notBuiltYet(lineErr)) {
              keep = true;
            } else if (lineErr) {
              keep = rt::appClock().nowMs() - record->at < kDeviceLineKeptMs;
            } else {
              keep = !applied;
            }
          } else if (record->keyChanged) {
            pendingKeyChanges.erase(record->from);
            co_await vault->setKeyChanged(record->from, true);
            notifyListeners();
          } else if (record->resend) {
            co_await ports_.arrivals->resendTo(vault, record->from, record->resendRef);
            if (record->resendRef) {
              co_await ports_.arrivals->resendGroupTextsTo(vault, record->from, *record->resendRef);
            }
          } else {
            const bool blocked = co_await sealedBlocked(record->wire);
            if (!blocked) {
              if (record->backPair) {
                std::string onion, xkey;
                if (auto a = ports_.arrivals->senderAddress(record->wire)) {
                  onion = a->first;
                  xkey = a->second;
                }
                co_await vault->upsertContact(record->from, onion, xkey, 0);
              }
              std::exception_ptr filing;
              try {
                co_await ports_.arrivals->applyIncoming(record->from, *record, vault);
              } catch (...) {
                filing = std::current_exception();
              }
              if (filing) {
                // What the filing said decides; the steps it asks for run outside the handler.
                DbPtr heldIn;
                bool noProof = false;
                try {
                  std::rethrow_exception(filing);
                } catch (const HeldIn& held) {
                  heldIn = held.db;
                } catch (const NoProof&) {
                  noProof = true;
                } catch (...) {
                  // Any other failure is neither a hold nor a missing proof.
                }
                if (heldIn) {
                  std::exception_ptr shelfErr;
                  Shelved verdict = Shelved::dropped;
                  try {
                    verdict = co_await ports_.arrivals->holdArrival(heldIn, record->from, record->wire);
                  } catch (...) {
                    shelfErr = std::current_exception();
                  }
                  keep = shelfErr || verdict == Shelved::full;
                } else if (noProof) {
                  co_await ports_.signal->dropSignalSession(vault, record->from);
                } else if (!sameVaultSession(vault)) {
                  std::rethrow_exception(filing);
                } else {
                  // Not filed: the record stays sealed for the next opening
                  // of the vault (the cursor has passed it for this one).
                  keep = true;
                }
              }
            }
          }
        } catch (...) {
          err = std::current_exception();
        }
        if (err) {
          if (!sameVaultSession(vault)) {
            stop = true;
            break;
          }
          // A record whose step failed (a receipt not queued, a resend not
          // run, a filing that failed) is kept rather than lost.
          keep = true;
        }
        if (!keep) co_await router_.store().inboxDelete(rowId);
      }
      if (stop) break;
      co_await ports_.lists->refreshContacts();
      co_await ports_.lists->refreshGroups();
      co_await rt::sleepMs(60);
    }
  } catch (...) {
    unexpected = std::current_exception();
  }
  draining_ = false;
  if (unexpected) std::rethrow_exception(unexpected);
}

}  // namespace velmo::vault
