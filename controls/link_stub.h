#pragma once
// Small parts inside and around message bubbles and chat pages:
// - LinkStub: the strip under a message that carries a web link: the link's
//   domain and, when a preview was fetched, its title and who fetched it; a
//   tap opens the link outside (only web addresses ever leave);
// - RoomInviteCard: the card a room link becomes inside a message: the room's
//   name, how long it stays open and a Join button, or that it has closed;
// - MovedStrip: what both composers show instead of themselves once the
//   identity has moved to another device;
// - ownClearLine, ownBlockLine, ownChatEndsHere: the detail lines of the clear
//   and block confirmations, which say "this computer only" on a computer
//   linked to the user's phone.
// The screens pass plain values: the domain a link card shows is the
// messaging layer's domainOf of the link.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "groups/room_links.h"
#include "ui/element.h"

namespace velmo::controls {

// True on a computer linked to the user's phone: what is cleared or blocked
// here ends on this computer.
bool ownChatEndsHere();
// The detail line of the clear-chat confirmation (the chat screen passes
// false, the group info screen true).
std::string ownClearLine(bool group);
// The detail line of the block confirmation (the chat screen passes true, the
// contact page false).
std::string ownBlockLine(bool fromChat);

class LinkStub final : public ui::StatefulElement {
 public:
  struct Props {
    std::string url;
    std::string domain;                // the link's host without "www.", or the trimmed link
    std::optional<std::string> title;  // the link preview's title
    bool mine = false;                 // in the user's own (accent) bubble
    bool fetched = false;              // the preview was fetched over Tor
  };
  explicit LinkStub(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class RoomInviteCard final : public ui::StatefulElement {
 public:
  struct Props {
    groups::RoomLink link;
    std::string text;  // the link as written in the message
    bool mine = false;
    // What Join does; following the text from the card's place when empty.
    std::function<void()> onJoin;
  };
  explicit RoomInviteCard(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
  // Whether the link's room has ended now: its end time has come, or this
  // container has seen it end.
  static bool ended(const groups::RoomLink& link);
};

// The card as the link text of messages makes it (its invite card builder).
ui::El roomInviteCard(const groups::RoomLink& link, const std::string& text, bool onAccent,
                      std::function<void()> follow);

class MovedStrip final : public ui::StatelessElement {
 public:
  ui::El build(ui::BuildContext& ctx) const override;
};

}  // namespace velmo::controls
