#pragma once
// The peer is typing: three dots that hop in turn (TypingMark), the "Typing"
// line with the dots that stands in for a header's subtitle (TypingLine), the
// swap between that line and the subtitle (TypingSwap), and the line's style.
// Under reduced motion the dots rest.
#include <memory>

#include "runtime/notifier.h"
#include "ui/element.h"
#include "ui/text.h"

namespace velmo::controls {

// The typing line's style: the accent's text tone, sans (or mono) at `size`.
ui::TextStyle typingStyle(double size, bool mono = false);

// Three dots of diameter `size`, hidden from screen readers.
class TypingMark final : public ui::StatefulElement {
 public:
  struct Props {
    ui::Color color;
    double size = 3.5;
  };
  explicit TypingMark(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;

  // Dot i at cycle progress t: its lift (0..1, × 0.4 × size upwards) and opacity.
  struct Dot {
    double lift = 0;
    double opacity = 1;
  };
  static Dot dotAt(int i, double t);
  // A dot at rest (reduced motion).
  static Dot restingDot();
};

class TypingLine final : public ui::StatelessElement {
 public:
  struct Props {
    ui::TextStyle style;
  };
  explicit TypingLine(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// The typing line while `typing` holds, else `child`, swapped by a rise and fade.
class TypingSwap final : public ui::StatelessElement {
 public:
  struct Props {
    rt::ValueNotifier<bool>* typing = nullptr;
    ui::TextStyle style;
    ui::El child;
  };
  explicit TypingSwap(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

}  // namespace velmo::controls
