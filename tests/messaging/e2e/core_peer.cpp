// The core peer: the application core without a window, for the end-to-end
// tests. It runs the desktop start over the data folder of XDG_DATA_HOME (its
// vault opened, or made, with the passphrase the test hands in, so that its
// data outlive a kill), the common entry and the real boot with the network on
// (Tor, relays and the registry from the test-only settings VELMO_TOR_NETWORK,
// VELMO_TEST_RELAYS and VELMO_RELAY_WEB), and the application state's own
// messaging pipeline. It is driven by JSON lines on its standard input and
// answers JSON lines on its standard output:
//   {"do":"open","passphrase":P}           -> {"ready":{"id","x","onion"}} once booted and reachable
//   {"do":"bundle"}                         -> {"bundle":B64,"id","x","onion"}
//   {"do":"contact","peer","bundle","onion","x","backPaired"} -> {"contact":"ok"}
//   {"do":"backPaired","peer","on"}         -> {"backPaired":true|false}
//   {"do":"noDropsWord"}                    -> {"noDropsWord":true}: the own words leave "fb" out from now on
//   {"do":"pause","at":"saved"}             -> {"pause":"saved"}: the next send stops once its row is saved
//   {"do":"send","peer","text"}             -> {"ev":"saved","uid"}, then {"sent":true|false,"uid"}
//   {"do":"row","uid"}                      -> {"row":{"sent":0|1,"delivered":0|1}} or {"row":null}
//   {"do":"rows","peer"}                    -> {"rows":[{"direction","uid","text","sent","delivered"}]}
//   {"do":"showContent","on"}               -> {"showContent":true|false}: notifications show names and texts
//   {"do":"status"}                         -> {"status":{booted, signal, onion, tor, core, bootError}}
//   {"do":"send",...,"burnSecs":S}          -> the text disappears S s after it went (here) and after it is read (there)
//   {"do":"openChat","peer"}                -> {"openChat":peer}: the chat is on screen (closeChat: no chat is)
//   {"do":"typingOn","on"}                  -> {"typingOn":true|false}: the typing switch stored and set
//   {"do":"watchTyping","peer"}             -> {"watchTyping":peer}, then {"ev":"typing","peer","on"} at each change
//   {"do":"type","peer"}                    -> {"ev":"typed","taken","paused"}: one keystroke in the chat's composer
//   {"do":"typingFacts","peer"}             -> {"typingFacts":{...}}: what the typing gate reads of the chat now
//   {"do":"draft","peer","text"}            -> {"draft":"kept"} once the chat's draft is written
//   {"do":"readDraft","peer"}               -> {"kept":{"read":bool,"text":T|null}}
//   {"do":"readBurn","peer","uid"}          -> {"lit":{uid:burnAt,...}}: the row seen on screen, its clock started
//   {"do":"chatFile","uid","name"}          -> {"chatFile":path}: a file of the chat's folder kept with the row
//   {"do":"fileThere","path"}               -> {"fileThere":true|false}
//   {"do":"heartbeat"}                      -> {"heartbeat":{"listen","drain","deliveryBeat","gaps"}}: as stored
//   {"do":"backPaired","peer"}              -> {"backPaired":true|false}: the contact row's flag as stored (no "on")
// The contacts layer's own road (invites, the link intake, requests, accepting):
//   {"do":"myInvite"}                       -> {"myInvite":{"main":L|null,"qr":L|null}}: the main invite's v4 link
//                                              and its bundle-less QR form (the upkeep runs first when none is kept)
//   {"do":"myInvite","oneTime":true}        -> {"myInvite":{"oneTime":L,"id"}}: a new one-time invite, listened on
//   {"do":"openLink","link","scanned"}      -> {"openLink":{"message","added"}}: the link intake's answer
//   {"do":"requests"}                       -> {"requests":[{"peer","onion","xpub","accepted","backPaired","blocked",
//                                              "texts","held"}]}: every contact row, its texts in, its shelf's rows
//   {"do":"accept","peer"}                  -> {"accept":"ok","how"}: the state's accept (the row, then afterAccept)
//   {"do":"firstFails"}                     -> {"firstFails":{"summary","count"}}: why first contacts failed
// Reaching people (pair codes, handles, links from outside), as the pairing and
// handle screens and the desktop's link hand-over will drive them:
//   {"do":"pairShare"}                      -> {"pairShare":{"run","code"}} or {"pairShare":{"error"}}: a pair run
//                                              shares its own one-time invite under a new code
//   {"do":"pairJoin","code"}                -> {"pairJoin":{"run"}} or {"pairJoin":{"error"}}: the typed code (read
//                                              as the code field reads it) joined with an own one-time invite
//   {"do":"pairStep","run"}                 -> {"pairStep":{"run","answer","peer"?}}: one step; on a match the run is
//                                              closed, the peer read and (sharer) the match held
//   {"do":"pairAdd","run"}                  -> {"pairAdd":{"message","added"}}: the user confirmed the match
//   {"do":"pairEnd","run"}                  -> {"pairEnd":run}: the run closed and its invite let go
//   {"do":"claimHandle","handle","invite"?,"record"?} -> {"claimHandle":{"answer","invite"}}: a claim as the handle
//                                              screen's claimer makes it (the claim's own invite unless one is
//                                              given); "record" false keeps the state's handle as it was
//   {"do":"v3Link"}                         -> {"v3Link":L}: the own id's version 3 link
//   {"do":"lock","on"}                      -> {"lock":on}: the app lock shut or opened (links wait behind it)
//   {"do":"screen","on"}                    -> {"screen":on}: a root screen to ask on; while on, each
//                                              confirmation sheet is {"ev":"confirm","title","line"}
//   {"do":"confirm","yes"}                  -> {"confirm":yes}: the answer to the confirmation sheet shown
//   {"do":"launchLink","link"}              -> {"launchLink":"handed"}: a link opened from outside
// Trust (doors, the scam shield):
//   {"do":"shield","peer"}                  -> {"shield":{"headline","lines","dismissed"}|null}: the stored flag
//   {"do":"doors"}                          -> {"doors":{peer:ident,...}}: the peers a door (not 0) serves
//   {"do":"introduce","first","second","note"} -> {"introduce":[toFirst,toSecond]}: each got the other's card
//   {"do":"vouches","peer"}                 -> {"vouches":{"by":[ids],"line":L}}: who vouched, the status words
//   {"do":"send",...,"noPow":true}          -> the text goes without a proof of work even to a peer not paired back
//   {"do":"breakSession","peer","bundle"}   -> {"breakSession":"ok"}: the session with the peer replaced by a fresh
//                                              one from the peer's card, which the peer never saw
//   {"do":"heals","peer"}                   -> {"heals":{"lines":N,"held":bool}}: the chat's heal lines and its hold
//   {"do":"verify","peer"}                  -> {"verify":true|false}: the peer's key as held marked verified
//   {"do":"release","peer"}                 -> {"release":"ok"}: the user's release of the peer's heal hold
//   {"do":"ctl","tag","text"}               -> {"ctl":"handled"}: a control frame given to the receive path again
// Large files (drops):
//   {"do":"sendFile","peer","name","bytes","picture"?} -> {"ev":"saved","uid"}, then {"sendFile":{"uid","path",
//                                              "sent"}}: a file of that many seeded bytes (a noise picture of about
//                                              that size with "picture"), its unsent row saved and sent as the chat
//                                              screen's first send of it goes (through the media sender)
//   {"do":"autoGet","kind","rule"}          -> {"autoGet":rule}: the download rule of photos, videos or files
//   {"do":"dropOf","uid"}                   -> {"dropOf":{"row","mediaPath","filePath","fetch"}}: the message row's
//                                              files (absolute, null when none) and its fetch row
//                                              ({"state","tries","size","path"} or null)
//   {"do":"download","uid"}                 -> {"download":uid}: the user's tap on a waiting file
//   {"do":"withdraw","peer","uid"}          -> {"withdraw":uid}: the chat screen's unsend of an own message
//   {"do":"fileSum","path"}                 -> {"fileSum":{"sha","bytes"}|null}: the SHA-256 and length of the
//                                              file's plain view (a sealed file read through its layer), null
//                                              when there is no such file
// Media (sent as the outbox sends an unsent media row; the chat page's own send comes with it):
//   {"do":"sendMedia","peer","source","fileName"?} -> {"ev":"saved","uid"}, then {"mediaSent":{"uid","sent",
//                                              "sha","bytes"}}: the plain file copied into the media folder (a
//                                              picture without "fileName"), sent in slices; sha: SHA-256 of the
//                                              stored file's plain view after the send (a picture is cleaned)
//   {"do":"sendVoice","peer","ms"}          -> the same, with "fileName" in mediaSent: a WAV take of ms
//                                              milliseconds, sent as "voice.ogg" when the peer plays Opus
//   {"do":"mediaSum","uid"}                 -> {"mediaSum":{"direction","fileName","sent","sha","bytes"}|null}
//   {"do":"heldSlices","uid"}               -> {"heldSlices":N}: the slices of an unfinished media held here
//   {"do":"lose","indexes"}                 -> {"lose":N}: the next slice of each index that opens here is
//                                              lost on the way (filed as nothing)
// Each line of the data layer's notes that begins "need " is reported as {"ev":"need","line"}.
// Each control frame of a known peer is reported as {"ev":"ctl","tag","text","heal":bool} before it is
// handled, and each peer whose frame did not open as {"ev":"healSoon","peer"}.
// The poll loops' arrivals go to the real receive path, which opens and
// files them; the peer reports each batch first as
// {"ev":"arrived","route":"relay"|"onion","frames":N}, and each typing signal
// the onion receive hands on as {"ev":"typingCame","peer"}. {"error":...} answers a
// command that failed. Notifications go to the desktop poster on the session
// bus (a stand-in server in the tests). It ends when its input ends.
#include <fcntl.h>
#include <sodium.h>
#include <glib-unix.h>
#include <zlib.h>
#include <glib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_contacts.h"
#include "app/app_state.h"
#include "app/contacts_wire_hello.h"
#include "app/contacts_wire_trust.h"
#include "contacts/heal.h"
#include "contacts/vouch_text.h"
#include "app/db/invite_rows.h"
#include "app/db/chat_files.h"
#include "app/db/container.h"
#include "app/db/session.h"
#include "app/db/common.h"
#include "app/db/wrem_db.h"
#include "app/drop_wiring.h"
#include "app/entry.h"
#include "app/lifecycle.h"
#include "app/notice_calls.h"
#include "app/real_ports.h"
#include "app/root.h"
#include "desktop/desk_start.h"
#include "desktop/keyring.h"
#include "desktop/notice_shade.h"
#include "desktop/notifications.h"
#include "desktop/trace.h"
#include "desktop/vault.h"
#include "engine/relay_traffic.h"
#include "engine/tor_status.h"
#include "contacts/invite_links.h"
#include "contacts/invites.h"
#include "contacts/link_intake.h"
#include "contacts/handle_claim.h"
#include "contacts/invite_links.h"
#include "engine/pair_code.h"
#include "engine/tor_web.h"
#include "runtime/encoding.h"
#include "ui/pair_code_input.h"
#include "media/drops.h"
#include "messaging/wire/caps.h"
#include "media/file_waits.h"
#include "messaging/chat/drafts.h"
#include "messaging/chat/frames_out.h"
#include "messaging/inbound.h"
#include "messaging/chat/typing.h"
#include "messaging/delivery/delivery.h"
#include "app/messaging_ports.h"
#include "messaging/messaging.h"
#include "messaging/outbox/outbox.h"
#include "messaging/notify/notifications.h"
#include "messaging/wire/envelope.h"
#include "messaging/wire/ids.h"
#include "messaging/wire/pow.h"
#include "peer_ports.h"
#include "media/file_names.h"
#include "runtime/clock.h"
#include "runtime/files.h"
#include "runtime/stores.h"
#include "runtime/loop.h"
#include "runtime/not_yet.h"
#include "signal/entry.h"
#include "signal/signal_session.h"
#include "ui/layout.h"
#include "voice/voice_wire.h"

namespace velmo::e2e {
namespace {

using nlohmann::json;
using rt::Task;

int g_out = -1;  // the answers' descriptor (standard output, kept apart from anything else that prints)

void say(const json& j) {
  std::string line = j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(g_out, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// No system keyring: the vault opens by its passphrase only.
class NoSeal final : public desktop::SystemSeal {
 public:
  Task<bool> works() override { co_return false; }
  Task<desktop::SealedSecret> keep(desktop::VaultId, rt::SecureBytes) override {
    throw desktop::SealError(desktop::SealFail::unreachable);
  }
  Task<rt::SecureBytes> fetch(desktop::VaultId, int) override { throw desktop::SealError(desktop::SealFail::unreachable); }
  Task<bool> forget(desktop::VaultId) override { co_return false; }
  Task<std::optional<desktop::SealedSecret>> rehearse(desktop::VaultId, bool) override { co_return std::nullopt; }
};

// The window-less platform: the embedded one without a window.
class HeadlessPlatform final : public app::EmbeddedPlatform {
 public:
  bool hasWindow() override { return false; }
  void runRoot(ui::El) override {}
};

struct Peer {
  app::Root root;
  bool signalReady = false;
  bool opening = false;
  bool readySaid = false;
  bool knownLoaded = false;
  bool pauseAtSaved = false;
  std::set<std::string> typingWatched;
  rt::SecureString passphrase;
  rt::Timer readyWatch;
};
Peer* g_peer = nullptr;

// The lock screen's part: the vault opens with the passphrase (made with it
// on the first run).
Task<void> openVault(desktop::DesktopVault* vault, desktop::SystemSeal* seal, std::function<void()> onOpened) {
  try {
    if (!vault->exists()) {
      auto creating = vault->create(g_peer->passphrase);
      co_await creating;
    } else {
      auto opening = vault->open(g_peer->passphrase, *seal);
      const bool opened = co_await opening;  // (an await in a condition mislays the frame)
      if (!opened) {
        say({{"error", "the vault did not open with the passphrase"}});
        co_return;
      }
    }
  } catch (...) {
    say({{"error", "vault: " + rt::errorText(std::current_exception())}});
    co_return;
  }
  onOpened();
}

void watchReady() {
  g_peer->readyWatch = rt::Timer::periodic(250, [] {
    app::AppState* s = app::currentAppState();
    if (!s || g_peer->readySaid) return;
    if (!s->booted || !g_peer->knownLoaded || !g_peer->signalReady || s->myOnion.empty()) return;
    if (s->torStatus != engine::TorStatus::reachable) return;
    g_peer->readySaid = true;
    g_peer->readyWatch.cancel();
    say({{"ready", {{"id", s->myWremId}, {"x", engine::_engine().myXPubkey()}, {"onion", s->myOnion}}}});
  });
}

// A contact made while running has its relay lane listened to at once (the
// start of listening covered those of an earlier run).
void knowContact(const std::string& peer, const std::string& x) {
  if (peer.empty() || x.empty()) return;
  engine::nostrSubscribeBg(0, x);
}

// The desktop start's continuation: the common entry, then the boot (a run
// without a window boots at once).
Task<void> appEntry() {
  if (!app::lifecycle().state()) app::lifecycle().set(app::LifeState::resumed);
  auto entry = app::main(g_peer->root.app, g_peer->root.messaging);
  co_await entry;
  watchReady();
  auto booting = app::appState().boot();
  co_await booting;
  if (app::appState().bootError) {
    say({{"error", "boot: " + *app::appState().bootError}});
    co_return;
  }
  g_peer->knownLoaded = true;
}

void startPeer() {
  desktop::DeskStartParts parts;
  parts.makeSeal = [] { return std::make_unique<NoSeal>(); };
  parts.lockApp = [](desktop::DesktopVault& v, std::function<void()> onOpened, desktop::SystemSeal& s) -> ui::El {
    rt::detach(openVault(&v, &s, std::move(onOpened)), "core peer: vault");
    return ui::sizedBox(1, 1);
  };
  parts.stopApp = [](desktop::DesktopStop reason, desktop::StopDetail detail, const std::string& path) -> ui::El {
    say({{"error", "stopped: " + desktop::desktopStopMessage(reason, detail, path)}});
    return ui::sizedBox(1, 1);
  };
  parts.noVaultApp = [](std::shared_ptr<desktop::NoVaultChoice>) -> ui::El {
    say({{"error", "stopped: the data folder holds files without its vault"}});
    return ui::sizedBox(1, 1);
  };
  parts.runApp = [](ui::El, const std::string&) {};
  parts.watchSignals = false;
  parts.mediaServices = false;
  parts.exit = [](int status) { std::_Exit(status); };
  rt::detach(desktop::startDesktop([] { return appEntry(); }, std::move(parts)), "core peer: start");
}

std::string need(const json& cmd, const char* key) {
  if (!cmd.contains(key) || !cmd[key].is_string()) throw std::invalid_argument(std::string("no \"") + key + "\"");
  return cmd[key].get<std::string>();
}

Task<void> setBackPaired(std::string peer, bool on) {
  // (Each call is made apart from its co_await: GCC mishandles temporaries there.)
  auto live = db::liveDb();
  auto opening = live->open();
  db::Db d = co_await opening;
  db::Args args{std::int64_t(on ? 1 : 0), peer};
  auto writing = d->execute("UPDATE contacts SET back_paired = ? WHERE wrem_id = ?", args);
  co_await writing;
}

// A contact as the contacts issues will make it: the peer's card taken in,
// an accepted row with its onion address and key, its relay lane listened to.
Task<void> makeContact(json cmd) {
  const std::string peer = need(cmd, "peer"), bundle = need(cmd, "bundle"), onion = need(cmd, "onion"),
                    x = need(cmd, "x");
  auto taking = signal::processPeerBundle(peer, bundle);
  co_await taking;
  auto live = db::liveDb();
  auto keeping = live->upsertContact(peer, onion, x, 1);
  co_await keeping;
  auto pairing = setBackPaired(peer, cmd.value("backPaired", false));
  co_await pairing;
  if (cmd.contains("name") && cmd["name"].is_string()) {
    const std::string name = cmd["name"].get<std::string>();
    auto naming = live->setNickname(peer, std::string_view(name));
    co_await naming;
  }
  knowContact(peer, x);
  say({{"contact", "ok"}});
}

// A text sent as the chat screen sends it: a new uid claimed, the unsent row
// saved, the first send, the row marked sent when it went, the claim let go.
Task<void> sendText(json cmd) {
  const std::string peer = need(cmd, "peer"), text = need(cmd, "text");
  std::optional<std::int64_t> burnSecs;
  if (cmd.contains("burnSecs")) burnSecs = cmd["burnSecs"].get<std::int64_t>();
  messaging::Outbox& outbox = app::appState().messaging().outbox();
  const std::string uid = messaging::newMsgUid();
  if (!outbox.claimSend(uid)) throw std::logic_error("uid already claimed");
  auto live = db::liveDb();
  auto reading = live->isBackPaired(peer);
  const bool backPaired = co_await reading;
  messaging::WrapArgs args;
  args.msgUid = uid;
  args.sender = outbox._mySender();
  args.burnSeconds = burnSecs;
  if (!backPaired && !cmd.value("noPow", false)) {
    auto grinding = messaging::Outbox::_outboxGrind(text);
    args.powNonce = co_await grinding;
    args.powBitsUsed = messaging::kPowBits;
  }
  const std::string envelope = messaging::wrapMessage(text, args);
  db::SaveMessage row;
  row.sent = 0;
  row.burnSecs = burnSecs;
  auto saving = live->saveMessage(peer, "out", text, uid, std::nullopt, row);
  co_await saving;
  say({{"ev", "saved"}, {"uid", uid}});
  if (g_peer->pauseAtSaved) co_return;  // the claim stays: the test ends the process here
  bool sent = false;
  std::exception_ptr failed;
  try {
    auto sending = outbox._sendOneEnvelope(peer, envelope);
    sent = co_await sending;
    if (sent) {
      auto marking = live->markSent(uid);
      co_await marking;
      // The own copy of a disappearing text burns from the moment it went.
      if (burnSecs) {
        auto lighting = live->lightBurn(uid);
        co_await lighting;
      }
    }
  } catch (...) {
    failed = std::current_exception();
  }
  outbox.releaseSend(uid);
  if (failed) std::rethrow_exception(failed);
  say({{"sent", sent}, {"uid", uid}});
}

Task<void> readRow(json cmd) {
  const std::string uid = need(cmd, "uid");
  auto live = db::liveDb();
  auto opening = live->open();
  db::Db d = co_await opening;
  db::Args args{uid};
  auto querying = d->query("SELECT sent FROM messages WHERE msg_uid = ?", args);
  db::Rows rows = co_await querying;
  if (rows.empty()) {
    say({{"row", nullptr}});
    co_return;
  }
  say({{"row", {{"sent", rows[0]["sent"].intOr(-1)}, {"delivered", rows[0]["delivered"].intOr(-1)}}}});
}

Task<void> readRows(json cmd) {
  const std::string peer = need(cmd, "peer");
  auto live = db::liveDb();
  auto opening = live->open();
  db::Db d = co_await opening;
  db::Args args{peer};
  auto querying = d->query(
      "SELECT direction, msg_uid, plaintext, sent, delivered FROM messages WHERE peer_id = ? ORDER BY id", args);
  db::Rows rows = co_await querying;
  json out = json::array();
  for (const auto& r : rows) {
    out.push_back({{"direction", r["direction"].text()},
                   {"uid", r["msg_uid"].text()},
                   {"text", r["plaintext"].text()},
                   {"sent", r["sent"].intOr(-1)},
                   {"delivered", r["delivered"].intOr(-1)}});
  }
  say({{"rows", out}});
}

// The notifications' hidden-content setting of the everyday side.
Task<void> showContent(bool on) {
  auto n = std::dynamic_pointer_cast<messaging::notify::Notifications>(g_peer->root.messaging.notices);
  if (!n) throw std::logic_error("no notification layer");
  auto setting = n->setHideNotifContent(!on);
  co_await setting;
  say({{"showContent", on}});
}

// ---- typing ----------------------------------------------------------------------------------

void openChat(const std::string& peer) {
  app::appState().messaging().openChats().claimChat(peer, db::WremContainer::everyday().id);
  say({{"openChat", peer}});
}

void closeChat(const std::string& peer) {
  app::appState().messaging().openChats().releaseChat(peer);
  say({{"closeChat", peer}});
}

Task<void> setTypingOn(bool on) {
  auto saving = messaging::saveTypingOn(on, db::WremContainer::everyday().id);
  co_await saving;
  app::stateTyping().setOn(on);
  say({{"typingOn", on}});
}

// Each change of the peer's typing mark on this side's board.
void watchTyping(const std::string& peer) {
  messaging::Typing& t = app::stateTyping();
  if (g_peer->typingWatched.insert(peer).second) {
    rt::ValueNotifier<bool>& shown = t.board.of(t.world().typingKey(peer));
    shown.addListener([peer, &shown] { say({{"ev", "typing"}, {"peer", peer}, {"on", shown.value()}}); });
  }
  say({{"watchTyping", peer}});
}

// A keystroke in the chat's composer: text in it, the composer focused.
// "taken": the pacer let this keystroke send a signal (it is answered once
// that send ended); "paused": the pacer holds the peer's signals after a
// failed send.
Task<void> typeKey(std::string peer) {
  messaging::Typing& t = app::stateTyping();
  const std::string chat = t.world().typingKey(peer);
  const bool wasGoing = t.pacer.going(chat);
  auto editing = t.edit(peer, true, true);  // runs to its first wait at once
  const bool taken = !wasGoing && t.pacer.going(chat);
  co_await editing;
  say({{"ev", "typed"}, {"taken", taken}, {"paused", t.pacer.pausedUntil(peer).has_value()}});
}

// What the typing gate reads now of the peer's chat, fact by fact (for a
// failure's message).
Task<void> typingFacts(std::string peer) {
  messaging::TypingWorld& w = app::stateTyping().world();
  auto finding = w.peerOf(peer, std::nullopt);
  std::optional<messaging::TypingPeer> p = co_await finding;
  json facts = {{"switchOn", app::stateTyping().on}, {"decoyView", w.decoyView()}, {"held", w.held()},
                {"locked", w.locked()},               {"inFront", w.inFront()},     {"reading", w.reading(peer)},
                {"privateRoute", w.privateRoute()},   {"torUp", w.torUp()},         {"linkUp", w.linkUp()},
                {"bridged", w.bridged()},             {"row", p && p->row}};
  if (p && p->row) {
    facts.update({{"accepted", p->accepted},
                  {"pairedBack", p->pairedBack},
                  {"blocked", p->blocked},
                  {"peerTypes", p->peerTypes},
                  {"hasOnion", !p->onion.empty()},
                  {"archived", p->archived}});
  }
  say({{"typingFacts", facts}});
}

// ---- drafts -----------------------------------------------------------------------------------

messaging::DbPtr everydayDb() {
  messaging::DbPtr d = app::appState().messaging().outbox().everydayDb();
  if (!d) throw std::logic_error("no everyday database");
  return d;
}

// The composer's text as the chat screen hands it over, answered once the
// keeper's write of it went to the database.
void typeDraft(const std::string& peer, const std::string& text) {
  messaging::DbPtr d = everydayDb();
  messaging::DraftKeeper& keeper = messaging::drafts();
  const std::string key = messaging::DraftKeeper::key(d->container().id, peer, false);
  const std::int64_t revision = keeper.draftsRevision.value();
  db::Draft draft;
  draft.text = text;
  draft.updatedAt = rt::appClock().nowMs();
  keeper.typedDraft(d, peer, draft, false, false, true);
  auto watch = std::make_shared<rt::Timer>();
  auto polls = std::make_shared<int>(0);
  *watch = rt::Timer::periodic(50, [watch, polls, key, revision] {
    messaging::DraftKeeper& k = messaging::drafts();
    if (!k.waiting(key) && k.draftsRevision.value() != revision) {
      watch->cancel();
      say({{"draft", "kept"}});
    } else if (++*polls > 600) {
      watch->cancel();
      say({{"error", "the draft was not written within 30 s"}});
    }
  });
}

Task<void> readDraft(std::string peer) {
  auto reading = messaging::drafts().readKeptDraft(everydayDb(), peer, false);
  messaging::KeptDraft kept = co_await reading;
  say({{"kept", {{"read", kept.read}, {"text", kept.draft ? json(kept.draft->text) : json(nullptr)}}}});
}

// ---- burns --------------------------------------------------------------------------------------

// The chat screen saw the row: its clock is started as the screen starts it.
Task<void> readBurn(std::string peer, std::string uid) {
  db::SessionPtr session = db::currentSession();
  if (!session) throw std::logic_error("no session");
  auto lighting = session->lightReadBurns(peer, std::vector<std::string>{uid});
  std::map<std::string, std::int64_t> lit = co_await lighting;
  say({{"lit", lit}});
}

// A file of the chat's media folder kept with the row of the uid (as a
// received or sent file would be), so that the row's removal shows whether
// its file went with it.
Task<void> chatFile(std::string uid, std::string name) {
  const db::WremContainer& c = db::WremContainer::everyday();
  const std::string folder =
      rt::joinPath(db::documentsDir(), std::string(db::kMediaArea) + c.folderSuffix());
  rt::directory(folder)->create(true);
  const std::string path = rt::joinPath(folder, name);
  rt::file(path)->writeAsString("the bytes of a file that goes with its message", rt::FileMode::write, true);
  auto live = db::liveDb();
  auto opening = live->open();
  db::Db d = co_await opening;
  db::Args args{db::storedChatPath(db::kMediaArea, name), uid};
  auto writing = d->update("UPDATE messages SET file_path = ? WHERE msg_uid = ?", args);
  const std::int64_t changed = co_await writing;
  if (changed == 0) throw std::invalid_argument("no row " + uid);
  say({{"chatFile", path}});
}

// ---- large files (drops) --------------------------------------------------------------------

// Bytes that look random, the same for the same seed.
std::string seededBytes(std::size_t n, std::uint64_t seed) {
  std::string out(n, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

void pngChunk(std::string& out, const char* type, const std::string& data) {
  auto be32 = [&out](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xff));
  };
  be32(static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  be32(static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A square RGB picture of noise (so that it keeps about its size), as PNG bytes.
std::string noisePng(std::size_t bytes, std::uint64_t seed) {
  std::uint32_t side = 16;
  while (static_cast<std::size_t>(side + 1) * (side + 1) * 3 <= bytes) ++side;
  const std::string noise = seededBytes(static_cast<std::size_t>(side) * side * 3, seed);
  std::string raw;
  raw.reserve(noise.size() + side);
  for (std::uint32_t y = 0; y < side; ++y) {
    raw.push_back('\0');
    raw.append(noise, static_cast<std::size_t>(y) * side * 3, static_cast<std::size_t>(side) * 3);
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 1) != Z_OK) {
    throw std::runtime_error("the picture was not packed");
  }
  packed.resize(packedSize);
  std::string ihdr;
  for (std::uint32_t v : {side, side}) {
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<char>((v >> s) & 0xff));
  }
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  std::string out("\x89PNG\r\n\x1a\n", 8);
  pngChunk(out, "IHDR", ihdr);
  pngChunk(out, "IDAT", packed);
  pngChunk(out, "IEND", "");
  return out;
}

// A file (or picture) of the own chat folder, its row saved unsent, then sent
// as the chat screen's first send of it goes: the row handed to the media
// sender at once, with the send claimed.
Task<void> sendFile(json cmd) {
  const std::string peer = need(cmd, "peer"), name = need(cmd, "name");
  const auto bytes = cmd.value("bytes", std::int64_t(0));
  if (bytes <= 0) throw std::invalid_argument("no \"bytes\"");
  const bool picture = cmd.value("picture", false);
  const std::string leaf = name + (picture ? ".png" : "");
  const std::uint64_t seed = std::hash<std::string>{}(leaf);
  const std::string content =
      picture ? noisePng(static_cast<std::size_t>(bytes), seed) : seededBytes(static_cast<std::size_t>(bytes), seed);
  const db::WremContainer& c = db::WremContainer::everyday();
  const std::string folder = rt::joinPath(db::documentsDir(), std::string(db::kMediaArea) + c.folderSuffix());
  rt::directory(folder)->create(true);
  const std::string path = rt::joinPath(folder, leaf);
  rt::file(path)->writeAsString(content, rt::FileMode::write, true);

  messaging::Outbox& outbox = app::appState().messaging().outbox();
  const std::string uid = messaging::newMsgUid();
  if (!outbox.claimSend(uid)) throw std::logic_error("uid already claimed");
  auto live = db::liveDb();
  db::SaveMessage row;
  row.sent = 0;
  if (picture) {
    row.mediaPath = db::storedChatPath(db::kMediaArea, leaf);
  } else {
    row.filePath = db::storedChatPath(db::kMediaArea, leaf);
    row.fileName = leaf;
  }
  auto saving = live->saveMessage(peer, "out", "", uid, std::nullopt, row);
  co_await saving;
  say({{"ev", "saved"}, {"uid", uid}});
  std::exception_ptr failed;
  try {
    auto opening = live->open();
    db::Db d = co_await opening;
    db::Args args{uid};
    auto reading = d->query("SELECT * FROM messages WHERE msg_uid = ?", args);
    db::Rows rows = co_await reading;
    if (rows.empty()) throw std::logic_error("the row was not saved");
    auto sending = outbox._drainOne(rows[0], live);
    co_await sending;
  } catch (...) {
    failed = std::current_exception();
  }
  outbox.releaseSend(uid);
  if (failed) std::rethrow_exception(failed);
  auto opening = live->open();
  db::Db d = co_await opening;
  db::Args args{uid};
  auto reading = d->query("SELECT sent FROM messages WHERE msg_uid = ?", args);
  db::Rows sent = co_await reading;
  say({{"sendFile", {{"uid", uid}, {"path", path}, {"sent", !sent.empty() && sent[0]["sent"].intOr(0) == 1}}}});
}

Task<void> setAutoGet(std::string kind, std::string rule) {
  std::optional<media::GetKind> k;
  if (kind == "photo") k = media::GetKind::photo;
  else if (kind == "video") k = media::GetKind::video;
  else if (kind == "file") k = media::GetKind::file;
  const std::optional<media::AutoGet> r = media::autoGetNamed(rule);
  if (!k || !r) throw std::invalid_argument("no such kind or rule");
  auto saving = media::saveAutoGet(*k, *r, db::WremContainer::everyday());
  co_await saving;
  say({{"autoGet", rule}});
}

// The message row's files and the fetch row of a uid.
Task<void> readDrop(std::string uid) {
  auto live = db::liveDb();
  auto opening = live->open();
  db::Db d = co_await opening;
  db::Args args{uid};
  auto reading = d->query("SELECT media_path, file_path FROM messages WHERE msg_uid = ?", args);
  db::Rows rows = co_await reading;
  auto fileOf = [&](const db::Row& r, const char* col) -> json {
    const std::optional<std::string> stored = r[col].asText();
    if (!stored || stored->empty()) return nullptr;
    const std::optional<std::string> file = db::chatFileOf(*stored, live->container());
    return file ? json(*file) : json(*stored);
  };
  json out = {{"row", !rows.empty()}, {"mediaPath", nullptr}, {"filePath", nullptr}, {"fetch", nullptr}};
  if (!rows.empty()) {
    out["mediaPath"] = fileOf(rows[0], "media_path");
    out["filePath"] = fileOf(rows[0], "file_path");
  }
  auto fetching = live->fetchOf(uid);
  const std::optional<db::DropFetch> fetch = co_await fetching;
  if (fetch) {
    out["fetch"] = {{"state", fetch->state}, {"tries", fetch->tries}, {"size", fetch->size}, {"path", fetch->path}};
  }
  say({{"dropOf", out}});
}

// The chat screen's unsend of an own message: its drop taken back, the row
// deleted, the unsend frame sent.
Task<void> withdraw(std::string peer, std::string uid) {
  auto taking = app::appDrops().takeDropBackOf(uid);
  co_await taking;
  auto live = db::liveDb();
  auto deleting = live->deleteMessage(uid);
  co_await deleting;
  auto unsending = app::appState().messaging().frames().unsendInChat(peer, uid);
  co_await unsending;
  say({{"withdraw", uid}});
}

// ---- media --------------------------------------------------------------------------------------

std::set<std::int64_t> g_lose;  // slice indexes whose next arrival is lost on the way

bool loseOnTheWay(const std::string& envelope) {
  if (g_lose.empty()) return false;
  const messaging::UnwrappedMessage m = messaging::unwrapMessage(envelope);
  return m.mediaId && m.chunkIndex && g_lose.erase(*m.chunkIndex) > 0;
}

std::string sha256Hex(const std::vector<std::uint8_t>& bytes) {
  unsigned char h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(h, bytes.data(), bytes.size());
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : h) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The everyday container's media folder (sealed by the file layer), made when missing.
std::string mediaFolder() {
  const db::WremContainer& c = db::WremContainer::everyday();
  const std::string folder = rt::joinPath(db::documentsDir(), std::string(db::kMediaArea) + c.folderSuffix());
  rt::directory(folder)->create(true);
  return folder;
}

// A 16 kHz mono 16-bit WAV of a 440 Hz tone, as the recorder writes a take.
std::vector<std::uint8_t> toneWav(std::int64_t ms) {
  const std::uint32_t samples = static_cast<std::uint32_t>(ms * 16);
  const std::uint32_t data = samples * 2;
  std::vector<std::uint8_t> out;
  auto put32 = [&out](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto put16 = [&out](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  for (char c : std::string("RIFF")) out.push_back(static_cast<std::uint8_t>(c));
  put32(36 + data);
  for (char c : std::string("WAVEfmt ")) out.push_back(static_cast<std::uint8_t>(c));
  put32(16);
  put16(1);
  put16(1);
  put32(16'000);
  put32(32'000);
  put16(2);
  put16(16);
  for (char c : std::string("data")) out.push_back(static_cast<std::uint8_t>(c));
  put32(data);
  for (std::uint32_t i = 0; i < samples; ++i) {
    const double v = 12'000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * i / 16'000.0);
    put16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
  }
  return out;
}

// The plain view of a row's picture or file, as its SHA-256 and length.
json fileFacts(const std::string& path) {
  std::vector<std::uint8_t> bytes = rt::file(path)->readAsBytes();
  json out = {{"sha", sha256Hex(bytes)}, {"bytes", bytes.size()}};
  sodium_memzero(bytes.data(), bytes.size());
  return out;
}

// fileFacts of a file that may not be there.
json fileSum(const std::string& path) {
  if (path.empty() || rt::typeOf(path) != rt::EntityType::file) return nullptr;
  return fileFacts(path);
}

std::string rowText(const db::Row& row, std::string_view col) {
  const db::Value& v = row[col];
  return v.isText() ? v.text() : std::string();
}

// The stored media row of the uid sent as the outbox sends an unsent media
// row; the claim taken before its row was saved keeps the outbox's own
// passes off it meanwhile.
Task<void> sendSavedMedia(std::string peer, std::string uid, std::string path, bool isFile, json facts) {
  messaging::Outbox& outbox = app::appState().messaging().outbox();
  std::exception_ptr failed;
  try {
    messaging::DbPtr d = everydayDb();
    auto reading = d->sentMediaRow(uid);
    std::optional<db::Row> row = co_await reading;
    if (!row) throw std::logic_error("no row " + uid);
    auto sending = outbox._drainMedia(*row, peer, uid, path, isFile, d);
    co_await sending;
    auto again = d->sentMediaRow(uid);
    row = co_await again;
    facts["uid"] = uid;
    facts["sent"] = row ? (*row)["sent"].intOr(-1) : -1;
    facts.update(fileFacts(path));
  } catch (...) {
    failed = std::current_exception();
  }
  outbox.releaseSend(uid);
  if (failed) std::rethrow_exception(failed);
  say({{"mediaSent", facts}});
}

// Saves the bytes as the new file of an unsent media row of the peer's chat
// (a file when a file name is given, else a picture) and sends it.
Task<void> saveAndSendMedia(std::string peer, std::string uid, std::vector<std::uint8_t> bytes,
                            std::optional<std::string> fileName, json facts) {
  const std::string leaf = "out_" + uid + (fileName ? media::typeLeaf(*fileName) : std::string(".jpg"));
  const std::string path = rt::joinPath(mediaFolder(), leaf);
  rt::file(path)->writeAsBytes(bytes, rt::FileMode::write, true);
  sodium_memzero(bytes.data(), bytes.size());
  db::SaveMessage row;
  row.sent = 0;
  if (fileName) {
    row.filePath = path;
    row.fileName = fileName;
  } else {
    row.mediaPath = path;
  }
  auto live = db::liveDb();
  auto saving = live->saveMessage(peer, "out", "", uid, std::nullopt, row);
  co_await saving;
  say({{"ev", "saved"}, {"uid", uid}});
  auto sending = sendSavedMedia(peer, uid, path, fileName.has_value(), std::move(facts));
  co_await sending;
}

std::string claimNewUid() {
  const std::string uid = messaging::newMsgUid();
  if (!app::appState().messaging().outbox().claimSend(uid)) throw std::logic_error("uid already claimed");
  return uid;
}

Task<void> sendMedia(json cmd) {
  const std::string peer = need(cmd, "peer"), source = need(cmd, "source");
  std::optional<std::string> fileName;
  if (cmd.contains("fileName")) fileName = need(cmd, "fileName");
  std::vector<std::uint8_t> bytes = rt::file(source)->readAsBytes();  // a plain file of the test
  const std::string uid = claimNewUid();
  try {
    auto sending = saveAndSendMedia(peer, uid, std::move(bytes), fileName, json::object());
    co_await sending;
  } catch (...) {
    app::appState().messaging().outbox().releaseSend(uid);
    throw;
  }
}

// A voice note as the chat page sends one: the take, the form the peer
// plays (voiceForWire over the state's Opus word of the peer), the row.
Task<void> sendVoice(json cmd) {
  const std::string peer = need(cmd, "peer");
  const std::int64_t ms = cmd.value("ms", std::int64_t(3'000));
  const std::string uid = claimNewUid();
  std::exception_ptr failed;
  try {
    const std::string wav = rt::joinPath(mediaFolder(), "vn_" + uid + ".wav");
    rt::file(wav)->writeAsBytes(toneWav(ms), rt::FileMode::write, true);
    auto asking = app::appState().voice.opusFor(peer);
    const bool opus = co_await asking;
    auto choosing = voice::voiceForWire(wav, opus);
    const std::pair<std::string, std::string> wire = co_await choosing;
    db::SaveMessage row;
    row.sent = 0;
    row.filePath = wire.first;
    row.fileName = wire.second;
    auto live = db::liveDb();
    auto saving = live->saveMessage(peer, "out", "", uid, std::nullopt, row);
    co_await saving;
    say({{"ev", "saved"}, {"uid", uid}});
    auto sending = sendSavedMedia(peer, uid, wire.first, true, {{"fileName", wire.second}, {"opusHeard", opus}});
    co_await sending;
  } catch (...) {
    failed = std::current_exception();
  }
  if (failed) {
    app::appState().messaging().outbox().releaseSend(uid);
    std::rethrow_exception(failed);
  }
}

Task<void> mediaSum(std::string uid) {
  auto live = db::liveDb();
  auto opening = live->open();
  db::Db d = co_await opening;
  db::Args args{uid};
  auto querying =
      d->query("SELECT direction, media_path, file_path, file_name, sent FROM messages WHERE msg_uid = ?", args);
  db::Rows rows = co_await querying;
  if (rows.empty()) {
    say({{"mediaSum", nullptr}});
    co_return;
  }
  const db::Row& r = rows[0];
  const std::string file = rowText(r, "file_path");
  std::string path = file.empty() ? rowText(r, "media_path") : file;
  if (auto resolved = db::chatFileOf(path, db::WremContainer::everyday())) path = *resolved;
  json out = {{"direction", rowText(r, "direction")},
              {"fileName", r["file_name"].isText() ? json(r["file_name"].text()) : json(nullptr)},
              {"sent", r["sent"].intOr(-1)}};
  if (!path.empty() && rt::file(path)->exists()) out.update(fileFacts(path));
  say({{"mediaSum", out}});
}

Task<void> heldSlices(std::string uid) {
  auto live = db::liveDb();
  auto reading = live->heldSlices(uid);
  const std::set<std::int64_t> held = co_await reading;
  say({{"heldSlices", held.size()}});
}

// ---- the heartbeat ------------------------------------------------------------------------------

Task<void> readHeartbeat() {
  namespace dl = messaging::delivery;
  auto loading = rt::Preferences::instance();
  rt::Preferences* prefs = co_await loading;
  say({{"heartbeat",
        {{"listen", prefs->getInt(dl::kListenKey).value_or(0)},
         {"drain", prefs->getInt(dl::kDrainKey).value_or(0)},
         {"deliveryBeat", prefs->getInt(dl::kDeliveryBeatKey).value_or(0)},
         {"gaps", prefs->getStringList(dl::kGapsKey).value_or(std::vector<std::string>{})}}}});
}


// ---- the contacts layer -----------------------------------------------------------------------------

// The main invite's links as the invites part of the state gives them; when
// none is kept yet (the hourly upkeep has not run), the upkeep runs first. A
// one-time invite is made for the main identity with the invite face, as the
// invites make every invite, and listened on.
Task<void> myInvite(json cmd) {
  app::StateInvites& invites = app::appState().contactsLayer().invites();
  if (cmd.value("oneTime", false)) {
    signal::SignalSession& session = signal::SignalSession::main();
    if (!session.ready()) throw std::logic_error("the Signal store is not open");
    std::optional<contacts::InviteFace> face = invites.mainInviteFace();
    if (!face) throw std::logic_error("no invite face (no onion key or no face key yet)");
    auto live = db::liveDb();
    auto opening = live->open();
    db::Db d = co_await opening;
    contacts::MakeInvite how;
    how.kind = db::kInviteOneTime;
    how.face = std::move(face);
    contacts::FcPkOf fcPk = [&invites](const signal::Secret& s) { return invites.fcPkOfKey(s); };
    auto making = contacts::makeInvite(*d, session, fcPk, std::move(how));
    db::InviteRow row = co_await making;
    auto listening = invites.listenMyInvites(d);
    co_await listening;
    say({{"myInvite", {{"oneTime", contacts::inviteLink(row.link)}, {"id", row.id}}}});
    co_return;
  }
  std::optional<std::string> link;
  {
    auto reading = invites.myV4Invite(false);
    link = co_await reading;
  }
  if (!link) {
    auto keeping = invites.keepMyInvites();
    co_await keeping;
    auto reading = invites.myV4Invite(false);
    link = co_await reading;
  }
  std::optional<std::string> qr;
  {
    auto reading = invites.myV4Invite(true);
    qr = co_await reading;
  }
  say({{"myInvite", {{"main", link ? json(*link) : json(nullptr)}, {"qr", qr ? json(*qr) : json(nullptr)}}}});
}

// A link handed to the application (pasted, or scanned with "scanned"), through the link intake.
Task<void> openLink(std::string link, bool scanned) {
  contacts::IntakeOptions options;
  options.scanned = scanned;
  auto taking = app::appState().contactsLayer().links().handleWremUriAdded(std::move(link), std::move(options));
  const contacts::LinkAnswer answer = co_await taking;
  say({{"openLink", {{"message", answer.message}, {"added", answer.added}}}});
}

// Every contact row with the texts that came from it and what waits on its shelf.
Task<void> readRequests() {
  // (The contact rows' own list holds accepted contacts only: requests are read here.)
  auto live = db::liveDb();
  auto opening = live->open();
  db::Db d = co_await opening;
  auto listing = d->query("SELECT wrem_id, onion, xpub, accepted, back_paired, blocked FROM contacts ORDER BY rowid");
  db::Rows rows = co_await listing;
  json out = json::array();
  for (const auto& r : rows) {
    const std::string peer = r["wrem_id"].text();
    db::Args args{peer};
    auto querying = d->query(
        "SELECT plaintext FROM messages WHERE peer_id = ? AND direction = 'in' AND group_id IS NULL ORDER BY id", args);
    db::Rows texts = co_await querying;
    json said = json::array();
    for (const auto& t : texts) said.push_back(t["plaintext"].text());
    auto holding = live->heldOf(peer);
    const std::vector<db::HeldFrame> held = co_await holding;
    out.push_back({{"peer", peer},
                   {"onion", r["onion"].text()},
                   {"xpub", r["xpub"].text()},
                   {"accepted", r["accepted"].intOr(0) == 1},
                   {"backPaired", r["back_paired"].intOr(0) == 1},
                   {"blocked", r["blocked"].intOr(0) == 1},
                   {"texts", said},
                   {"held", held.size()}});
  }
  say({{"requests", out}});
}

// ---- trust ---------------------------------------------------------------------------------------

// The scam shield's stored flag of a request, as the request screen reads it.
Task<void> readShield(std::string peer) {
  auto session = db::currentSession();
  if (!session) throw std::logic_error("no database session");
  auto reading = session->shieldFor(peer);
  const std::optional<db::Row> row = co_await reading;
  if (!row) {
    say({{"shield", nullptr}});
    co_return;
  }
  json lines = json::parse((*row)["lines"].text(), nullptr, false);
  say({{"shield",
        {{"headline", json::parse((*row)["headline"].text(), nullptr, false)},
         {"lines", lines},
         {"dismissed", (*row)["dismissed"].intOr(0) == 1}}}});
}

// The user introduces two contacts to each other.
Task<void> introducePeers(std::string first, std::string second, std::string note) {
  auto introducing = app::appState().contactsLayer().intro().introduce(std::move(first), std::move(second),
                                                                       std::move(note));
  const std::pair<bool, bool> went = co_await introducing;
  say({{"introduce", {went.first, went.second}}});
}

// The vouchers of a person and the line the contact shows for them.
Task<void> readVouches(std::string peer) {
  auto session = db::currentSession();
  if (!session) throw std::logic_error("no database session");
  auto reading = session->vouchesFor(peer);
  const db::Rows rows = co_await reading;
  json by = json::array();
  std::vector<std::string> names;
  for (const auto& r : rows) {
    const std::string voucher = r["voucher_id"].text();
    by.push_back(voucher);
    const std::string nick = r["nickname"].text();
    names.push_back(nick.empty() ? voucher : nick);
  }
  say({{"vouches", {{"by", by}, {"line", contacts::vouchedByLine(names)}}}});
}

// ---- heals ---------------------------------------------------------------------------------------

// The main store's session with the peer replaced by one built afresh from
// the peer's card: the peer still seals on its old session, which no longer opens here.
Task<void> breakSession(std::string peer, std::string card) {
  signal::SignalSession& main = signal::SignalSession::main();
  if (!main.ready()) throw std::logic_error("the Signal store is not open");
  auto rebuilding = main.rebuild(peer, signal::SignalSession::lsBundleOf(main.lib(), card));
  co_await rebuilding;
  say({{"breakSession", "ok"}});
}

Task<void> readHeals(std::string peer) {
  auto live = db::liveDb();
  auto reading = live->healLines(peer);
  const std::vector<db::HealLine> lines = co_await reading;
  auto opening = live->open();
  db::Db d = co_await opening;
  auto holding = db::healHoldOf(*d, peer);
  const std::optional<std::int64_t> hold = co_await holding;
  say({{"heals", {{"lines", lines.size()}, {"held", hold.has_value()}}}});
}

// The user checks the peer's number: the key held now is marked verified.
Task<void> verifyPeer(std::string peer) {
  auto live = db::liveDb();
  auto opening = live->open();
  db::Db d = co_await opening;
  auto reading = db::heldKeyHexIn(*d, peer, std::nullopt, live->identitySource());
  const std::optional<std::string> key = co_await reading;
  if (!key) throw std::logic_error("no key held for the peer");
  auto marking = live->setVerified(peer, true, *key);
  const bool marked = co_await marking;
  say({{"verify", marked}});
}

Task<void> releaseHold(std::string peer) {
  auto releasing = app::appState().contactsLayer().heal().releaseHealHold(std::move(peer));
  co_await releasing;
  say({{"release", "ok"}});
}

// A control frame handed to the receive path's control handler again, under a new arrival.
Task<void> replayControl(std::string tag, std::string text) {
  static int replays = 0;
  auto handling = app::appState().contactsLayer().bundles().handleBundleCtl(std::move(tag), std::move(text),
                                                                            "replay-" + std::to_string(++replays));
  co_await handling;
  say({{"ctl", "handled"}});
}

// ---- the contacts layer ------------------------------------------------------------------------

// The user's accept of a request through the state's accept call: the row
// written accepted, then the accepting steps of the contacts layer.
Task<void> acceptPeer(std::string peer) {
  auto accepting = app::acceptRequest(std::move(peer));
  co_await accepting;
  say({{"accept", "ok"}, {"how", "app::acceptRequest"}});
}

Task<void> readBackPaired(std::string peer) {
  auto live = db::liveDb();
  auto reading = live->isBackPaired(peer);
  const bool on = co_await reading;
  say({{"backPaired", on}});
}

// ---- Reaching people: pair codes, handles, links from outside ----------------------------------------------------

// One pair run as the pairing screens' run holds it: its calls (taken when it
// is made), its own invite, the core's handle and, after a match, the peer.
struct PairRunHeld {
  std::shared_ptr<engine::PairCodeCalls> calls;
  engine::PairMine mine;
  std::int64_t handle = 0;
  bool sharer = false;
  std::optional<engine::PairPeer> peer;
};
std::map<std::int64_t, PairRunHeld>& pairRuns() {
  static std::map<std::int64_t, PairRunHeld> runs;
  return runs;
}
std::int64_t g_nextRun = 1;

PairRunHeld& runOf(const json& cmd) {
  auto it = pairRuns().find(cmd.value("run", std::int64_t(0)));
  if (it == pairRuns().end()) throw std::invalid_argument("no such pair run");
  return it->second;
}

Task<void> pairStart(bool share, std::string typed) {
  const char* key = share ? "pairShare" : "pairJoin";
  std::optional<std::string> digits;
  if (!share) {
    digits = ui::pairDigits(typed);
    if (!digits || digits->size() != ui::kPairCodeDigits) {
      say({{key, {{"error", digits && digits->size() == 6 ? "old code" : "not a code"}}}});
      co_return;
    }
  }
  PairRunHeld run;
  run.calls = app::appState().contactsLayer().pairHooks();
  run.sharer = share;
  auto inviting = run.calls->ownInvite();
  std::optional<engine::PairMine> mine = co_await inviting;
  if (!mine) {
    say({{key, {{"error", "no invite"}}}});
    co_return;
  }
  run.mine = std::move(*mine);
  std::string answer;
  if (share) {
    auto sharing = run.calls->shareCode(run.mine.bytes);
    answer = co_await sharing;
  } else {
    auto joining = run.calls->joinCode(*digits, run.mine.bytes);
    answer = co_await joining;
  }
  const std::optional<engine::PairStart> start = engine::pairStartOf(answer, share);
  if (!start) {
    auto dropping = run.calls->dropInvite(run.mine);
    co_await dropping;
    say({{key, {{"error", answer}}}});
    co_return;
  }
  run.handle = start->handle;
  const std::int64_t id = g_nextRun++;
  pairRuns()[id] = std::move(run);
  json out = {{"run", id}};
  if (share) out["code"] = start->code;
  say({{key, out}});
}

Task<void> pairStep(std::int64_t id) {
  PairRunHeld& run = pairRuns().at(id);
  auto stepping = run.calls->stepRun(run.handle);
  const std::string answer = co_await stepping;
  json out = {{"run", id}, {"answer", answer.rfind("done ", 0) == 0 ? std::string("done") : answer}};
  if (answer.rfind("done ", 0) == 0) {
    run.calls->closeRun(run.handle);
    const auto bytes = rt::fromBase64(answer.substr(5));
    if (bytes) run.peer = run.calls->peerOfBytes(*bytes);
    if (!run.peer) {
      out["answer"] = "no peer";
    } else {
      if (run.sharer) {
        auto holding = run.calls->holdMatch(run.mine, *run.peer);
        co_await holding;
      }
      out["peer"] = run.peer->peerId;
    }
  }
  say({{"pairStep", out}});
}

// After the add the own invite is let go, except by a sharer whose add went
// through (the joiner's first message comes through it).
Task<void> pairAdd(std::int64_t id) {
  PairRunHeld& run = pairRuns().at(id);
  if (!run.peer) throw std::logic_error("no match to confirm");
  auto adding = run.calls->addPeer(*run.peer, run.mine, run.sharer);
  const engine::PairAdded added = co_await adding;
  if (!(run.sharer && added.added)) {
    auto dropping = run.calls->dropInvite(run.mine);
    co_await dropping;
  }
  pairRuns().erase(id);
  say({{"pairAdd", {{"message", added.text}, {"added", added.added}}}});
}

Task<void> pairEnd(std::int64_t id) {
  PairRunHeld run = std::move(pairRuns().at(id));
  pairRuns().erase(id);
  if (!run.peer) run.calls->closeRun(run.handle);
  auto dropping = run.calls->dropInvite(run.mine);
  co_await dropping;
  say({{"pairEnd", id}});
}

// The claimer's claim: the claim's own invite (the serving identity's share
// link once it has an onion address) unless the test hands in another, the
// registry's answer, and on "ok" the claim recorded.
Task<void> claimHandle(std::string handle, std::optional<std::string> invite, bool record) {
  if (!invite) {
    auto& hook = contacts::claimInvite();
    if (!hook) throw std::logic_error("no claim invite is set");
    auto waiting = hook();
    invite = co_await waiting;
  }
  contacts::claimsInFlight().setValue(contacts::claimsInFlight().value() + 1);
  std::string answer;
  try {
    auto claiming = engine::handleClaim(handle, *invite, "");
    answer = co_await claiming;
  } catch (...) {
    answer = "error: " + rt::errorText(std::current_exception());
  }
  contacts::claimsInFlight().setValue(contacts::claimsInFlight().value() - 1);
  if (answer == "ok" && record) {
    auto recording = app::appState().contactsLayer().handle().setMyHandle(handle, "", *invite);
    co_await recording;
  }
  say({{"claimHandle", {{"answer", answer}, {"invite", *invite}}}});
}

Task<void> v3Link() {
  signal::SignalSession& session = signal::SignalSession::main();
  if (!session.ready()) throw std::logic_error("the Signal store is not open");
  auto making = session.makeBundleB64();
  const std::string bundle = co_await making;
  app::AppState& s = app::appState();
  const auto counter = static_cast<std::int32_t>(s.contactsLayer().first().keys().counter());
  say({{"v3Link", contacts::wremUriV3(s.myWremId, s.myOnion, bundle, engine::_engine().firstContactPk(counter))}});
}

// The app lock as the test sets it, once it has set it (before, the root's;
// on a core peer that lock is not known, and unknown counts as shut): while
// shut, what waits for the unlock is kept and runs when the test opens it;
// while open it runs at once.
class TestLock final : public app::AppLock {
 public:
  explicit TestLock(std::shared_ptr<app::AppLock> inner) : inner_(std::move(inner)) {}
  void setShut(bool on) {
    owned_ = true;
    shut_ = on;
    if (on) return;
    auto waiting = std::move(afterUnlock_);
    afterUnlock_.clear();
    for (auto& fn : waiting) fn();
  }

  void installHooks(const app::EntryHooks& hooks) override { inner_->installHooks(hooks); }
  void addLockBack() override { inner_->addLockBack(); }
  void afterUnlock(std::function<void()> fn) override {
    if (!owned_) return inner_->afterUnlock(std::move(fn));
    if (shut_) {
      afterUnlock_.push_back(std::move(fn));
      return;
    }
    fn();
  }
  rt::Task<void> sessionFor(std::string pinResult, std::optional<rt::SecureString> vaultKey) override {
    return inner_->sessionFor(std::move(pinResult), std::move(vaultKey));
  }
  bool lockInFront() override { return owned_ ? shut_ : inner_->lockInFront(); }
  bool lockShut() override { return owned_ ? shut_ : inner_->lockShut(); }
  bool lockHolding() override { return inner_->lockHolding(); }
  app::LockFacts lockFacts() override { return inner_->lockFacts(); }
  rt::Subscription listenLock(std::function<void()> changed) override { return inner_->listenLock(std::move(changed)); }
  void setPinShieldHook(std::function<void(bool)> shield) override { inner_->setPinShieldHook(std::move(shield)); }
  ui::El lockGate(ui::El navigator) override { return inner_->lockGate(std::move(navigator)); }

 private:
  std::shared_ptr<app::AppLock> inner_;
  bool owned_ = false;
  bool shut_ = false;
  std::vector<std::function<void()>> afterUnlock_;
};

// A root screen to ask on, when the test puts one up; its confirmation sheets
// are the test's to answer (no answer is no, as the sheet's default).
struct TestScreen {
  bool on = false;
  std::optional<rt::Completer<bool>> asking;
};
TestScreen& testScreen() {
  static TestScreen screen;
  return screen;
}

class TestBasics final : public app::InterfaceBasics {
 public:
  explicit TestBasics(std::shared_ptr<app::InterfaceBasics> inner) : inner_(std::move(inner)) {}
  bool rootMounted() override { return testScreen().on || inner_->rootMounted(); }
  rt::Task<void> loadAppLocale() override { return inner_->loadAppLocale(); }
  rt::Task<void> markOnboardingComplete() override { return inner_->markOnboardingComplete(); }

 private:
  std::shared_ptr<app::InterfaceBasics> inner_;
};

class TestOverlays final : public app::Overlays {
 public:
  explicit TestOverlays(std::shared_ptr<app::Overlays> inner) : inner_(std::move(inner)) {}
  rt::Task<bool> confirmSheet(std::string title, std::string line, std::string yes, std::string keep) override {
    TestScreen& screen = testScreen();
    if (!screen.on) return inner_->confirmSheet(std::move(title), std::move(line), std::move(yes), std::move(keep));
    if (screen.asking) screen.asking->complete(false);
    screen.asking.emplace();
    say({{"ev", "confirm"}, {"title", title}, {"line", line}});
    return screen.asking->task();
  }
  void showToast(std::string text) override {
    if (testScreen().on) say({{"ev", "toast"}, {"text", text}});
    inner_->showToast(std::move(text));
  }

 private:
  std::shared_ptr<app::Overlays> inner_;
};

std::shared_ptr<TestLock> g_testLock;

// The test's lock, screen and sheets over the root's.
void fillReachPorts(app::Root& root) {
  g_testLock = std::make_shared<TestLock>(root.app.lock);
  root.app.lock = g_testLock;
  root.app.basics = std::make_shared<TestBasics>(root.app.basics);
  root.app.overlays = std::make_shared<TestOverlays>(root.app.overlays);
}

Task<void> handleReach(const std::string& what, json cmd) {
  if (what == "pairShare") {
    auto step = pairStart(true, "");
    co_await step;
  } else if (what == "pairJoin") {
    auto step = pairStart(false, need(cmd, "code"));
    co_await step;
  } else if (what == "pairStep") {
    (void)runOf(cmd);
    auto step = pairStep(cmd.value("run", std::int64_t(0)));
    co_await step;
  } else if (what == "pairAdd") {
    (void)runOf(cmd);
    auto step = pairAdd(cmd.value("run", std::int64_t(0)));
    co_await step;
  } else if (what == "pairEnd") {
    (void)runOf(cmd);
    auto step = pairEnd(cmd.value("run", std::int64_t(0)));
    co_await step;
  } else if (what == "claimHandle") {
    std::optional<std::string> invite;
    if (cmd.contains("invite")) invite = need(cmd, "invite");
    auto step = claimHandle(need(cmd, "handle"), std::move(invite), cmd.value("record", true));
    co_await step;
  } else if (what == "v3Link") {
    auto step = v3Link();
    co_await step;
  } else if (what == "lock") {
    const bool on = cmd.value("on", false);
    g_testLock->setShut(on);
    say({{"lock", on}});
  } else if (what == "screen") {
    testScreen().on = cmd.value("on", false);
    say({{"screen", testScreen().on}});
  } else if (what == "confirm") {
    const bool yes = cmd.value("yes", false);
    if (!testScreen().asking) throw std::logic_error("no confirmation sheet is shown");
    auto asking = std::move(*testScreen().asking);
    testScreen().asking.reset();
    asking.complete(yes);
    say({{"confirm", yes}});
  } else if (what == "launchLink") {
    const std::string link = need(cmd, "link");
    say({{"launchLink", "handed"}});
    auto step = app::appState().ports().firstContact->outsideLink(link, "deep link");
    co_await step;
  } else {
    throw std::invalid_argument("unknown command \"" + what + "\"");
  }
}

bool isReach(const std::string& what) {
  static const std::set<std::string> names = {"pairShare", "pairJoin", "pairStep", "pairAdd", "pairEnd",
                                              "claimHandle", "v3Link", "lock", "screen", "confirm", "launchLink"};
  return names.count(what) > 0;
}

Task<void> handle(json cmd) {
  const std::string what = cmd.value("do", "");
  if (what == "open") {
    if (g_peer->opening) throw std::logic_error("already open");
    g_peer->opening = true;
    g_peer->passphrase = rt::SecureString(need(cmd, "passphrase"));
    startPeer();
  } else if (what == "bundle") {
    if (!g_peer->signalReady) throw std::logic_error("not ready");
    auto making = signal::makePreKeyBundleB64();
    const std::string b = co_await making;
    app::AppState& s = app::appState();
    say({{"bundle", b}, {"id", s.myWremId}, {"x", engine::_engine().myXPubkey()}, {"onion", s.myOnion}});
  } else if (what == "contact") {
    auto step = makeContact(std::move(cmd));
    co_await step;
  } else if (what == "backPaired" && !cmd.contains("on")) {
    auto step = readBackPaired(need(cmd, "peer"));
    co_await step;
  } else if (what == "noDropsWord") {
    messaging::setDropsWordForTesting(false);
    say({{"noDropsWord", true}});
  } else if (what == "backPaired") {
    const bool on = cmd.value("on", false);
    auto step = setBackPaired(need(cmd, "peer"), on);
    co_await step;
    say({{"backPaired", on}});
  } else if (what == "pause") {
    if (cmd.value("at", "") != "saved") throw std::invalid_argument("the only pause is \"saved\"");
    g_peer->pauseAtSaved = true;
    say({{"pause", "saved"}});
  } else if (what == "send") {
    auto step = sendText(std::move(cmd));
    co_await step;
  } else if (what == "status") {
    app::AppState* st = app::currentAppState();
    say({{"status",
          {{"booted", st && st->booted},
           {"signal", g_peer->signalReady},
           {"onion", st ? st->myOnion : std::string()},
           {"tor", st ? engine::torStatusName(st->torStatus) : "none"},
           {"core", engine::getStatus(engine::_engine())},
           {"bootError", st && st->bootError ? *st->bootError : std::string()}}}});
  } else if (what == "row") {
    auto step = readRow(std::move(cmd));
    co_await step;
  } else if (what == "rows") {
    auto step = readRows(std::move(cmd));
    co_await step;
  } else if (what == "showContent") {
    auto step = showContent(cmd.value("on", false));
    co_await step;
  } else if (what == "openChat") {
    openChat(need(cmd, "peer"));
  } else if (what == "closeChat") {
    closeChat(need(cmd, "peer"));
  } else if (what == "typingOn") {
    auto step = setTypingOn(cmd.value("on", true));
    co_await step;
  } else if (what == "watchTyping") {
    watchTyping(need(cmd, "peer"));
  } else if (what == "type") {
    auto step = typeKey(need(cmd, "peer"));
    co_await step;
  } else if (what == "typingFacts") {
    auto step = typingFacts(need(cmd, "peer"));
    co_await step;
  } else if (what == "draft") {
    typeDraft(need(cmd, "peer"), need(cmd, "text"));
  } else if (what == "readDraft") {
    auto step = readDraft(need(cmd, "peer"));
    co_await step;
  } else if (what == "readBurn") {
    auto step = readBurn(need(cmd, "peer"), need(cmd, "uid"));
    co_await step;
  } else if (what == "chatFile") {
    auto step = chatFile(need(cmd, "uid"), need(cmd, "name"));
    co_await step;
  } else if (what == "fileThere") {
    const std::string path = need(cmd, "path");
    say({{"fileThere", rt::file(path)->exists()}});
  } else if (what == "sendFile") {
    auto step = sendFile(std::move(cmd));
    co_await step;
  } else if (what == "autoGet") {
    auto step = setAutoGet(need(cmd, "kind"), need(cmd, "rule"));
    co_await step;
  } else if (what == "dropOf") {
    auto step = readDrop(need(cmd, "uid"));
    co_await step;
  } else if (what == "download") {
    const std::string uid = need(cmd, "uid");
    auto step = app::appDrops().downloadNow(uid);
    co_await step;
    say({{"download", uid}});
  } else if (what == "withdraw") {
    auto step = withdraw(need(cmd, "peer"), need(cmd, "uid"));
    co_await step;
  } else if (what == "heartbeat") {
    auto step = readHeartbeat();
    co_await step;
  } else if (what == "myInvite") {
    auto step = myInvite(std::move(cmd));
    co_await step;
  } else if (what == "openLink") {
    auto step = openLink(need(cmd, "link"), cmd.value("scanned", false));
    co_await step;
  } else if (what == "requests") {
    auto step = readRequests();
    co_await step;
  } else if (what == "accept") {
    auto step = acceptPeer(need(cmd, "peer"));
    co_await step;
  } else if (what == "firstFails") {
    const messaging::FirstFails& fails = messaging::firstFails();
    say({{"firstFails", {{"summary", fails.summary()}, {"count", fails.size()}}}});
  } else if (isReach(what)) {
    auto step = handleReach(what, std::move(cmd));
    co_await step;
    // Trust.
  } else if (what == "shield") {
    auto step = readShield(need(cmd, "peer"));
    co_await step;
  } else if (what == "introduce") {
    auto step = introducePeers(need(cmd, "first"), need(cmd, "second"), cmd.value("note", ""));
    co_await step;
  } else if (what == "vouches") {
    auto step = readVouches(need(cmd, "peer"));
    co_await step;
  } else if (what == "breakSession") {
    auto step = breakSession(need(cmd, "peer"), need(cmd, "bundle"));
    co_await step;
  } else if (what == "heals") {
    auto step = readHeals(need(cmd, "peer"));
    co_await step;
  } else if (what == "verify") {
    auto step = verifyPeer(need(cmd, "peer"));
    co_await step;
  } else if (what == "release") {
    auto step = releaseHold(need(cmd, "peer"));
    co_await step;
  } else if (what == "ctl") {
    auto step = replayControl(need(cmd, "tag"), need(cmd, "text"));
    co_await step;
  } else if (what == "sendMedia") {
    auto step = sendMedia(std::move(cmd));
    co_await step;
  } else if (what == "sendVoice") {
    auto step = sendVoice(std::move(cmd));
    co_await step;
  } else if (what == "fileSum") {
    say({{"fileSum", fileSum(need(cmd, "path"))}});
  } else if (what == "mediaSum") {
    auto step = mediaSum(need(cmd, "uid"));
    co_await step;
  } else if (what == "heldSlices") {
    auto step = heldSlices(need(cmd, "uid"));
    co_await step;
  } else if (what == "lose") {
    if (!cmd.contains("indexes") || !cmd["indexes"].is_array()) throw std::invalid_argument("no \"indexes\"");
    for (const auto& i : cmd["indexes"]) g_lose.insert(i.get<std::int64_t>());
    say({{"lose", g_lose.size()}});
  } else if (what == "doors") {
    json out = json::object();
    for (const auto& [peer, ident] : app::stateDoor()->idents()) out[peer] = ident;
    say({{"doors", out}});
  } else {
    throw std::invalid_argument("unknown command \"" + what + "\"");
  }
}

Task<void> handleLine(std::string line) {
  try {
    json cmd = json::parse(line);
    auto step = handle(std::move(cmd));
    co_await step;
  } catch (...) {
    say({{"error", rt::errorText(std::current_exception())}});
  }
}

std::string g_inBuf;

gboolean onInput(gint fd, GIOCondition, gpointer) {
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n <= 0) {
    // The test is gone or done: the engine's Tor goes with the process.
    if (auto* s = desktop::deskStart()) s->ending();
    std::fflush(nullptr);
    std::_Exit(0);
  }
  g_inBuf.append(buf, static_cast<std::size_t>(n));
  for (auto nl = g_inBuf.find('\n'); nl != std::string::npos; nl = g_inBuf.find('\n')) {
    std::string line = g_inBuf.substr(0, nl);
    g_inBuf.erase(0, nl + 1);
    if (!line.empty()) rt::detach(handleLine(std::move(line)), "core peer: command");
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace
}  // namespace velmo::e2e

int main() {
  using namespace velmo;
  // Answers go to the standard output that the test reads; anything else
  // that prints goes to the standard error.
  e2e::g_out = ::dup(1);
  ::dup2(2, 1);

  rt::bindInterfaceThread();
  rt::setNotYetSink([](const std::string& line) { desktop::trace(line); });
  // The data layer's and the outbox's notes (steps skipped, sends that failed) go to the trace.
  db::setNoteSink([](const std::string& line) {
    desktop::trace("note: " + line);
    // The asks for missing slices and their answers.
    if (line.rfind("need ", 0) == 0) e2e::say({{"ev", "need"}, {"line", line}});
  });

  auto* peer = new e2e::Peer();  // lives until the process ends
  e2e::g_peer = peer;
  app::addRealRoot(peer->root);
  peer->root.app.platform = std::make_shared<e2e::HeadlessPlatform>();
  // The desktop poster on the session bus, as the desktop's media services
  // make it (the peer starts without them).
  app::addNotifications(peer->root, std::make_shared<desktop::DeskNoticeShade>(
                                        std::make_shared<desktop::QuietLinuxNotifications>(
                                            std::make_shared<desktop::FreedesktopNotifications>())));
  e2e::PeerHooks hooks;
  hooks.arrived = [](const std::string& route, std::size_t frames) {
    e2e::say({{"ev", "arrived"}, {"route", route}, {"frames", frames}});
  };
  hooks.signalReady = &peer->signalReady;
  e2e::fillPeerPorts(peer->root, std::move(hooks));
  e2e::fillPeerMessaging(peer->root.messaging,
                         [](const std::string& from) { e2e::say({{"ev", "typingCame"}, {"peer", from}}); });
  e2e::watchPeerControls(
      peer->root.messaging,
      [](const std::string& tag, const std::string& text) {
        e2e::say({{"ev", "ctl"}, {"tag", tag}, {"text", text}, {"heal", contacts::healOfWire(text).has_value()}});
      },
      [](const std::string& from) { e2e::say({{"ev", "healSoon"}, {"peer", from}}); });
  // A lossy stretch of the way in, for the slices a test names.
  e2e::loseOpened(peer->root.messaging, e2e::loseOnTheWay);
  // The test's own lock, screen and sheets for links from outside.
  e2e::fillReachPorts(peer->root);
  app::bindRoot(peer->root);

  g_unix_fd_add(0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), e2e::onInput, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
