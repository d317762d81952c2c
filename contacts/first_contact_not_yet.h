#pragma once
// The stand-ins of first contact's neighbours until they are wired: each says
// once that it was asked; those that decide safety (opening, blocks, names,
// invites, filing) refuse, the rest answer the closed value.
#include "contacts/first_contact.h"
#include "runtime/not_yet.h"

namespace velmo::contacts {

class NotYetFirstSignalStore final : public FirstSignalStore, public rt::NotYet {
 public:
  NotYetFirstSignalStore() : rt::NotYet("FirstSignalStore") {}
  Task<bool> onInviteKeys(std::string) override { throw refused("onInviteKeys"); }
  Task<void> clearPlaceholder(bool) override { throw refused("clearPlaceholder"); }
  Task<std::optional<std::string>> decryptAsPlaceholder(std::string) override { throw refused("decryptAsPlaceholder"); }
  Task<std::optional<Bytes>> placeholderIdentity() override { throw refused("placeholderIdentity"); }
  Task<void> keepOpenedSession(std::string, std::optional<SeededPair>) override { throw refused("keepOpenedSession"); }
  Task<std::optional<Bytes>> boundIdentity(std::string) override { throw refused("boundIdentity"); }
  std::string idFromEdPub(const std::string&) override { throw refused("idFromEdPub"); }
  Task<std::string> pairSeed(int, std::string, std::string) override { throw refused("pairSeed"); }
};

class NotYetFirstGuards final : public FirstGuards, public rt::NotYet {
 public:
  NotYetFirstGuards() : rt::NotYet("FirstGuards") {}
  Task<void> spendOpenedInvite(AtInvite) override { throw refused("spendOpenedInvite"); }
  std::optional<Bytes> inviteOpenerSeed(const UnwrappedMessage&, const Bytes&, const std::string&) override {
    asked("inviteOpenerSeed");
    return std::nullopt;
  }
  bool devCardClaim(const std::string&, const std::optional<std::string>&) override {
    asked("devCardClaim");
    return true;
  }
  Task<bool> keyBlockedHere(std::string) override { throw refused("keyBlockedHere"); }
  Task<bool> keyBlockedEveryday(std::string) override { throw refused("keyBlockedEveryday"); }
  Task<bool> nameFree(std::string) override {
    asked("nameFree");
    return rt::ready(false);
  }
  Task<void> releaseName(std::string) override { throw refused("releaseName"); }
  Task<bool> tombedArriving(std::string) override { throw refused("tombedArriving"); }
};

class NotYetFirstContactCore final : public FirstContactCore, public rt::NotYet {
 public:
  NotYetFirstContactCore() : rt::NotYet("FirstContactCore") {}
  Task<std::string> subscribeFirstContact(int, std::int64_t) override {
    asked("subscribeFirstContact");
    return rt::ready(std::string("error: not yet"));
  }
  Task<int> firstContactRelays() override { throw refused("firstContactRelays"); }
};

// Filing decides what becomes a request: every call refuses.
class NotYetBackPairNeeds final : public BackPairNeeds, public rt::NotYet {
 public:
  NotYetBackPairNeeds() : rt::NotYet("BackPairNeeds") {}
  Task<void> settled(std::string) override { throw refused("settled"); }
  Task<bool> hiddenKeyDiffers(std::string, UnwrappedMessage) override { throw refused("hiddenKeyDiffers"); }
  Task<std::optional<std::string>> refile(std::string) override { throw refused("refile"); }
  RouteTo routeOf(const std::string&) override {
    asked("routeOf");
    return RouteTo::dropped;
  }
  DbPtr dbOf(RouteTo) override {
    asked("dbOf");
    return nullptr;
  }
  Task<bool> hasMessage(DbPtr, std::string, std::string) override { throw refused("hasMessage"); }
  Task<bool> goneFrom(DbPtr, std::string, std::string) override { throw refused("goneFrom"); }
  Task<bool> isAccepted(DbPtr, std::string) override { throw refused("isAccepted"); }
  Task<void> receiptAgain(std::string, std::string) override { throw refused("receiptAgain"); }
  Task<bool> notThem(DbPtr, std::string) override { throw refused("notThem"); }
  Task<bool> keyBlockedHere(std::string) override { throw refused("keyBlockedHere"); }
  Task<bool> hasContact(DbPtr, std::string) override { throw refused("hasContact"); }
  Task<void> upsertRequest(DbPtr, std::string, std::string, std::string) override { throw refused("upsertRequest"); }
  Task<bool> saidHeldHere(std::string, DbPtr) override { throw refused("saidHeldHere"); }
  Task<void> noteOtherKey(DbPtr, std::string, std::string) override { throw refused("noteOtherKey"); }
  std::optional<std::string> ownerOfKey(const std::string&) override {
    asked("ownerOfKey");
    return std::nullopt;
  }
  void mapKey(const std::string&, const std::string&) override { throw refused("mapKey"); }
  void unmapKey(const std::string&) override { throw refused("unmapKey"); }
  void listen(const std::string&, const std::string&, bool) override { throw refused("listen"); }
  void unlisten(const std::string&) override { throw refused("unlisten"); }
  Task<RouteTo> applyIncoming(messaging::Incoming) override { throw refused("applyIncoming"); }
  Task<void> hold(DbPtr, std::string, std::string, UnwrappedMessage) override { throw refused("hold"); }
  Task<void> dropSession(std::string) override { throw refused("dropSession"); }
  Task<void> forgetRequest(DbPtr, std::string) override { throw refused("forgetRequest"); }
  Task<void> refreshContacts() override { throw refused("refreshContacts"); }
  void forgetPeerFc(const std::string&) override { asked("forgetPeerFc"); }
  bool devCardClaim(const std::string&, const std::optional<std::string>&) override {
    asked("devCardClaim");
    return true;
  }
};

// No database to keep in: nothing is kept (the relay event comes again), no pass runs.
class NotYetShelfNeeds final : public ShelfNeeds, public rt::NotYet {
 public:
  NotYetShelfNeeds() : rt::NotYet("ShelfNeeds") {}
  DbPtr everyday() override {
    asked("everyday");
    return nullptr;
  }
  DbPtr openVault() override {
    asked("openVault");
    return nullptr;
  }
  bool quiet() override {
    asked("quiet");
    return true;
  }
  bool wiping() override {
    asked("wiping");
    return true;
  }
  bool routesEveryday(const std::string&) override {
    asked("routesEveryday");
    return false;
  }
  Task<void> receiveAgain(std::string, std::optional<Reached>) override { throw refused("receiveAgain"); }
  bool shelfFull(std::exception_ptr) override {
    asked("shelfFull");
    return false;
  }
};

class NotYetFirstKeyNeeds final : public FirstKeyNeeds, public rt::NotYet {
 public:
  NotYetFirstKeyNeeds() : rt::NotYet("FirstKeyNeeds") {}
  bool quiet() override {
    asked("quiet");
    return false;
  }
  bool linkedDevice() override {
    asked("linkedDevice");
    return false;
  }
  std::optional<std::string> devCardFc(const std::string&) override {
    asked("devCardFc");
    return std::nullopt;
  }
  // The developers' card is never taken for a peer's: every id and key counts as a claim.
  bool devCardClaim(const std::string&, const std::optional<std::string>&) override {
    asked("devCardClaim");
    return true;
  }
  Task<bool> backPairedOrVouched(std::string) override {
    asked("backPairedOrVouched");
    return rt::ready(false);
  }
  bool routerKeeps(const std::string&) override {
    asked("routerKeeps");
    return false;
  }
  Task<bool> backPaired(std::string) override {
    asked("backPaired");
    return rt::ready(false);
  }
  void notify() override { asked("notify"); }
};

// Nothing is sent: the debts stay owed until the neighbours are wired.
class NotYetAckNeeds final : public AckNeeds, public rt::NotYet {
 public:
  NotYetAckNeeds() : rt::NotYet("AckNeeds") {}
  bool mayNotSend() override {
    asked("mayNotSend");
    return true;
  }
  DbPtr everyday() override {
    asked("everyday");
    return nullptr;
  }
  DbPtr openVault() override {
    asked("openVault");
    return nullptr;
  }
  DbPtr holderOf(const std::string&) override {
    asked("holderOf");
    return nullptr;
  }
  bool quiet() override {
    asked("quiet");
    return true;
  }
  Task<bool> ackWire(std::string) override { throw refused("ackWire"); }
  void chatChanged(const std::string&) override { asked("chatChanged"); }
  std::string chatKeyOf(const DbPtr&, const std::string& peer) override {
    asked("chatKeyOf");
    return "|" + peer;
  }
};

}  // namespace velmo::contacts
