#pragma once
// Four single-child layout boxes for small layout problems of the screens:
//   - FitWidth (RenderFitWidth): exactly 280 wide (a narrower parent wins),
//     answering its child's intrinsic heights at the width it really gets;
//   - HeldHeight (RenderHeldHeight): answers intrinsic heights never below the
//     height it last laid out, so a parent measuring during an eased size
//     change sees the height on screen;
//   - EdgeFade (RenderEdgeFade): while on, fades the bottom 48 units of its
//     child (at most its lower half) through a kept mask;
//   - RememberedHeight: never shorter than the tallest height (above 24) it
//     had under the same id in this process, within the incoming maximum.
#include <cairo.h>

#include <string>

#include "ui/element.h"
#include "ui/render.h"

namespace velmo::controls {

namespace fit {
// The fixed width of FitWidth.
inline constexpr double kFitWidth = 280;
// The faded bottom edge of EdgeFade, and the highest its fade may begin (as a share of the height).
inline constexpr double kEdgeFade = 48;
inline constexpr double kEdgeFadeHighest = 0.5;
// Heights of this or less are never remembered.
inline constexpr double kRememberAbove = 24;
}  // namespace fit

// ---- FitWidth ----------------------------------------------------------------------------------------------

class RenderFitWidth final : public ui::RenderProxyBox {
 public:
  explicit RenderFitWidth(double width) : width_(width) {}
  void setWidth(double w);
  double width() const { return width_; }
  // The width the child really gets when offered w: the smaller of w and the
  // box's width (NaN stays NaN).
  double narrow(double w) const;
  std::string debugName() const override { return "RenderFitWidth"; }

 protected:
  void performLayout() override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;

 private:
  ui::BoxConstraints extra() const { return {width_, width_, 0, ui::kInfinity}; }
  double width_;
};

class FitWidth final : public ui::SingleChildRenderElement {
 public:
  struct Props {
    ui::El child;
  };
  explicit FitWidth(Props p) : props(std::move(p)) {}
  Props props;
  const ui::El& child() const override { return props.child; }
  std::unique_ptr<ui::RenderObject> createRenderObject(ui::BuildContext&) const override;
  void updateRenderObject(ui::BuildContext&, ui::RenderObject& ro) const override;
};

// ---- HeldHeight --------------------------------------------------------------------------------------------

class RenderHeldHeight final : public ui::RenderProxyBox {
 public:
  double held() const { return held_; }
  std::string debugName() const override { return "RenderHeldHeight"; }

 protected:
  void performLayout() override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;

 private:
  double held_ = 0;
};

class HeldHeight final : public ui::SingleChildRenderElement {
 public:
  struct Props {
    ui::El child;
  };
  explicit HeldHeight(Props p) : props(std::move(p)) {}
  Props props;
  const ui::El& child() const override { return props.child; }
  std::unique_ptr<ui::RenderObject> createRenderObject(ui::BuildContext&) const override {
    return std::make_unique<RenderHeldHeight>();
  }
};

// ---- EdgeFade ----------------------------------------------------------------------------------------------

// Where the fade of a box of height h begins, as a share of h: max(1 − 48/h, 0.5),
// h taken as at least 1.
double edgeFadeStop(double height);

class RenderEdgeFade final : public ui::RenderProxyBox {
 public:
  explicit RenderEdgeFade(bool on) : on_(on) {}
  ~RenderEdgeFade() override;
  void setOn(bool on);
  bool on() const { return on_; }
  // The stop of the mask last painted (none before, or while off).
  bool maskKept() const { return mask_ != nullptr; }
  double maskStop() const { return maskStop_; }
  // How many times the mask was made (it is kept and reused while its height holds).
  int masksMade() const { return made_; }
  std::string debugName() const override { return "RenderEdgeFade"; }
  void paint(ui::PaintContext& ctx, ui::Offset offset) override;
  void detach() override;

 private:
  void dropMask();
  bool on_;
  cairo_pattern_t* mask_ = nullptr;
  double maskHeight_ = -1;
  double maskStop_ = 0;
  int made_ = 0;
};

class EdgeFade final : public ui::SingleChildRenderElement {
 public:
  struct Props {
    bool on = false;
    ui::El child;
  };
  explicit EdgeFade(Props p) : props(std::move(p)) {}
  Props props;
  const ui::El& child() const override { return props.child; }
  std::unique_ptr<ui::RenderObject> createRenderObject(ui::BuildContext&) const override {
    return std::make_unique<RenderEdgeFade>(props.on);
  }
  void updateRenderObject(ui::BuildContext&, ui::RenderObject& ro) const override {
    static_cast<RenderEdgeFade&>(ro).setOn(props.on);
  }
};

// ---- RememberedHeight --------------------------------------------------------------------------------------

class RenderRememberedHeight final : public ui::RenderProxyBox {
 public:
  explicit RenderRememberedHeight(std::string id) : id_(std::move(id)) {}
  void setId(const std::string& id);
  const std::string& id() const { return id_; }
  std::string debugName() const override { return "RenderRememberedHeight"; }

 protected:
  void performLayout() override;

 private:
  std::string id_;
};

class RememberedHeight final : public ui::SingleChildRenderElement {
 public:
  struct Props {
    std::string id;
    ui::El child;
  };
  explicit RememberedHeight(Props p) : props(std::move(p)) {}
  Props props;
  const ui::El& child() const override { return props.child; }
  std::unique_ptr<ui::RenderObject> createRenderObject(ui::BuildContext&) const override {
    return std::make_unique<RenderRememberedHeight>(props.id);
  }
  void updateRenderObject(ui::BuildContext&, ui::RenderObject& ro) const override {
    static_cast<RenderRememberedHeight&>(ro).setId(props.id);
  }
  // The height remembered for an id (0 when none). Each layout above 24 high
  // writes its height under its id; the map is never cleared.
  static double remembered(const std::string& id);
};

}  // namespace velmo::controls
