#pragma once
// The banners and bars of a chat's standing: at the top of the list the
// request banner of the user's own waiting request, the introduction banner,
// the line that the peer may not know the request was accepted, and the
// changed security code; at the bottom, in the composer's place, the accept /
// decline / block bar of an incoming request, the lock bar while writing
// waits for an answer, and the blocked bar. Each is a plain description built
// from what the page hands it; the page decides when each shows.
#include <functional>
#include <optional>
#include <string>

#include "controls/theme_colors.h"
#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::screens::chat {

struct ChatBarMetrics {
  static constexpr double hairline = 0.5;
  static constexpr double barPadX = 16, barPadY = 12;
  static constexpr double lineSize = 12.5, lineHeight = 1.5, lineGap = 4, buttonsGap = 11, buttonGap = 8;
  static constexpr int blockFlex = 4, declineFlex = 4, acceptFlex = 5, okFlex = 2, verifyFlex = 3;
  static constexpr double buttonRadius = 12, buttonSize = 13, buttonPadY = 11, buttonPadX = 8, buttonPress = 0.96;
  // The top banners: rounded boxes tinted with the accent.
  static constexpr double bannerRadius = 12, bannerPad = 12, bannerBorder = 0.5;
  static constexpr double bannerMarginX = 12, bannerMarginY = 8, bannerCompactY = 4;
  static constexpr double requestFill = 0.08, requestEdge = 0.25, keyFill = 0.10, keyEdge = 0.45;
  static constexpr double titleSize = 13, titleIcon = 13, keyIcon = 14, iconGap = 6, titleGap = 5, compactGap = 2;
  static constexpr double introGap = 7;
  // The lock bar and the blocked bar.
  static constexpr double lockIcon = 15, lockText = 13, lockButtonGap = 12, lockButtonPadY = 12;
  static constexpr double blockedText = 14, unblockSize = 14;
  // The lost-acknowledgement line and its pill.
  static constexpr double ackRadius = 10, ackFill = 0.07, ackPad = 12, ackGap = 10, ackLineHeight = 1.35;
  static constexpr double pillRadius = 18, pillHeight = 36, pillPadX = 16;
  static constexpr double iconStroke = 1.8;
  // Banners and lines come and go in a fold of 220 ms.
  static constexpr ui::Duration fold{220};
};

// One button of the bars: a centred one-line label (weight 600 when bold)
// that shrinks to fit, on a rounded fill; the neutral fill gets a hairline.
ui::El chatBarButton(const std::string& label, controls::Color ink, controls::Color fill,
                     std::function<void()> onTap, bool bold = false);

// An incoming request: the line (the introducers' names when any vouched,
// else the accept line and the media line), then block, decline and accept.
class AcceptRequestBar final : public ui::StatelessElement {
 public:
  struct Props {
    std::optional<std::string> introducers;
    std::function<void()> onAccept, onDecline, onBlock;
  };
  explicit AcceptRequestBar(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// The user's own request, at the top of the list: "Message request", the
// line that they need to accept and, unless compact, the media line.
class RequestBanner final : public ui::StatelessElement {
 public:
  struct Props {
    bool compact = false;
    bool mediaLater = false;
  };
  explicit RequestBanner(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// A request that came through introductions: who introduced them and the
// line that invites a hello.
class IntroBanner final : public ui::StatelessElement {
 public:
  struct Props {
    std::string names;  // the vouchers' names joined for a sentence
  };
  explicit IntroBanner(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// Writing waits for an answer: the lock and the line (the waiting line when
// none), with a full-width button when both a label and an action are given.
class RequestLockBar final : public ui::StatelessElement {
 public:
  struct Props {
    std::optional<std::string> text;
    std::optional<std::string> button;
    std::function<void()> onButton;
  };
  explicit RequestLockBar(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// "You blocked this contact" with its Unblock.
class BlockedBar final : public ui::StatelessElement {
 public:
  struct Props {
    std::function<void()> onUnblock;
  };
  explicit BlockedBar(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// "They may not know you accepted" with its "Try again" pill.
class AckLostLine final : public ui::StatelessElement {
 public:
  struct Props {
    std::function<void()> onRetry;
  };
  explicit AckLostLine(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// "Security code changed": who may have reinstalled, with OK and Verify.
class KeyChangedBanner final : public ui::StatelessElement {
 public:
  struct Props {
    std::string name;
    std::function<void()> onVerify, onOk;
  };
  explicit KeyChangedBanner(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

}  // namespace velmo::screens::chat
