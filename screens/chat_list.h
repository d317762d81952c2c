#pragma once
// The chats tab of the home: a column with the places of the home head, the
// status cards, the quick tiles and the pins (the head and pins are filled by
// the home's next parts), and below them, cross-faded, either the chat list
// or the welcome of an empty list. The list shows in fixed sections the
// pinned developers chat, the groups and rooms under their head, and the
// one-to-one chats under "Chats" with the developers chat slotted among them
// by time. It is built lazily (only the rows in view are built and laid out);
// rows grow in, fold away and glide in place as the row sets say; a right
// click, the Menu key or Shift+F10 opens a row's menu; pulling the list 72
// past its top (a drag, or the wheel's overscroll) opens the search once per pull.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "screens/chat_list_model.h"
#include "screens/chat_list_ports.h"
#include "ui/element.h"

namespace velmo::screens {

struct ChatListMetrics {
  static constexpr double avatar = 44;
  static constexpr double tile = 36;
  static constexpr double tileRadius = 10;
  static constexpr double tileBorder = 0.6;
  static constexpr double tileLetter = 18;
  static constexpr double rowPadX = 16;
  static constexpr double rowPadY = 10;
  static constexpr double avatarGap = 12;
  static constexpr double name = 14;
  static constexpr double status = 10.5;
  static constexpr double queued = 10;
  static constexpr double line = 12;
  static constexpr double lineGap = 2;
  static constexpr double headSize = 10;
  static constexpr double headLetter = 0.14;
  static constexpr double headPadTop = 14;
  static constexpr double headPadBottom = 6;
  static constexpr double sectionGap = 10;
  static constexpr double bottomSpace = 16;
  static constexpr double unreadEdge = 2;
  static constexpr double unreadFill = 0.06;
  static constexpr double blockedFade = 0.4;
  static constexpr double glyph = 12;
  static constexpr double pinGlyph = 11;
  static constexpr double glyphGap = 4;
  static constexpr double pillGap = 6;
  static constexpr double pillSize = 8;
  static constexpr double pillRadius = 6;
  static constexpr double tick = 14;
  static constexpr double tickBorder = 1.5;
  static constexpr double tickCheck = 8;
  static constexpr double hiddenGap = 5;
  static constexpr double actionGlyph = 13;
  static constexpr double actionGap = 4;
  static constexpr double actionPadX = 9;
  static constexpr double actionPadY = 4;
  static constexpr double actionBorder = 0.5;
  static constexpr double actionScale = 0.92;
  static constexpr double pullToSearch = -72;
  static constexpr double estimatedRow = 64;
  static constexpr int tileColourMs = 260;
  static constexpr int hiddenInMs = 240;
  static constexpr int hiddenOutMs = 160;
  static constexpr int shiftMs = 300;
  static constexpr int enterMs = 360;
  static constexpr int enterSlotMs = 45;
  static constexpr double enterRise = 12;
};

// What the chats tab is given by the home.
struct ChatsTabProps {
  std::vector<ListContact> contacts;
  std::vector<ListGroup> groups;
  std::optional<ListDev> devRow;
  std::optional<std::string> expiredRoom;
  std::function<void(const std::string&)> onOpenChat, onOpenDev, onOpenGroup;
  std::function<void()> onAdd, onNewGroup, onRoom, onSearch;
  // The home head, cards, tiles and pins above the list (none until they land).
  std::vector<ui::El> above;
  std::shared_ptr<ChatListNeighbours> n;
};

class ChatsTab final : public ui::StatelessElement {
 public:
  using Props = ChatsTabProps;
  explicit ChatsTab(ChatsTabProps p) : props(std::move(p)) {}
  ChatsTabProps props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// The list itself (the tab shows it when there is a visible chat or a group).
class ContactList final : public ui::StatefulElement {
 public:
  using Props = ChatsTabProps;
  explicit ContactList(ChatsTabProps p) : props(std::move(p)) {}
  ChatsTabProps props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// The welcome of an empty list: the developers row when there is one, the
// groups head and the empty state.
// The empty list's mark: the person-with-plus disc pops in over its first
// 300 ms and sends out two amber ripples, one after the other, once; then it
// stays still. Under reduced motion it is still from the start.
struct EmptyMarkMetrics {
  static constexpr double side = 92;
  static constexpr double disc = 56;
  static constexpr double icon = 26;
  static constexpr double rippleGrowth = 36;
  static constexpr double rippleOpacity = 0.12;
  static constexpr double popFrom = 0.85;
  static constexpr int ringMs = 2600;
  static constexpr int popMs = 300;
  static constexpr double glowOpacity = 0.16, glowBlur = 26, glowSpread = 2;
};

// The two ripples at ring value v (0 to 1): each one's diameter and opacity;
// an opacity of 0 draws nothing.
struct EmptyRipple {
  double diameter = 0, opacity = 0;
};
EmptyRipple emptyRippleAt(int k, double v);
// The disc's scale at ring value v.
double emptyMarkScaleAt(double v);

class EmptyMark final : public ui::StatefulElement {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

class EmptyWithDev final : public ui::StatelessElement {
 public:
  using Props = ChatsTabProps;
  explicit EmptyWithDev(ChatsTabProps p) : props(std::move(p)) {}
  ChatsTabProps props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// Pull to search: fires once per pull past the threshold; an offset at or
// past the top again clears it.
class PullToSearch {
 public:
  // Answers true when this update opens the search.
  bool update(double pixels, bool byUser);

 private:
  bool pulled_ = false;
};

// The row entrance of the first showing of the list in a run: the row fades
// in and rises 12 units after slot × 45 ms (not behind the lock, not under
// reduced motion).
class Enter final : public ui::StatefulElement {
 public:
  struct Props {
    int index = 0;
    bool held = false;  // the app lock holds the application
    ui::El child;
  };
  explicit Enter(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// The hidden mark: a crossed eye in violet after a chat's name while it lives in the vault.
ui::El hiddenMark(bool hidden);

}  // namespace velmo::screens
