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
  std::string pairSeed(int, const std::string&, const std::string&) override { throw refused("pairSeed"); }
};

class NotYetFirstGuards final : public FirstGuards, public rt::NotYet {
 public:
  NotYetFirstGuards() : rt::NotYet("FirstGuards") {}
  Task<void> spendOpenedInvite(InviteArrival) override { throw refused("spendOpenedInvite"); }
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
  std::string subscribeFirstContact(int, std::int64_t) override {
    asked("subscribeFirstContact");
    return "error: not yet";
  }
  Task<int> firstContactRelays() override { throw refused("firstContactRelays"); }
};

}  // namespace velmo::contacts
