// Arrivals for chats hidden in a shut vault: sealed into the everyday side's
// inbox with the vault's public key, and filed into the vault, oldest first,
// once it is open.
#include "runtime/clock.h"
#include "vault/notes.h"
#include "vault/vault_app.h"
#include "vault/wipe.h"

namespace velmo::vault {
namespace {

constexpr std::int64_t kDeviceLineKeptMs = 1'296'000'000;  // 15 days

Task<void> awaitIfSet(const std::function<Task<void>()>& f) {
  if (f) co_await f();
}

}  // namespace

Task<void> VaultApp::sealArrival(std::string peer, ArrivalFacts m, std::string envelope, bool fromBackPair,
                                 bool fromDevice, std::optional<std::pair<std::int64_t, std::int64_t>> reached,
                                 std::optional<std::int64_t> wrappedAt) {
  const std::int64_t at = rt::appClock().nowMs();
  lastArrivalMs = at;
  if (router_.blocks(peer)) {
    const bool plain = !m.deliveredUid && !m.groupControlType && !m.intro && !m.need && !m.pin && !m.vote &&
                       !m.pollClose && !m.reaction && !m.edit && !m.unsend;
    const std::optional<std::string> id = m.msgUid ? m.msgUid : m.mediaId;
    if (!plain || !id) co_return;
    const bool whole = co_await router_.sealedHas(*id, std::nullopt);
    const bool marker = co_await router_.sealedHas(*id, std::int64_t{-1});
    const std::int64_t parts = co_await router_.sealedParts(*id);
    if (whole || marker || parts > 0) co_return;
    Unsealed bd;
    bd.from = peer;
    bd.at = at;
    bd.blockedDrop = *id;
    co_await router_.seal(std::move(bd), *id, std::nullopt);
    co_return;
  }
  const bool chunked = m.mediaId && m.chunkTotal && *m.chunkTotal > 1;
  std::optional<std::int64_t> part;
  if (chunked) part = m.chunkIndex.value_or(0);
  const bool previewOnly = m.preview && m.text.empty() && !m.hasImage && !m.hasFile && !m.hasDrop;
  const std::string own = hooks.ownId ? hooks.ownId() : std::string();
  const bool receiptDue = !m.groupId && m.msgUid && peer != own && !m.deliveredUid && !m.reaction && !m.edit &&
                          !previewOnly && !(hooks.deviceWordsOnly && hooks.deviceWordsOnly(envelope));
  const std::optional<std::string> id = m.msgUid ? m.msgUid : m.mediaId;
  bool sealedBefore = false;
  if (id) sealedBefore = co_await router_.sealedHas(*id, part);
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
    const bool stored = co_await router_.seal(std::move(record), id, part, keep);
    if (!stored) co_return;
    if (m.hasDrop && hooks.getsNow && m.fileName && hooks.getsNow(*m.fileName) && hooks.holdDrop) hooks.holdDrop(m);
    if (!receiptDue) co_return;
  } else if (!receiptDue || part.value_or(0) != 0) {
    co_return;
  }
  bool whole = !chunked;
  if (chunked) {
    const std::int64_t have = co_await router_.sealedParts(*id);
    whole = have >= *m.chunkTotal;
  }
  if (whole && hooks.sendDeliveryReceipt) co_await hooks.sendDeliveryReceipt(peer, *m.msgUid);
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
  if (!hooks.senderAddress) co_return false;
  auto sender = hooks.senderAddress(envelope);
  if (!sender) co_return false;
  co_return hooks.keyBlockedHere && hooks.keyBlockedHere(sender->second);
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
            if (hooks.queueFrame) co_await hooks.queueFrame(vault, *record->receipt, "receipt", record->from, "");
          } else if (record->blockedDrop) {
            bool then = false;
            if (hooks.blockedThen) then = co_await hooks.blockedThen(vault, record->from, record->at);
            if (then && hooks.noteBlockedDrop) co_await hooks.noteBlockedDrop(vault, record->from, *record->blockedDrop);
          } else if (record->deviceTag) {
            std::exception_ptr lineErr;
            bool applied = false;
            try {
              if (hooks.unsealDeviceLine) applied = co_await hooks.unsealDeviceLine(vault, *record);
            } catch (...) {
              lineErr = std::current_exception();
            }
            if (lineErr) {
              keep = rt::appClock().nowMs() - record->at < kDeviceLineKeptMs;
            } else {
              keep = !applied;
            }
          } else if (record->keyChanged) {
            pendingKeyChanges.erase(record->from);
            co_await vault->setKeyChanged(record->from, true);
            notifyListeners();
          } else if (record->resend) {
            if (hooks.resendTo) co_await hooks.resendTo(vault, record->from, record->resendRef);
            if (record->resendRef && hooks.resendGroupTextsTo) {
              co_await hooks.resendGroupTextsTo(vault, record->from, *record->resendRef);
            }
          } else {
            const bool blocked = co_await sealedBlocked(record->wire);
            if (!blocked) {
              if (record->backPair) {
                std::string onion, xkey;
                if (hooks.senderAddress) {
                  if (auto a = hooks.senderAddress(record->wire)) {
                    onion = a->first;
                    xkey = a->second;
                  }
                }
                co_await vault->upsertContact(record->from, onion, xkey, 0);
              }
              std::exception_ptr filing;
              try {
                if (hooks.applyIncoming) co_await hooks.applyIncoming(record->from, *record, vault);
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
                    if (hooks.holdArrival) verdict = co_await hooks.holdArrival(heldIn, record->from, record->wire);
                  } catch (...) {
                    shelfErr = std::current_exception();
                  }
                  keep = shelfErr || verdict == Shelved::full;
                } else if (noProof) {
                  if (hooks.dropSignalSession) co_await hooks.dropSignalSession(vault, record->from);
                } else if (!sameVaultSession(vault)) {
                  std::rethrow_exception(filing);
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
          keep = false;
        }
        if (!keep) co_await router_.store().inboxDelete(rowId);
      }
      if (stop) break;
      co_await awaitIfSet(hooks.refreshContacts);
      co_await awaitIfSet(hooks.refreshGroups);
      co_await rt::sleepMs(60);
    }
  } catch (...) {
    unexpected = std::current_exception();
  }
  draining_ = false;
  if (unexpected) std::rethrow_exception(unexpected);
}

}  // namespace velmo::vault
