#pragma once
// The shared transitions by which content changes in place: swaps that fade
// (FadeSwap), rise (RiseSwap) or grow (GrowSwap) one child into the next,
// Unfold that opens and closes a child from the top, FadeFold that fades and
// folds a leaving row away, EaseSize that eases a child's changes of size, and
// GrowIn that opens a fresh row and then shows it. The swaps tell one child
// from the next by its key: a caller keys the child by the value it shows.
// Every timing is in motion_theme.h; under reduced motion each behaves as it
// says there.
#include <memory>

#include "ui/animation.h"
#include "ui/element.h"
#include "ui/geometry.h"

namespace velmo::controls {

// A plain cross-fade (240 ms), stacked at the top centre, the stack as large
// as its largest child; the outgoing children take no part in hero flights.
class FadeSwap final : public ui::StatelessElement {
 public:
  struct Props {
    ui::El child;
  };
  explicit FadeSwap(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// A cross-fade (220 ms) in which the incoming child rises from 35 % of its
// own height below its place; the children stacked at `alignment`.
class RiseSwap final : public ui::StatelessElement {
 public:
  struct Props {
    ui::El child;
    ui::Alignment alignment = ui::Alignment::center;
  };
  explicit RiseSwap(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// A cross-fade (220 ms) in which each child grows (or shrinks) in height from
// the top, full width; the children stacked at `alignment`.
class GrowSwap final : public ui::StatelessElement {
 public:
  struct Props {
    ui::El child;
    ui::Alignment alignment = ui::Alignment::center;
  };
  explicit GrowSwap(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// `child` while open, an empty full-width box of no height while closed:
// opening unfolds the child from the top (fading it in over the later part of
// the change), closing folds it away. A closed Unfold takes no height.
class Unfold final : public ui::StatelessElement {
 public:
  struct Props {
    bool open = false;
    ui::El child;
    ui::Duration duration{260};  // every use passes motion::unfold
  };
  explicit Unfold(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// While `folding`, a value runs to 1 over 280 ms (160 ms under reduced
// motion): the child fades out by 62.5 % of the time and its height folds away
// from the top along ease-in-out cubic (not under reduced motion), clipped
// while folding. Cleared again, it runs back and the child unfolds.
class FadeFold final : public ui::StatefulElement {
 public:
  struct Props {
    bool folding = false;
    ui::El child;
  };
  explicit FadeFold(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
  // The child's opacity and height factor at fold value v.
  static double opacityAt(double v);
  static double heightAt(double v, bool still);
};

// Eases the child's changes of size (ease-out cubic, `duration`, aligned by
// `alignment`), inside a height keeper that answers intrinsic heights no
// smaller than the height it last laid out. Under reduced motion the child is
// shown as it is.
class EaseSize final : public ui::StatelessElement {
 public:
  struct Props {
    ui::El child;
    ui::Duration duration{260};  // uses pass 200..300 ms
    ui::Alignment alignment = ui::Alignment::topCenter;
  };
  explicit EaseSize(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// A row that is `fresh` when made opens from the top over 320 ms and then
// shows its content; under reduced motion it takes its full height at once and
// only fades in. A row that is not fresh is shown fully from the start.
class GrowIn final : public ui::StatefulElement {
 public:
  struct Props {
    bool fresh = false;
    ui::El child;
  };
  explicit GrowIn(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
  // The height factor and the opacity at clock value v.
  static double heightAt(double v, bool still);
  static double opacityAt(double v, bool still);
};

}  // namespace velmo::controls
