#pragma once
// The box behind the folds and openings of rows (FadeFold, GrowIn): it shows
// the top `heightFactor` of its child, clipping the rest only while asked to,
// so a row keeps its place in the tree (and its state) whether it is folding
// or at rest.
#include "ui/element.h"
#include "ui/render.h"

namespace velmo::controls {

class RenderFoldBox final : public ui::RenderProxyBox {
 public:
  RenderFoldBox(double factor, bool clip) : factor_(factor), clip_(clip) {}
  void set(double factor, bool clip);
  double heightFactor() const { return factor_; }
  std::string debugName() const override { return "RenderFoldBox"; }
  void paint(ui::PaintContext& ctx, ui::Offset offset) override;
  bool hitTest(ui::HitTestResult& r, ui::Offset p) override;

 protected:
  void performLayout() override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;

 private:
  double factor_;
  bool clip_;
};

class FoldBox final : public ui::SingleChildRenderElement {
 public:
  struct Props {
    double heightFactor = 1;
    bool clip = false;
    ui::El child;
  };
  explicit FoldBox(Props p) : props(std::move(p)) {}
  Props props;
  const ui::El& child() const override { return props.child; }
  std::unique_ptr<ui::RenderObject> createRenderObject(ui::BuildContext&) const override {
    return std::make_unique<RenderFoldBox>(props.heightFactor, props.clip);
  }
  void updateRenderObject(ui::BuildContext&, ui::RenderObject& ro) const override {
    static_cast<RenderFoldBox&>(ro).set(props.heightFactor, props.clip);
  }
};

}  // namespace velmo::controls
