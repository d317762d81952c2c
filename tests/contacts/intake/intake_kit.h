#pragma once
// Fakes of the link intake's neighbours: the readers read a test form of v4
// links ("velmo://share?v=4&i=<name>", the invite kept under the name), and
// the host keeps contact rows in a map and logs every effect in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "contacts/link_intake.h"
#include "l10n/l10n.h"
#include "runtime/encoding.h"
#include "runtime/loop.h"
#include "signal_ffi/ls_error.h"

namespace velmo::contacts::intake_test {

template <class T>
auto run(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::seconds(10));
}

// The id most cases add.
inline const std::string kId = "amber-fox-lake";

inline Bytes keyOf(char c) {
  Bytes k(33, static_cast<std::uint8_t>(c));
  k[0] = 5;
  return k;
}
inline std::string xpubOf(char c) { return rt::toHex(ByteView(keyOf(c)).subspan(1)); }

// A v4 invite whose face key names the id (the fake engine maps it back).
inline signal::LsInvite inviteOf(char face, char identity, bool block = true) {
  signal::LsInvite i;
  i.inviteId = Bytes(16, 0x42);
  i.identityKey = keyOf(identity);
  i.firstContactKey = Bytes(32, 0xfc);
  i.onionKey = Bytes(32, static_cast<std::uint8_t>(face));
  i.edPublic = Bytes(32, static_cast<std::uint8_t>(face));
  if (block) i.block = signal::LsBlock{};
  return i;
}

class IntakeFakeNeeds : public IntakeNeeds {
 public:
  // Invites by name, faults by name; ids by the hex of the face key.
  std::map<std::string, signal::LsInvite> invites;
  std::map<std::string, InviteFault> faults;
  std::map<std::string, std::string> idsOfFace;
  std::set<std::string> timelessNames;
  // Bundles: "good..." reads, "classic..." is a classic card, anything else is damaged;
  // the key of a bundle is keyOf(its last character).
  std::map<std::string, std::string> handles;  // handle -> registry answer
  std::map<std::string, DevCard> devCards;     // by id
  std::optional<DevChatSeen> devRow;
  bool devRowFails = false;
  std::map<std::string, Bytes> bound;
  std::set<std::string> sessions, hiddenShut, keyShut, tombs, inbox;
  std::map<std::string, IntakeNameHold> holds;
  std::set<Bytes> hellosWaiting;
  bool startFails = false;
  // On release the bound key goes.
  std::vector<std::string>* log = nullptr;
  int reads = 0;

  void note(const std::string& s) {
    if (log) log->push_back(s);
  }

  std::optional<Bytes> inviteOfLink(const std::string& text) override {
    const std::string p = "velmo://share?v=4&i=";
    if (text.rfind(p, 0) != 0 || text.size() == p.size()) return std::nullopt;
    const std::string name = text.substr(p.size());
    return Bytes(name.begin(), name.end());
  }
  bool isV4Link(const std::string& text) override {
    return text.rfind("velmo://share?", 0) == 0 && text.find("v=4") != std::string::npos;
  }
  std::string velmoInviteOf(const std::string& text) override {
    std::string t = text;
    const std::string web = "https://web.test/i#";
    for (auto at = t.find(web); at != std::string::npos; at = t.find(web)) t.replace(at, web.size(), "velmo://share?");
    return t;
  }
  bool devInviteTimeless(const signal::LsInvite& invite) override {
    for (auto& [name, i] : invites)
      if (timelessNames.count(name) && i.identityKey == invite.identityKey) return true;
    return false;
  }
  signal::LsInvite readInviteFrame(ByteView frame,
                                   const std::function<bool(const signal::LsInvite&)>& timeless) override {
    ++reads;
    const std::string name(frame.begin(), frame.end());
    auto f = faults.find(name);
    auto i = invites.find(name);
    if (f != faults.end()) {
      if (i != invites.end() && timeless(i->second)) return i->second;
      throw InviteRefused(f->second);
    }
    if (i == invites.end()) throw InviteRefused(InviteFault::damaged);
    return i->second;
  }
  std::string idFromEdPub(const std::string& hex) override {
    auto it = idsOfFace.find(hex);
    return it == idsOfFace.end() ? "not-an-id" : it->second;
  }
  std::string onionOfKey(const std::string& hex) override { return hex.substr(0, 16) + ".onion"; }
  void cardBundle(const std::string& b) override {
    if (b.rfind("good", 0) == 0) return;
    if (b.rfind("classic", 0) == 0) throw signal::ClassicRefused("no post-quantum pre-key");
    throw std::runtime_error("bundle unreadable");
  }

  std::optional<std::string> handleFromInput(const std::string& text) override {
    if (text.size() > 1 && text[0] == '@') return text.substr(1);
    return std::nullopt;
  }
  rt::Task<std::string> resolveHandle(std::string handle, bool) override {
    auto it = handles.find(handle);
    return rt::ready(it == handles.end() ? std::string("error: nobody has claimed it") : it->second);
  }
  std::optional<std::string> firstVelmoLink(const std::string& text) override {
    std::size_t best = std::string::npos;
    for (const char* p : {"velmo://room?", "velmo://share?"}) best = std::min(best, text.find(p));
    if (best == std::string::npos) return std::nullopt;
    auto end = text.find_first_of(" \t\n", best);
    return text.substr(best, end == std::string::npos ? std::string::npos : end - best);
  }
  std::optional<std::string> roomIdOf(const std::string& link) override {
    const std::string p = "velmo://room?id=";
    if (link.rfind(p, 0) != 0) return std::nullopt;
    return link.substr(p.size());
  }
  std::string joinAnswer;
  rt::Task<std::string> joinRoom(std::string link) override {
    note("join " + link);
    return rt::ready(joinAnswer);
  }

  DevCard devCardOf(const std::string&, const std::string& id, const std::string&) override {
    auto it = devCards.find(id);
    return it == devCards.end() ? DevCard::none : it->second;
  }
  rt::Task<std::optional<DevChatSeen>> devChatLoad() override {
    if (devRowFails) return rt::failedWith<std::optional<DevChatSeen>>(std::runtime_error("row unreadable"));
    return rt::ready(devRow);
  }
  std::string firstDevChatId() override { return "dev:m1"; }

  std::optional<Bytes> xIdentity(const std::string& hex) override {
    if (hex.size() != 64) return std::nullopt;
    auto b = rt::fromHex(hex);
    if (!b) return std::nullopt;
    Bytes k{5};
    k.insert(k.end(), b->begin(), b->end());
    return k;
  }
  std::optional<Bytes> bundleIdentity(const std::string& card) override {
    if (card.empty()) return std::nullopt;
    return keyOf(card.back());
  }
  rt::Task<std::optional<Bytes>> boundIdentity(std::string id) override {
    auto it = bound.find(id);
    return rt::ready(it == bound.end() ? std::optional<Bytes>() : std::optional<Bytes>(it->second));
  }
  rt::Task<bool> hasSessionWith(std::string id) override { return rt::ready(sessions.count(id) > 0); }
  rt::Task<bool> hiddenWhileShut(std::string id) override { return rt::ready(hiddenShut.count(id) > 0); }
  rt::Task<bool> keyBlockedWhileShut(std::string id) override { return rt::ready(keyShut.count(id) > 0); }
  rt::Task<bool> tombed(std::string id) override { return rt::ready(tombs.count(id) > 0); }
  std::map<std::string, IntakeNameHold> holdsAfterAsk;  // the hold read the second time
  std::map<std::string, int> holdReads;
  rt::Task<IntakeNameHold> nameHold(std::string id, std::optional<db::Row>) override {
    const int n = holdReads[id]++;
    if (n > 0 && holdsAfterAsk.count(id)) return rt::ready(holdsAfterAsk[id]);
    auto it = holds.find(id);
    return rt::ready(it == holds.end() ? IntakeNameHold::kept : it->second);
  }
  rt::Task<void> untomb(std::string id) override {
    note("untomb " + id);
    tombs.erase(id);
    return rt::ready();
  }
  rt::Task<void> untombShut(std::string id) override {
    note("untombShut " + id);
    return rt::ready();
  }
  rt::Task<void> releaseName(std::string id) override {
    note("release " + id);
    bound.erase(id);
    return rt::ready();
  }
  rt::Task<bool> helloWaitsFrom(Bytes key) override { return rt::ready(hellosWaiting.count(key) > 0); }
  rt::Task<void> startFromInvite(std::string id, signal::LsInvite) override {
    note("start " + id);
    if (startFails) return rt::failedWith<void>(std::runtime_error("pair seed refused"));
    return rt::ready();
  }
  rt::Task<LinkAnswer> addByPairCode(PairAdd add) override {
    note("pair " + add.id + (add.tookName ? " took-name" : ""));
    return rt::ready(LinkAnswer{"paired", true});
  }
  rt::Task<LinkAnswer> addV3ByHello(HelloAdd add) override {
    note("hello " + add.id + " fc=" + add.fc.substr(0, 4) + (add.classic ? " classic" : "") +
         (add.answers ? " answers" : "") + (add.scanned ? " scanned" : ""));
    return rt::ready(LinkAnswer{"", true});
  }
  rt::Task<void> rememberPeerFc(std::string id, std::string fc) override {
    note("fc " + id + " " + fc.substr(0, 4));
    return rt::ready();
  }
  rt::Task<void> afterAccept(std::string id) override {
    note("afterAccept " + id);
    return rt::ready();
  }
  rt::Task<void> noteHowAdded(std::string id, bool accepted, bool scanned, bool tookName, bool tookTomb) override {
    note("how " + id + (accepted ? " accepted" : "") + (scanned ? " scanned" : "") + (tookName ? " took-name" : "") +
         (tookTomb ? " took-tomb" : ""));
    return rt::ready();
  }
  rt::Task<bool> inboxChatOf(std::string id) override { return rt::ready(inbox.count(id) > 0); }
};

class IntakeFakeHost : public IntakeHost {
 public:
  bool quietNow = false;
  bool ready = true;
  std::string own = "own-self-here";
  std::set<std::string> blockedKeys, blockedIds, asked;
  std::map<std::string, db::Row> rows;
  bool processFails = false;
  bool classicHolds = true;
  std::vector<bool> takeNameAnswers;  // answered in turn; none left: false
  std::vector<std::string> log;
  std::vector<std::string> traces;
  // When set, the row write waits for it (the serialisation tests).
  std::optional<rt::Completer<void>> writeGate;

  bool quiet() override { return quietNow; }
  std::string sessionId() override { return own; }
  bool servicesReady() override { return ready; }
  bool closeFails = false;
  rt::Task<void> afterClose() override {
    log.push_back("afterClose");
    if (closeFails) {
      closeFails = false;
      return rt::failedWith<void>(std::runtime_error("close work failed"));
    }
    return rt::ready();
  }
  void trace(const std::string& line) override { traces.push_back(line); }
  rt::Task<bool> keyBlocked(std::string xpub) override { return rt::ready(blockedKeys.count(xpub) > 0); }
  rt::Task<bool> isBlocked(std::string id) override { return rt::ready(blockedIds.count(id) > 0); }
  rt::Task<std::optional<db::Row>> contactRow(std::string id) override {
    auto it = rows.find(id);
    return rt::ready(it == rows.end() ? std::optional<db::Row>() : std::optional<db::Row>(it->second));
  }
  rt::Task<bool> isAccepted(std::string id) override {
    auto it = rows.find(id);
    return rt::ready(it != rows.end() && it->second["accepted"].intOr(0) == 1);
  }
  rt::Task<bool> askedBefore(std::string id) override { return rt::ready(asked.count(id) > 0); }
  rt::Task<void> upsertContact(std::string id, std::string onion, std::string xpub, bool askedFirst) override {
    log.push_back("upsert " + id + " onion=" + onion + " xpub=" + xpub.substr(0, 4) + (askedFirst ? " asked" : ""));
    if (writeGate) {
      auto gate = writeGate->task();
      co_await gate;
      log.push_back("written " + id);
    }
    auto& r = rows[id];
    r.set("wrem_id", id);
    if (!r.has("onion")) r.set("onion", onion);
    r.set("xpub", xpub);
  }
  rt::Task<void> setPeerBundle(std::string id, std::string bundle) override {
    log.push_back("bundle " + id + " " + bundle);
    return rt::ready();
  }
  rt::Task<void> processPeerBundle(std::string id, std::string) override {
    log.push_back("process " + id);
    if (processFails) return rt::failedWith<void>(std::runtime_error("bad signature"));
    return rt::ready();
  }
  bool classicCardHolds(const std::string&) override { return classicHolds; }
  rt::Task<void> subscribePeer(std::string id, bool fresh) override {
    log.push_back("subscribe " + id + (fresh ? " fresh" : ""));
    return rt::ready();
  }
  rt::Task<void> refreshContacts() override {
    log.push_back("refresh");
    return rt::ready();
  }
  rt::Task<bool> askTakeName(std::string words, bool chat, bool deleted, bool tombed) override {
    log.push_back("sheet " + words + (chat ? " chat" : "") + (deleted ? " deleted" : "") + (tombed ? " tombed" : ""));
    bool yes = false;
    if (!takeNameAnswers.empty()) {
      yes = takeNameAnswers.front();
      takeNameAnswers.erase(takeNameAnswers.begin());
    }
    return rt::ready(yes);
  }
  void openAddedChatLater(const std::string& id) override { log.push_back("open " + id); }
  void openDevChatLater(const std::string& id) override { log.push_back("open dev " + id); }
  void askInboxMove(const std::string& id) override { log.push_back("inbox move " + id); }
  void openRoomSoon(const std::string& id) override { log.push_back("open room " + id); }
};

// A small world: the fakes and the intake over them.
struct IntakeWorld {
  std::shared_ptr<IntakeFakeNeeds> needs = std::make_shared<IntakeFakeNeeds>();
  std::shared_ptr<IntakeFakeHost> host = std::make_shared<IntakeFakeHost>();
  LinkIntake intake{needs, host};
  IntakeWorld() { needs->log = &host->log; }

  LinkAnswer take(const std::string& text, IntakeOptions o = {}) { return run(intake.handleWremUriAdded(text, o)); }
  // A v4 invite kept under name, whose face derives the id.
  std::string v4(const std::string& name, const std::string& id, char face, char identity, bool block = true) {
    auto inv = inviteOf(face, identity, block);
    needs->invites[name] = inv;
    needs->idsOfFace[rt::toHex(*inv.edPublic)] = id;
    return "velmo://share?v=4&i=" + name;
  }
  bool wrote() const {
    for (auto& l : host->log)
      if (l.rfind("upsert", 0) == 0) return true;
    return false;
  }
};

inline db::Row contactRowOf(int accepted, int verified = 0, int archived = 0) {
  db::Row r;
  r.set("accepted", accepted);
  r.set("verified", verified);
  r.set("archived", archived);
  return r;
}

inline std::string v1Link(const std::string& id, char key) {
  return "velmo://share?id=" + id + "&onion=abc.onion&xpub=" + xpubOf(key);
}

}  // namespace velmo::contacts::intake_test
