#pragma once
// The standing of a one-to-one chat as the page reads it: whether a request
// comes in or waits for its answer, whether writing is locked until the peer
// answers, whether links stay plain, whether the say-hi card shows, which
// banners stand at the top of the list, and which bar the bottom of the page
// is (its identity text lets the page's switcher animate a change of bar).
#include <cstdint>
#include <optional>
#include <string>

namespace velmo::screens::chat {

struct ChatStanding {
  bool settled = false;  // the standing reads have all finished
  bool isDev = false;
  bool support = false;
  bool accepted = false;
  bool engaged = false;
  bool vouched = false;
  bool blocked = false;
  bool keyHeld = false;
  // The peer's security code changed and the user has not dismissed it.
  bool keyChanged = false;
  // The acknowledgement that the user accepted the peer was lost.
  bool ackLost = false;
  // A scam-shield finding is shown for the chat.
  bool shield = false;
  bool loaded = false;
  bool stickersReady = false;
  bool noRows = true;
  std::int64_t gotCount = 0;
  int sentCount = 0;
  // The developers chat cannot be written to (the key is retired or the
  // anonymous name is not held here): the stop text.
  std::optional<std::string> devStop;
  std::optional<std::string> phoneOnlyLine;
  // The heal hold shown with the key-held card, when any.
  std::optional<std::string> healHoldShown;

  bool incomingRequest() const { return !accepted && gotCount >= 1 && !support; }
  bool waitsAccept() const { return !engaged && gotCount == 0 && !vouched && !isDev && !support; }
  bool requestLocked() const { return !engaged && gotCount == 0 && sentCount >= (isDev ? 5 : 2) && !vouched; }
  // The messages that may still go out before the lock: 30, or in the
  // developers chat before any answer 5 minus those sent (0 or less too).
  int roomLeft() const { return engaged || gotCount != 0 || vouched || !isDev ? 30 : 5 - sentCount; }
  bool plainLinks() const { return !isDev && ((!engaged && gotCount == 0) || (!accepted && gotCount > 0)); }
  bool sayHi() const {
    return loaded && settled && stickersReady && noRows && accepted && !engaged && sentCount == 0 && !blocked &&
           !keyHeld && !isDev && !support;
  }
  bool composerShown() const {
    return settled && !blocked && !devStop && !incomingRequest() && !requestLocked() && (!keyHeld || isDev);
  }
  // The banner at the top of the list: "request" for the user's own request
  // once something went out, "intro" for a request that came through
  // introductions, else "top-none" (also while a shield finding shows on an
  // unaccepted request, and in the developers chat).
  std::string requestBanner() const {
    if ((shield && !accepted) || isDev) return "top-none";
    if (!vouched || accepted || gotCount != 0) return engaged || gotCount != 0 || sentCount < 1 ? "top-none" : "request";
    return "intro";
  }
  bool ackLostShown() const { return ackLost && !blocked && !isDev; }
  bool keyChangedShown() const { return keyChanged && !keyHeld && !isDev; }
  // An incoming request's media stays hidden until it is accepted.
  bool heldBack(bool outgoing, bool hasMedia) const {
    return incomingRequest() && !vouched && !isDev && !outgoing && hasMedia;
  }
};

// The identity of the bottom bar: "bar_wait", "bar_blocked", "bar_dev_stop",
// "bar_request", "bar_locked", "bar_phone_only", "bar_held_<hold or key>" or
// "bar_composer", the first that applies.
std::string bottomBarOf(const ChatStanding& s);

}  // namespace velmo::screens::chat
