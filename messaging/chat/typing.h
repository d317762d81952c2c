#pragma once
// Typing signals and capability words of one-to-one chats.
//
// The sending side: a composer change of a chat on screen may send a tiny
// sealed typing envelope straight to the peer's onion service (never through a
// relay), paced to one per 5 s per chat, with a peer that fails paused for 60,
// 120 and then 300 s. The receiving side: an opened typing envelope from the
// onion inbox turns the chat's indicator on for 7 s, unless it was written
// before the newest ordinary message of that peer (the chat's floor).
// Capability words ("cp") go into every sealed one-to-one envelope and are
// taken from every filed one.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "messaging/inbound.h"
#include "messaging/ports.h"
#include "messaging/receive/receive_ports.h"
#include "runtime/not_yet.h"
#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "signal/ports.h"
#include "vault/router.h"

namespace velmo::messaging {

// ---- the decisions -------------------------------------------------------------------------

struct TypingSendFacts {
  bool switchOn = false, decoyView = false, held = false, locked = false, inFront = false, reading = false,
       peerChat = false, accepted = false, pairedBack = false, blocked = false, peerTypes = false, hasOnion = false,
       privateRoute = false, torUp = false, linkUp = false, bridged = false, archived = false;
};
bool typingMaySend(const TypingSendFacts& f);

struct TypingShowFacts {
  bool switchOn = false, privateRoute = false, decoyView = false, locked = false, inFront = false;
  vault::RouteTo route = vault::RouteTo::dropped;
  bool answered = false, blocked = false, developers = false, group = false;
  std::optional<std::int64_t> writtenAt;
  std::int64_t floor = 0;
  bool bridged = false, archived = false;
};
bool typingMayShow(const TypingShowFacts& f);

// The typing envelope: "wrem/1:{"ty":1,"w":<ms>}".
std::string wrapTyping(std::int64_t writtenMs);

// What a composer change means for typing: none when the text did not change,
// else (has text after trimming, focused and not taking a draft in).
std::optional<std::pair<bool, bool>> composerEdit(const std::string& previous, const std::string& current,
                                                  bool takingDraft, bool focused);

// An envelope text with "cp" set to the own one-to-one words. A group envelope
// (one with "g"), a text that is not a "wrem/1:" JSON object, and any other
// text come back unchanged.
std::string capsPut(const std::string& envelope);

// ---- pacing and indicators -----------------------------------------------------------------

class TypingPacer {
 public:
  // Whether a signal may go for the chat now; when it may, the chat's last
  // signal is now and it is marked as going.
  bool take(const std::string& chat, const std::string& peer);
  // The send ended: a success clears the peer's failures, a failure pauses the
  // peer for 60, 120 and then 300 s.
  void done(const std::string& chat, bool sent, const std::string& peer);
  // Nothing was handed to the engine (the 5 s spacing still counts).
  void spent(const std::string& chat);
  // A new Tor attempt: every failure count and pause is forgotten.
  void freshRoute();

  bool going(const std::string& chat) const { return going_.count(chat) > 0; }
  // The moment (monotonic ms) before which nothing goes to the peer; none when not paused.
  std::optional<std::int64_t> pausedUntil(const std::string& peer) const;

 private:
  std::map<std::string, std::int64_t> last_;  // chat → monotonic µs of the last take
  std::set<std::string> going_;
  std::map<std::string, int> fails_;
  std::map<std::string, std::int64_t> pausedUntil_;  // peer → monotonic ms
};

class TypingBoard {
 public:
  TypingBoard() = default;
  TypingBoard(const TypingBoard&) = delete;
  TypingBoard& operator=(const TypingBoard&) = delete;

  // The chat's indicator (made off at its first use).
  rt::ValueNotifier<bool>& of(const std::string& chat);
  // A signal heard: the indicator is on for the next 7 s.
  void heard(const std::string& chat);
  // An ordinary message of the peer: the floor rises to its written time and
  // the indicator goes off.
  void message(const std::string& chat, std::optional<std::int64_t> writtenAt);
  std::int64_t floorOf(const std::string& chat) const;
  // Every running indicator off.
  void clearAll();

 private:
  void off(const std::string& chat);
  std::map<std::string, std::unique_ptr<rt::ValueNotifier<bool>>> shown_;
  std::map<std::string, rt::Timer> timers_;
  std::map<std::string, std::int64_t> floors_;
};

// ---- the state's part ----------------------------------------------------------------------

// A peer as typing sees it: the database that holds its chat, the chat key
// and its contact row's facts. No row: `row` is false.
struct TypingPeer {
  vault::RouteTo route = vault::RouteTo::dropped;
  DbPtr db;
  std::string chatKey;
  bool row = false;
  bool accepted = false, pairedBack = false, blocked = false, peerTypes = false, archived = false;
  std::string onion;
};

// What typing reads of the application and reaches through it.
class TypingWorld {
 public:
  virtual ~TypingWorld() = default;
  virtual bool decoyView() = 0;
  // The everyday identity is held or a wipe is under way.
  virtual bool held() = 0;
  virtual bool locked() = 0;
  virtual bool inFront() = 0;
  // The chat is open on screen.
  virtual bool reading(const std::string& peer) = 0;
  virtual bool privateRoute() = 0;
  virtual bool torUp() = 0;
  virtual bool linkUp() = 0;
  virtual bool bridged() = 0;
  virtual bool developers(const std::string& peer) = 0;
  // The counter the receive side advances whenever it drops its opened state.
  virtual std::int64_t openedGen() = 0;
  // The peer's chat, routed with the envelope's group (none: no route for it).
  virtual Task<std::optional<TypingPeer>> peerOf(std::string peer, std::optional<std::string> group) = 0;
  // The chat key of the peer under the container of the database that owns it.
  virtual std::string typingKey(const std::string& peer) = 0;
  // Seals over a settled session only (throws the Signal layer's refusals).
  virtual Task<std::string> seal(std::string peer, std::string text) = 0;
  // The engine's typing send; "ok" means sent.
  virtual Task<std::string> send(std::string onion, std::string sealed) = 0;
  // Takes the envelope's capability words for the peer; true when they changed.
  virtual Task<bool> takeCaps(std::string peer, UnwrappedMessage message, DbPtr db) = 0;
  virtual void debug(const std::string& line) = 0;
};

// Whether an arrival counts as an ordinary message for the typing floor and
// the caps: no receipt, group control, introduction, need, pin, vote, poll
// close, reaction, edit or unsend.
bool typingOrdinary(const UnwrappedMessage& m);

class Typing {
 public:
  explicit Typing(std::shared_ptr<TypingWorld> world) : world_(std::move(world)) {}

  TypingPacer pacer;
  TypingBoard board;
  bool on = true;  // the user's switch (true until read)
  bool lockHooked = false;

  // A composer change of a one-to-one chat on screen.
  Task<void> edit(std::string peer, bool hasText, bool focused);
  // An opened typing envelope from the onion inbox.
  Task<void> came(std::string peer, UnwrappedMessage message);
  // An opened arrival of the everyday or vault database.
  void answered(const std::string& peer, const UnwrappedMessage& message);
  void answered(const std::string& peer, const std::optional<std::string>& group, bool ordinary,
                std::optional<std::int64_t> writtenAt);
  bool still(std::int64_t generation);
  // Every indicator off.
  void clear() { board.clearAll(); }
  // The switch was read or set (off clears every indicator).
  void setOn(bool value);

  TypingWorld& world() { return *world_; }

 private:
  std::shared_ptr<TypingWorld> world_;
};

// The setting key of the switch, and its reading (true when missing) and writing.
inline constexpr const char* kTypingOnKey = "velmo.typing.on";
Task<bool> loadTypingOn(std::string containerId);
Task<void> saveTypingOn(bool value, std::string containerId);

// ---- the neighbours' ports -------------------------------------------------------------------

// The receive side's typing: arrivals to came, the opened state's reset to clear.
class TypingArrivals final : public TypingIn {
 public:
  explicit TypingArrivals(std::function<Typing*()> typing) : typing_(std::move(typing)) {}
  void typingCame(const std::string& peer, const UnwrappedMessage& message) override;
  void typingClear() override;

 private:
  std::function<Typing*()> typing_;
};

// Finishing an envelope for the peer: writes the own capability words into
// every one-to-one envelope but the developers chat's. The screenshot word,
// the v4 opener fields and the identity door go to the port it wraps; while
// those are not built it still counts as the frames' stand-in.
class CapsSealFrames final : public signal::SealFrames, public rt::NotYet {
 public:
  explicit CapsSealFrames(std::shared_ptr<signal::SealFrames> rest);
  std::string shotsOnWire(const std::string& peer, const std::string& text) override;
  Task<std::string> v4OpenerFields(const std::string& peer, const std::string& text) override {
    return rest_->v4OpenerFields(peer, text);
  }
  Task<std::pair<int, std::string>> doorFor(const std::string& peer, const std::string& text) override {
    return rest_->doorFor(peer, text);
  }

 private:
  std::shared_ptr<signal::SealFrames> rest_;
};

}  // namespace velmo::messaging
