#pragma once
// The count badge: the small rounded number beside a chat row, a pin or a
// button that says how many unread messages, requests or new items wait
// there. When the number changes the digits roll up (an increase) or down (a
// decrease); when it drops below one the badge shrinks away, and it pops in
// when a count comes up. The digits are never localised: a count is always
// written in Western digits.
//
// Under reduced motion every change is a plain fade of 120 ms and the badge
// does not resize with an animation.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ui/animation.h"
#include "ui/element.h"
#include "ui/geometry.h"

namespace velmo::controls {

// The badge's timings and proportions.
struct CountBadgeLook {
  static constexpr int max = 99;                      // the largest count written out at every use
  static constexpr double ringWidth = 1.5;
  static constexpr double lineHeight = 1.25;
  static constexpr double rollFrom = 0.9;             // the new text slides in from 90 % of its height
  static constexpr double popFrom = 0.4;              // the badge scales from 0.4 to 1
  static constexpr double fullyRound = 999;           // a corner radius that rounds any badge fully
  static constexpr ui::Duration resize{200};          // the badge follows its text's width (ease-out cubic)
  static constexpr ui::Duration roll{240};            // old and new digits swap
  static constexpr ui::Duration rollStill{120};
  static constexpr ui::Duration appear{260};
  static constexpr ui::Duration disappear{160};
  static constexpr ui::Duration popStill{120};
};

class CountBadge final : public ui::StatefulElement {
 public:
  struct Props {
    std::int64_t count = 0;          // below 1 the badge is not drawn
    std::int64_t max = CountBadgeLook::max;
    double fontSize = 10;
    double minWidth = 18;            // one digit gives a circle
    ui::EdgeInsets inset = ui::EdgeInsets::symmetric(6, 1.5);
    std::optional<ui::Color> fill;       // the accent when none
    std::optional<ui::Color> textColor;  // onAmber when none
    std::optional<ui::Color> ring;       // a 1.5 outline when given
    std::function<std::string(std::int64_t)> textOf;  // replaces the default text
    double start = 0;                // space kept before the badge on its start side
  };
  explicit CountBadge(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;

  // The text shown for a count: textOf's when given, else the count up to
  // max in plain decimal digits, else max followed by "+".
  static std::string textFor(const Props& p, std::int64_t count);

  // The badge as each place of the program uses it (the count is the only input).
  static Props forRow(std::int64_t count);     // chat, group and developers rows of the chat list
  static Props forPin(std::int64_t count);     // the requests and support pins of the chats tab
  static Props forJump(std::int64_t count);    // the jump-to-latest button of a conversation
  static Props forPinned(std::int64_t count);  // the pinned-messages button: "99" for 100 and more
};

// The state of a badge (tests read how it is drawn).
class CountBadgeState final : public ui::State<CountBadge> {
 public:
  void initState() override;
  void didUpdateElement(const CountBadge& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;

  // Whether the last change of the count was an increase (true at first).
  bool up() const { return up_; }
  // The text coming in (or shown) and the one leaving while the digits roll.
  const std::string& shownText() const { return shown_; }
  const std::optional<std::string>& leavingText() const { return leaving_; }
  // How far the digits have rolled (1 when settled) and the badge has popped in (0 gone, 1 in).
  double rollValue() const;
  double popValue() const;
  // The vertical shifts, as shares of the text's height, of the incoming and the leaving text now.
  double incomingShift() const;
  double leavingShift() const;
  // The scale of the whole badge now.
  double scale() const;

 private:
  bool still() const;
  void rebuild();
  ui::Controller roll_, pop_;
  rt::ListenerHandle rollTick_, popTick_;
  std::string shown_;
  std::optional<std::string> leaving_;
  bool up_ = true;
  bool visible_ = false;
};

}  // namespace velmo::controls
