#pragma once
// A message text with every link of the app's own scheme made a short
// tappable label ("Join " and the room's name, "Add " and the inviter's id, or
// "Velmo link"); a message that is nothing but one room link becomes the room
// invite card. A tap follows the link (followVelmoLink). The chat screens put
// their message text in it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/link_follow.h"
#include "groups/room_links.h"
#include "ui/element.h"
#include "ui/text.h"

namespace velmo::controls {

// The label of a link in a text.
std::string velmoLinkLabel(const std::string& link);

// One link label's tap, owned by the text's state: stopped and let go before
// the next build and on disposal, after which a tap does nothing.
class LinkTap {
 public:
  explicit LinkTap(std::function<void()> onTap);
  ~LinkTap();
  LinkTap(const LinkTap&) = delete;
  LinkTap& operator=(const LinkTap&) = delete;
  void tap() const;
  void dispose() { onTap_ = nullptr; }
  bool disposed() const { return !onTap_; }
  // The taps alive in the process (the leak check of long conversations).
  static std::size_t alive();

 private:
  std::function<void()> onTap_;
};

// The card a message that is exactly one room link becomes: made with the link,
// the link's text as written and the accent-filled flag; `follow` follows the
// text. By default the room invite card of controls/link_stub.h.
using RoomInviteCardBuilder =
    std::function<ui::El(const groups::RoomLink&, const std::string& text, bool onAccent, std::function<void()> follow)>;
RoomInviteCardBuilder& roomInviteCardBuilder();

class VelmoLinkText final : public ui::StatefulElement {
 public:
  struct Props {
    std::string text;
    ui::TextStyle style;
    ui::Color linkColour;
    bool onAccent = false;
    // What a tap does with a link; followVelmoLink from this text's place when empty.
    std::function<void(const std::string& link)> onLink;
  };
  explicit VelmoLinkText(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class VelmoLinkTextState final : public ui::State<VelmoLinkText> {
 public:
  ~VelmoLinkTextState() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  const std::vector<std::shared_ptr<LinkTap>>& taps() const { return taps_; }

 private:
  void dropTaps();
  void follow(const std::string& link);
  std::vector<std::shared_ptr<LinkTap>> taps_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The pieces of a text as it is drawn: plain runs and link labels, in order.
struct LinkTextPiece {
  std::string text;                 // the words, or the label
  std::optional<std::string> link;  // set on a label
  bool operator==(const LinkTextPiece&) const = default;
};
std::vector<LinkTextPiece> linkTextPieces(const std::string& text);

}  // namespace velmo::controls
