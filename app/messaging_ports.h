#pragma once
// The messaging pipeline's meeting points with the application core: the
// state's own identity, listeners, wipe flag and trace (AppCore), its link
// state and the core's relay catch-up (RouteState), the outbox calls of the
// boot and its loops, the Signal layer's key holds served by the outbox, and
// the main Signal store's hooks into the outbox. Each reads the current
// AppState when it is called (the composition root makes them before the
// state exists).
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/db/session.h"
#include "app/ports.h"
#include "runtime/not_yet.h"
#include "messaging/chat/drafts.h"
#include "messaging/chat/typing.h"
#include "messaging/filing/filing_ports.h"
#include "messaging/filing/message_ports.h"
#include "messaging/ports.h"
#include "messaging/receive/receive_ports.h"
#include "signal/ports.h"
#include "vault/ports.h"

namespace velmo::messaging {
class Messaging;
}

namespace velmo::vault {
class VaultRouter;
}

namespace velmo::app {

class AppState;

class StateAppCore final : public messaging::AppCore {
 public:
  std::string myWremId() override;
  std::string myOnion() override;
  std::string myEdPub() override;
  std::string myXPub() override;
  rt::Task<std::optional<std::string>> sharedBadge() override;
  void notifyListeners() override;
  bool wipeBegun() override;
  void trace(const std::string& line) override;
};

class StateRouteState final : public messaging::RouteState {
 public:
  bool linkUp() override;
  std::pair<std::int64_t, std::int64_t> catchupState() override;
};

// The containers as the session facade and the lock's stored state tell them:
// the everyday binding is quiet while the session's primary database is a
// quiet (decoy) container, the open vault is the session's, the stored lock
// state gives the quiet flag and the PIN table, and whether the vault router
// keeps a peer is the router's own answer. Its cards, blocks and seals are
// not reached through this port: they answer none and a seal is refused (the
// caller keeps what it would seal).
class SessionContainers final : public messaging::Containers {
 public:
  using RouterOf = std::function<const vault::VaultRouter&()>;
  // router: the router to ask (none: the process's one).
  explicit SessionContainers(RouterOf router = nullptr);
  bool everydayQuiet() override;
  // The quiet flag of the stored lock state as last read or written (quiet until one was read).
  bool quietNow() override;
  rt::Task<std::optional<bool>> quietRead() override;
  rt::Task<bool> pinTableKept() override;
  messaging::DbPtr openVault() override;
  rt::Task<std::optional<messaging::RouterCard>> cardOf(std::string peer) override;
  rt::Task<bool> routerBlocks(std::string peer) override;
  bool routerKeeps(const std::string& peer) override;
  rt::Task<bool> seal(std::string id, messaging::Unsealed note) override;
  rt::Task<bool> sealedHas(std::string id) override;
  rt::Task<void> refreshHiddenCards() override;
  bool isHidden(const std::string& peer) override;

 private:
  RouterOf router_;
};

// The vault side of opening arrivals. The kept ids are the ids the vault
// router knows (hidden chats, members of hidden groups, gone chats), the
// chats whose move between the everyday and the vault database is under way
// and, while the session has its vault open, the vault's hidden peers; the
// receive path tries their sessions and never takes their arrivals for a
// deleted peer's. The router reads its table before its ids are first given,
// so an arrival of a hidden chat is never opened as a stranger's because the
// table had not been read yet (a read that fails fails the call: the arrival
// comes again). afterClose waits for a closing of the vault under way; a
// close that failed has finished as well.
//
// The moves and closes are those of the vault application when one runs in
// the process; without one (the desktop's root today) no chat is moved and no
// vault closes, so none is kept for a move and nothing is waited for.
class RouterKeptChats final : public messaging::KeptChats {
 public:
  using RouterOf = std::function<vault::VaultRouter&()>;
  using SessionOf = std::function<db::SessionPtr()>;
  struct VaultWork {
    // The chats (and members of moved groups) whose move is under way.
    std::function<std::set<std::string>()> moving;
    // The closing of the vault under way, or none.
    std::function<std::optional<rt::Task<void>>()> closing;
  };
  // router: the router to read (none: the process's one); session: the
  // session whose open vault gives hidden peers (none: the current one).
  explicit RouterKeptChats(RouterOf router = nullptr, SessionOf session = nullptr, VaultWork work = {});
  rt::Task<std::set<std::string>> keptIds() override;
  bool routerKeeps(const std::string& peer) override;
  rt::Task<void> afterClose() override;

 private:
  rt::Task<void> routerRead(vault::VaultRouter& router);

  RouterOf router_;
  SessionOf session_;
  VaultWork work_;
  std::optional<rt::Task<void>> reading_;
};

// The outbox of the current state's messaging; a call that fails at once
// gives a failed task (or, for the drain's start, a trace line) instead of
// throwing into the boot.
class StateOutboxCalls final : public OutboxCalls {
 public:
  rt::Task<void> readDecoyMark() override;
  void startOutboxDrain() override;
  rt::Task<void> sendOpenersAgain() override;
};

// The chats' screenshot rules as far as the rows tell them: a chat's own rule
// is read from the session's database of the container named (a failed read,
// or a container the session does not hold, answers false). The card and the
// turning of rules are not built yet: those calls go to the NotYet stand-in,
// and the port is still listed as one.
class RowCaptureRules final : public CaptureRules, public rt::NotYet {
 public:
  explicit RowCaptureRules(std::shared_ptr<CaptureRules> rest);
  rt::Task<void> readShotsCard() override { return rest_->readShotsCard(); }
  rt::Task<std::vector<std::string>> shotsCanTurnOn() override { return rest_->shotsCanTurnOn(); }
  rt::Task<void> turnShots(std::string chat, bool on) override { return rest_->turnShots(std::move(chat), on); }
  rt::Task<bool> chatShotsOf(std::string db, std::string chat) override;

 private:
  std::shared_ptr<CaptureRules> rest_;
};

// The current state's receiving: listening and the arrivals of the poll loops.
// With no state nothing is taken: every relay event counts as failed (it comes
// again) and the onion drain fails (its caller keeps nothing it cannot file).
class StateReceiving final : public Receiving {
 public:
  rt::Task<void> listenAtStart() override;
  rt::Task<void> receiveOnion(std::vector<std::string> frames) override;
  rt::Task<std::vector<std::int64_t>> receiveRelay(std::vector<engine::RelayMsg> frames,
                                                   std::shared_ptr<std::map<std::int64_t, std::string>> held,
                                                   RelayReached reached, RelayWritten written) override;
  rt::Task<void> unlistenOldBlocks() override;
};

// What filing and the message path ask of the state: the chat list reloads,
// the screenshot rule that hides notification content, the lock, and the last
// restore (none lands on this build yet, so none is known).
class StateFilingApp final : public messaging::FilingApp, public messaging::ChatPreviews {
 public:
  rt::Task<void> refreshContacts() override;
  rt::Task<void> refreshGroups() override;
  rt::Task<bool> shotsBlock(messaging::DbPtr db, std::string peer) override;
  bool locked() override;
  std::optional<std::int64_t> restoreCut() override;
};

// The Signal layer's held test and key-changed flag, served by the outbox;
// with no state a peer counts as held.
class StateKeyHolds final : public signal::KeyHolds {
 public:
  rt::Task<bool> held(const std::string& peer, bool strict) override;
  rt::Task<void> changed(const std::string& peer) override;
  void stored() override;
};

// What typing reads of the current state. With no state nothing is in front,
// so nothing is sent or shown. The bridged gate reads the core's bridge report
// each time: shut while a bridge is or may be in use, and when the report does
// not read.
class StateTypingWorld final : public messaging::TypingWorld {
 public:
  bool decoyView() override;
  bool held() override;
  bool locked() override;
  bool inFront() override;
  bool reading(const std::string& peer) override;
  bool privateRoute() override;
  bool torUp() override;
  bool linkUp() override;
  bool bridged() override;
  bool developers(const std::string& peer) override;
  std::int64_t openedGen() override;
  rt::Task<std::optional<messaging::TypingPeer>> peerOf(std::string peer, std::optional<std::string> group) override;
  std::string typingKey(const std::string& peer) override;
  rt::Task<std::string> seal(std::string peer, std::string text) override;
  rt::Task<std::string> send(std::string onion, std::string sealed) override;
  rt::Task<bool> takeCaps(std::string peer, UnwrappedMessage message, messaging::DbPtr db) override;
  void debug(const std::string& line) override;
};

// The process's typing state, over the current state.
messaging::Typing& stateTyping();

// Whether a chat's draft is typed on screen now: the application is in front,
// the lock is open and that chat is on screen.
bool draftTypedIn(const std::string& id, bool group);
// Empties the composers of the open screens of a chat whose draft has expired
// (of the one-to-one screens that opened it under that container).
void emptyComposerOf(const std::string& containerId, const std::string& id, bool group);

// The drafts of the everyday database that serves now. The language change
// is the delivery layer's and stays at its stand-in.
class StateDrafts final : public Drafts {
 public:
  void flushDrafts() override;
  rt::Task<void> restoreKeptDrafts() override;
  rt::Task<void> sweepDrafts() override;
  rt::Task<void> restartKeepingDrafts(std::function<rt::Task<void>()> restart) override;
  rt::Task<void> languageChanged() override;
};

// Each chat's settings with the typing switch read and the search index filled
// for real; the voice disguise goes to the port it wraps (still its stand-in).
class TypingChatSettings final : public ChatSettings, public rt::NotYet {
 public:
  explicit TypingChatSettings(std::shared_ptr<ChatSettings> rest);
  rt::Task<std::optional<bool>> voiceDisguiseOf(std::string chat, bool group) override {
    return rest_->voiceDisguiseOf(std::move(chat), group);
  }
  rt::Task<void> setVoiceDisguise(std::string chat, bool on, bool group) override {
    return rest_->setVoiceDisguise(std::move(chat), on, group);
  }
  rt::Task<void> loadTypingPref() override;
  // The search index's fill of the everyday database and, while it is open,
  // the vault's (which stops when the vault shuts or is another one).
  rt::Task<void> fillSearch() override;

 private:
  std::shared_ptr<ChatSettings> rest_;
};

// The core's relay catch-up state "<catching> <count>"; (0, 0) for anything else.
std::pair<std::int64_t, std::int64_t> parseCatchup(const std::string& text);

// Fills the messaging pipeline's real ports and the Signal layer's key holds
// (the contact reach and the Signal sessions in their least form).
void addRealMessaging(messaging::MessagingPorts& ports, signal::SignalPorts& signalPorts);

// The messaging pipeline of the current state (none while there is no state).
messaging::Messaging* currentMessaging();

// Fills the vault's and the wipe's ports that the messaging pipeline serves:
// the receive path across a side switch, the sealed records an opened vault
// drains, and what a wipe makes the pipeline forget; and filing's sealing of
// hidden chats' arrivals into the process's vault router (no vault
// application runs in this process, so none closes or moves).
void addVaultMessaging(vault::VaultPorts& vaultPorts, vault::WipePorts& wipePorts,
                       messaging::MessagingPorts& messagingPorts);

// Connects the main Signal store's hooks to the state's outbox.
void connectSignalHooks();

}  // namespace velmo::app
