#pragma once
// Picture shapes: the box a photo bubble takes from the picture's aspect ratio
// within a maximum width and height, known before any decode when a blur
// placeholder exists, else learnt from the first decoded frame and remembered
// for the process; and the layout boxes that keep pictures from making the
// list jump: ShapedBox (a natural size fitted into the constraints), HeldSize
// (the last size kept while pictures are hidden) and RenderPhotoLed (a picture that
// leads the width of its bubble).
#include <memory>
#include <optional>
#include <string>

#include "runtime/notifier.h"
#include "ui/element.h"
#include "ui/images.h"
#include "ui/render.h"

namespace velmo::controls {

inline constexpr double kPhotoDefaultAspect = 4.0 / 3.0;
inline constexpr double kPhotoLeastWidth = 140;
inline constexpr double kPhotoLeastHeight = 96;

// The box of a picture of aspect `aspect` (width / height) within the maxima;
// an aspect that is not a finite number above 0 counts as 4 / 3.
ui::Size photoBoxSize(double aspect, double maxWidth, double maxHeight);

// The learnt aspect of a picture: from its blur placeholder when there is one
// (remembered then), else the one remembered for the path, else none.
std::optional<double> photoAspectOf(const std::string& path);
// Remembers an aspect for a path (learnt from a first frame).
void rememberPhotoAspect(const std::string& path, double aspect);

// Whether a real changed: not equal, and a not-a-number always changes.
inline bool realChanged(double a, double b) { return a != b || a != a || b != b; }

// ---- the photo box --------------------------------------------------------------------------------

class RenderShape final : public ui::RenderProxyBox {
 public:
  RenderShape(double aspect, double maxWidth, double maxHeight) : aspect_(aspect), maxW_(maxWidth), maxH_(maxHeight) {}
  std::string debugName() const override { return "RenderShape"; }
  void set(double aspect, double maxWidth, double maxHeight);
  ui::Size dryLayout(const ui::BoxConstraints& c) const;

 protected:
  void performLayout() override;
  double computeMinIntrinsicWidth(double h) override { return computeMaxIntrinsicWidth(h); }
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override { return computeMaxIntrinsicHeight(w); }
  double computeMaxIntrinsicHeight(double w) override;

 private:
  double aspect_, maxW_, maxH_;
};

class PhotoShapeBox final : public ui::SingleChildRenderElement {
 public:
  struct Props {
    double aspect = kPhotoDefaultAspect;
    double maxWidth = 0, maxHeight = 0;
    ui::El child;
  };
  explicit PhotoShapeBox(Props p) : props(std::move(p)) {}
  Props props;
  const ui::El& child() const override { return props.child; }
  std::unique_ptr<ui::RenderObject> createRenderObject(ui::BuildContext&) const override {
    return std::make_unique<RenderShape>(props.aspect, props.maxWidth, props.maxHeight);
  }
  void updateRenderObject(ui::BuildContext&, ui::RenderObject& ro) const override {
    static_cast<RenderShape&>(ro).set(props.aspect, props.maxWidth, props.maxHeight);
  }
};

// Sizes a photo bubble from the picture's aspect (4 / 3 until one is known),
// learning it from the first frame of `image` (the same source the bubble
// draws, so one decode serves both) while it is unknown and pictures show.
class PhotoShape final : public ui::StatefulElement {
 public:
  struct Props {
    std::string path;
    ui::SourcePtr image;
    double maxWidth = 0, maxHeight = 0;
    ui::El child;
  };
  explicit PhotoShape(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// ---- the natural-size box -------------------------------------------------------------------------

class RenderShaped final : public ui::RenderProxyBox {
 public:
  explicit RenderShaped(ui::Size natural) : natural_(natural) {}
  std::string debugName() const override { return "RenderShaped"; }
  void set(ui::Size natural);
  ui::Size dryLayout(const ui::BoxConstraints& c) const;

 protected:
  void performLayout() override;
  double computeMinIntrinsicWidth(double h) override { return computeMaxIntrinsicWidth(h); }
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override { return computeMaxIntrinsicHeight(w); }
  double computeMaxIntrinsicHeight(double w) override;

 private:
  ui::Size natural_;
};

// Gives its child the natural size's proportions, fitted into the constraints.
class ShapedBox final : public ui::SingleChildRenderElement {
 public:
  struct Props {
    ui::Size natural;
    ui::El child;
  };
  explicit ShapedBox(Props p) : props(std::move(p)) {}
  Props props;
  const ui::El& child() const override { return props.child; }
  std::unique_ptr<ui::RenderObject> createRenderObject(ui::BuildContext&) const override {
    return std::make_unique<RenderShaped>(props.natural);
  }
  void updateRenderObject(ui::BuildContext&, ui::RenderObject& ro) const override {
    static_cast<RenderShaped&>(ro).set(props.natural);
  }
};

// ---- the held box ----------------------------------------------------------------------------------

class RenderHeld final : public ui::RenderProxyBox {
 public:
  explicit RenderHeld(bool held) : held_(held) {}
  std::string debugName() const override { return "RenderHeld"; }
  void set(bool held);
  bool held() const { return held_; }
  const std::optional<ui::Size>& remembered() const { return kept_; }
  ui::Size dryLayout(const ui::BoxConstraints& c);
  void paint(ui::PaintContext& ctx, ui::Offset offset) override;
  bool hitTest(ui::HitTestResult& result, ui::Offset position) override;

 protected:
  void performLayout() override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;

 private:
  bool held_;
  std::optional<ui::Size> kept_;
};

// Keeps its last size while held (pictures hidden), painting nothing and
// taking no taps or clicks; shown again, the child sizes it anew.
class HeldSize final : public ui::SingleChildRenderElement {
 public:
  struct Props {
    bool held = false;
    ui::El child;
  };
  explicit HeldSize(Props p) : props(std::move(p)) {}
  Props props;
  const ui::El& child() const override { return props.child; }
  std::unique_ptr<ui::RenderObject> createRenderObject(ui::BuildContext&) const override {
    return std::make_unique<RenderHeld>(props.held);
  }
  void updateRenderObject(ui::BuildContext&, ui::RenderObject& ro) const override {
    static_cast<RenderHeld&>(ro).set(props.held);
  }
};

// ---- the leading picture -----------------------------------------------------------------------------

// While led, its largest natural width is its child's smallest (a caption
// under a photo never widens the bubble beyond the photo); everything else is
// the child's. The bubbles' PhotoLedWidth makes and updates it.
class RenderPhotoLed final : public ui::RenderProxyBox {
 public:
  explicit RenderPhotoLed(bool led) : led_(led) {}
  std::string debugName() const override { return "RenderPhotoLed"; }
  void set(bool led);
  bool led() const { return led_; }

 protected:
  double computeMaxIntrinsicWidth(double h) override {
    if (!child_) return 0;
    return led_ ? child_->minIntrinsicWidth(h) : child_->maxIntrinsicWidth(h);
  }

 private:
  bool led_;
};

}  // namespace velmo::controls
