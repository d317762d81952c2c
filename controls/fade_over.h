#pragma once
// FadeOver: a child with, for a moment, a cover above it that dissolves (360 ms,
// the cover's opacity falling along the reversed ease-out cubic). The cover
// ignores pointers and is hidden from screen readers; it is dropped when the
// fade completes. A new cover (another element, or one of another type or key)
// restarts the fade from full opacity; the same cover rebuilt does not. Under
// reduced motion the cover is not drawn.
#include <memory>

#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::controls {

class FadeOver final : public ui::StatefulElement {
 public:
  struct Props {
    ui::El child;  // the new content
    ui::El over;   // the old content fading away above it (none: nothing fades)
  };
  explicit FadeOver(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
  // Whether `next` is another cover than `prev`: the same element, or one
  // that would update the same place (same type and key), is the same cover.
  static bool newCover(const ui::El& prev, const ui::El& next);
};

class FadeOverState final : public ui::State<FadeOver> {
 public:
  void initState() override;
  void didUpdateElement(const FadeOver& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  // The cover being faded (none when clear) and its opacity now.
  const ui::El& cover() const { return cover_; }
  double shown() const;

 private:
  void take(ui::El cover);
  ui::Controller c_;
  ui::El cover_;
  rt::ListenerHandle status_;
};

}  // namespace velmo::controls
