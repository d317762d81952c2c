#pragma once
// What the one-to-one chat screen asks of its neighbours below the screens:
// the sending claims and holds of the outbox, the link, the media sends in
// flight, the proof of work, sealing and the first-contact router, and the
// refresh of the chat list. The composition root implements it over the real
// layers; tests hand in scripted fakes. Interface thread only.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/db/session.h"
#include "messaging/chat/clocks.h"
#include "messaging/wire/envelope.h"
#include "runtime/not_yet.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "screens/chat_screen_media_ports.h"
#include "screens/chat_screen_tools_ports.h"
#include "screens/key_verification_screen_ports.h"
#include "ui/element.h"

namespace velmo::screens::chat {

using rt::Task;

// A sealed text and the identity whose store sealed it.
struct SealedText {
  std::string cipher;
  int ident = 0;
};

// How a seal failed, as the send draws it.
enum class SealFault {
  deviceSent,         // a linked computer already delivered it: counts as sent
  deviceCannotReach,  // this linked computer cannot write to the peer
  restarting,         // the session starts afresh, waits for an answer, or the key is held: stays sending
  devKeyCheck,        // the developers' key check failed
  other,
};

// The hello state of an old peer.
struct ChatHelloWait {
  bool update = false;
  std::optional<std::int64_t> updateAt;
  bool waits = false;
  bool operator==(const ChatHelloWait&) const = default;
};

// One sealed text to route: what the first-contact router is handed.
struct RouteAsk {
  std::string peer;
  std::string cipher;
  int ident = 0;
  std::optional<std::string> uid;
  bool backPaired = false;
  std::string onion;
  std::string xpub;
};

class ChatNeighbours {
 public:
  virtual ~ChatNeighbours() = default;

  // The database facade in force.
  virtual db::SessionPtr session() = 0;

  // The process-wide sending claims (the outbox skips a claimed uid).
  virtual bool claimSend(const std::string& uid) = 0;
  virtual void releaseSend(const std::string& uid) = 0;
  virtual bool sendClaimed(const std::string& uid) = 0;
  // The chat waits for the peer's card before texts go out.
  virtual bool waitsForCard(const std::string& peer) = 0;
  // Everyday sends are held by the lock.
  virtual bool everydayHeld() = 0;
  // The current container is the quiet one: nothing is sealed or sent.
  virtual bool quietContainer() = 0;
  // The media send of the uid is running somewhere in the process.
  virtual bool mediaInflight(const std::string& uid) = 0;

  // The link.
  virtual bool torReady() = 0;
  virtual bool linkUp() = 0;
  virtual bool online() = 0;
  // Sending reads as blocked by the link in its present state.
  virtual bool sendReadsBlocked() = 0;
  // The link view's line for a send that did not go out (none in the ready states).
  virtual std::optional<std::string> sendLine() = 0;

  // Sealing and routing.
  virtual Task<bool> hasSessionWith(std::string peer) = 0;
  virtual Task<std::int64_t> grindPow(std::string text) = 0;
  virtual messaging::SenderInfo sender() = 0;
  virtual Task<std::optional<std::string>> sharedBadge() = 0;
  virtual Task<SealedText> seal(std::string peer, std::string envelope) = 0;
  virtual SealFault sealFault(std::exception_ptr e) = 0;
  virtual Task<ChatHelloWait> helloWaitOf(std::string peer) = 0;
  virtual Task<bool> blockedAnywhere(std::string peer) = 0;
  // The first-contact router's choice and send: "ok", "parked" or an error text.
  virtual Task<std::string> routeText(RouteAsk ask) = 0;
  // Since when the chat's messages wait for the link, given the oldest waiting
  // row: none while the session with the peer waits for its answer, else the
  // later of that row's time and the peer's last answer to a new session.
  virtual std::optional<std::int64_t> waitFrom(const std::string& peer, std::optional<std::int64_t> oldest) = 0;

  // Frames of actions on one message, queued in the outbox and sent at once when possible.
  virtual Task<void> reactInChat(std::string peer, std::string uid, std::string emoji) = 0;
  virtual Task<void> editInChat(std::string peer, std::string uid, std::string text) = 0;
  virtual Task<void> unsendInChat(std::string peer, std::string uid) = 0;
  // Withdraws a large file offered to the peer; stops a running media send.
  virtual Task<void> takeDropBackOf(std::string uid) = 0;
  virtual void cancelMediaSend(const std::string& uid) = 0;

  // The chat list and the chat's revision.
  virtual void refreshContacts() = 0;
  // Removes the desktop notifications of the chat.
  virtual void clearNotificationsFor(const std::string& peer) = 0;
  virtual void chatChanged(const std::string& peer) = 0;
  // A diagnostic line.
  virtual void trace(const std::string& line) = 0;

  // The chat is on screen (no notification is raised for it) / no longer.
  virtual void claimChat(const std::string& peer) = 0;
  virtual void releaseChat(const std::string& peer) = 0;
  // The app lock is shut: nothing is marked read behind it.
  virtual bool lockShut() = 0;
  // The application's lifecycle, as the chat's clock follows it.
  virtual messaging::chat::ScreenLife& life() = 0;
  // Every change of the application's state (the link coming up among them).
  [[nodiscard]] virtual rt::Subscription listenState(std::function<void()> changed) = 0;
  // The chat's revision: it moves whenever something of the chat was stored
  // behind the page's back (an arrival, a reaction, an edit, a withdrawal, a receipt).
  virtual std::int64_t chatRev(const std::string& peer) = 0;
  // The page of the context is in front: not covered by another page (a
  // sheet or a menu over it does not count).
  virtual bool pageInFront(ui::BuildContext& ctx) = 0;

  // ---- the peer's standing and the answers of its bars
  // After the request was stored accepted: answers the peer's hello,
  // subscribes to the peer, sends the acknowledgement and lets held messages in.
  virtual Task<void> afterAccept(std::string peer) = 0;
  // Blocks the peer / lifts the block (the chat list follows).
  virtual Task<void> block(std::string peer) = 0;
  virtual Task<void> unblock(std::string peer) = 0;
  // Sends the acknowledgement of the acceptance again.
  virtual Task<void> retryAck(std::string peer) = 0;
  // The names of those who vouched, joined for a sentence.
  virtual std::string vouchNames(const std::vector<std::string>& names) = 0;
  // The safety-number page and the changed-key holds.
  virtual std::shared_ptr<TrustNeighbours> trust() = 0;
  // The peer's contact page (their key as the chat read it, maybe empty); completes when it closes.
  virtual Task<void> openContactPage(ui::BuildContext& ctx, std::string peer, std::string theirKey,
                                     std::optional<std::string> nickname) = 0;

  // ---- pictures, files and voice notes (their stand-in until the media layers are wired)
  virtual std::shared_ptr<ChatMediaNeighbours> media() { return notYetChatMedia(); }
  // ---- pins and the chats words can be handed to
  virtual std::shared_ptr<ChatToolNeighbours> tools() { return notYetChatTools(); }
};

// Stands in until a neighbour is wired: it refuses to seal or route (a text
// stays failed and stored unsent for the outbox), and counts everything as
// offline.
class NotYetChatNeighbours : public ChatNeighbours, public rt::NotYet {
 public:
  NotYetChatNeighbours() : rt::NotYet("ChatNeighbours") {}
  db::SessionPtr session() override { return db::currentSession(); }
  bool claimSend(const std::string&) override;
  void releaseSend(const std::string&) override;
  bool sendClaimed(const std::string&) override;
  bool waitsForCard(const std::string&) override { return false; }
  bool everydayHeld() override { return false; }
  bool quietContainer() override { return false; }
  bool mediaInflight(const std::string&) override { return false; }
  bool torReady() override { return false; }
  bool linkUp() override { return false; }
  bool online() override { return false; }
  bool sendReadsBlocked() override { return true; }
  std::optional<std::string> sendLine() override { return std::nullopt; }
  Task<bool> hasSessionWith(std::string) override { co_return false; }
  Task<std::int64_t> grindPow(std::string) override;
  messaging::SenderInfo sender() override { return {}; }
  Task<std::optional<std::string>> sharedBadge() override { co_return std::nullopt; }
  Task<SealedText> seal(std::string, std::string) override;
  SealFault sealFault(std::exception_ptr) override { return SealFault::other; }
  Task<ChatHelloWait> helloWaitOf(std::string) override { co_return ChatHelloWait{}; }
  Task<bool> blockedAnywhere(std::string) override { co_return true; }
  Task<std::string> routeText(RouteAsk) override { co_return "error: no transport"; }
  std::optional<std::int64_t> waitFrom(const std::string&, std::optional<std::int64_t> oldest) override {
    return oldest;
  }
  Task<void> reactInChat(std::string, std::string, std::string) override;
  Task<void> editInChat(std::string, std::string, std::string) override;
  Task<void> unsendInChat(std::string, std::string) override;
  Task<void> takeDropBackOf(std::string) override { co_return; }
  void cancelMediaSend(const std::string&) override { asked("cancelMediaSend"); }
  void refreshContacts() override { asked("refreshContacts"); }
  void clearNotificationsFor(const std::string&) override { asked("clearNotificationsFor"); }
  void chatChanged(const std::string&) override { asked("chatChanged"); }
  void trace(const std::string& line) override;
  void claimChat(const std::string&) override { asked("claimChat"); }
  void releaseChat(const std::string&) override { asked("releaseChat"); }
  // Taken as shut: nothing is marked read while the lock cannot be asked.
  bool lockShut() override { return true; }
  // In front, never changing.
  messaging::chat::ScreenLife& life() override;
  Task<void> openContactPage(ui::BuildContext&, std::string, std::string, std::optional<std::string>) override {
    asked("openContactPage");
    co_return;
  }
  rt::Subscription listenState(std::function<void()>) override { return {}; }
  std::int64_t chatRev(const std::string&) override {
    asked("chatRev");
    return 0;
  }
  // The top route of its navigator.
  bool pageInFront(ui::BuildContext& ctx) override;
  // The answers refuse: nobody is taken for accepted, blocked or unblocked.
  Task<void> afterAccept(std::string) override;
  Task<void> block(std::string) override;
  Task<void> unblock(std::string) override;
  Task<void> retryAck(std::string) override;
  // Joined with commas.
  std::string vouchNames(const std::vector<std::string>& names) override;
  // The trust layer's own stand-in.
  std::shared_ptr<TrustNeighbours> trust() override;
};

}  // namespace velmo::screens::chat
