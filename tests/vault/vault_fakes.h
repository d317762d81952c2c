#pragma once
// Fakes of the vault's neighbours, installed through the vault's ports.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vault/ports.h"

namespace velmo::vault::test {

// Lists nothing; counts the contact refreshes.
class CountingLists final : public ChatLists {
 public:
  int refreshes = 0;
  Task<ContactsLoad> contactsOf(SessionPtr) override { return rt::ready(ContactsLoad{}); }
  Task<Carried> groupsOf(SessionPtr) override { return rt::ready(Carried()); }
  Task<void> refreshContacts() override {
    ++refreshes;
    return rt::ready();
  }
  Task<void> refreshGroups() override { return rt::ready(); }
  Task<void> dropGroupLeftovers(DbPtr) override { return rt::ready(); }
};

class FixedOwnSide final : public OwnSide {
 public:
  std::string id;
  bool linked = false;
  std::string ownId() override { return id; }
  bool everydayMovedAway() override { return false; }
  bool linkedRole() override { return linked; }
};

// Files every arrival into a list ("peer:envelope") and notes every receipt
// ("peer/uid"); an envelope names the sender listed for it, or none.
class ListArrivals final : public Arrivals {
 public:
  std::vector<std::string> filed, receipts;
  std::function<void()> onFile;
  std::set<std::string> wordsOnly;
  std::map<std::string, std::pair<std::string, std::string>> senders;
  // Where set, the filing goes there instead (a NotYet one, say).
  std::shared_ptr<Arrivals> filing;

  Task<void> applyIncoming(std::string peer, Unsealed record, DbPtr into) override {
    if (filing) return filing->applyIncoming(std::move(peer), std::move(record), std::move(into));
    filed.push_back(peer + ":" + record.wire);
    if (onFile) onFile();
    return rt::ready();
  }
  Task<Shelved> holdArrival(DbPtr, std::string, std::string) override { return rt::ready(Shelved::kept); }
  Task<void> sendDeliveryReceipt(std::string peer, std::string uid) override {
    receipts.push_back(peer + "/" + uid);
    return rt::ready();
  }
  std::optional<std::pair<std::string, std::string>> senderAddress(const std::string& envelope) override {
    auto it = senders.find(envelope);
    if (it == senders.end()) return std::nullopt;
    return it->second;
  }
  bool deviceWordsOnly(const std::string& envelope) override { return wordsOnly.count(envelope) != 0; }
  // Where set, queued frames fail with it.
  std::optional<std::string> framesFail;
  std::vector<std::string> frames;  // "<kind> <uid> to <peer>"
  Task<void> queueFrame(DbPtr, std::string uid, std::string kind, std::string peer, std::string) override {
    if (framesFail) return rt::failedWith<void>(std::runtime_error(*framesFail));
    frames.push_back(kind + " " + uid + " to " + peer);
    return rt::ready();
  }
  Task<void> resendTo(DbPtr, std::string, std::optional<std::int64_t>) override { return rt::ready(); }
  Task<void> resendGroupTextsTo(DbPtr, std::string, std::int64_t) override { return rt::ready(); }
};

// Blocks the keys listed; a database's block rows are carried over as asked.
class ListBlocks final : public BlockRows {
 public:
  std::set<std::string> blockedKeys;
  int carried = 0;
  Task<std::pair<std::vector<std::string>, std::vector<std::string>>> blocksOf(DbPtr) override {
    return rt::ready(std::pair<std::vector<std::string>, std::vector<std::string>>());
  }
  Task<void> takeBlocks(DbPtr, std::vector<std::string>, std::vector<std::string>) override {
    ++carried;
    return rt::ready();
  }
  Task<bool> blockedThen(DbPtr, std::string, std::int64_t) override { return rt::ready(false); }
  Task<void> noteBlockedDrop(DbPtr, std::string, std::string) override { return rt::ready(); }
  bool keyBlockedHere(const std::string& xkey) override { return blockedKeys.count(xkey) != 0; }
};

class ListNotices final : public Notices {
 public:
  std::vector<std::string> cleared;
  Task<void> clearNotificationsFor(std::string) override { return rt::ready(); }
  Task<void> clearAllNotifications(std::string reason) override {
    cleared.push_back(reason);
    return rt::ready();
  }
};

// Fixed vault keys; with an onion set, a decoy identity of that onion.
class FakeDecoyEngine final : public DecoyEngine {
 public:
  std::optional<std::string> onion;
  std::optional<Texts> quietIdentity() override {
    if (!onion) return std::nullopt;
    return Texts{{"id", "quiet-id"}, {"ed_priv", std::string(64, '1')}, {"x_priv", std::string(64, '2')},
                 {"onion_key", "6b"}};
  }
  std::optional<Texts> quietDescribe(const rt::SecureString&, const rt::SecureString&,
                                     const rt::SecureString&) override {
    if (!onion) return std::nullopt;
    return Texts{{"id", "quiet-id"}, {"ed_pub", std::string(64, '3')}, {"x_pub", std::string(64, '4')},
                 {"onion", *onion}};
  }
  std::string quietFirstContactPk(const rt::SecureString&) override { return onion ? "fc" : "error"; }
  std::string decoyLaneNew() override { return "lane"; }
  std::pair<std::string, rt::SecureString> vaultKeys() override {
    return std::make_pair(std::string(64, 'a'), rt::SecureString(std::string(64, 'b')));
  }
};

}  // namespace velmo::vault::test
