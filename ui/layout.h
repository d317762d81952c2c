#pragma once
// Layout elements: padding, align/centre, sized and constrained boxes, aspect
// ratio, fitted boxes (BoxFit::scaleDown shrinks to fit and never enlarges),
// fractional sizes, rows and columns with flexible children, stacks with
// positioned children, wraps, layout builders, intrinsic sizes, custom
// single-child layouts and offstage subtrees.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/element.h"
#include "ui/render.h"

namespace velmo::ui {

// ---- Render objects ------------------------------------------------------------------------------

class RenderPadding final : public RenderShiftedBox {
 public:
  explicit RenderPadding(EdgeInsets p) : padding_(p) {}
  void setPadding(EdgeInsets p);
  std::string debugName() const override { return "RenderPadding"; }

 protected:
  void performLayout() override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;

 private:
  EdgeInsets padding_;  // physical
};

class RenderPositionedBox final : public RenderShiftedBox {
 public:
  RenderPositionedBox(Alignment a, std::optional<double> wf, std::optional<double> hf)
      : alignment_(a), widthFactor_(wf), heightFactor_(hf) {}
  void set(Alignment a, std::optional<double> wf, std::optional<double> hf);
  std::string debugName() const override { return "RenderPositionedBox"; }

 protected:
  void performLayout() override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;

 private:
  Alignment alignment_;  // physical
  std::optional<double> widthFactor_, heightFactor_;
};

class RenderConstrainedBox final : public RenderProxyBox {
 public:
  explicit RenderConstrainedBox(BoxConstraints c) : extra_(c) {}
  void setConstraints(const BoxConstraints& c);
  std::string debugName() const override { return "RenderConstrainedBox"; }

 protected:
  void performLayout() override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;

 private:
  BoxConstraints extra_;
};

class RenderLimitedBox final : public RenderProxyBox {
 public:
  RenderLimitedBox(double mw, double mh) : maxW_(mw), maxH_(mh) {}
  void set(double mw, double mh);

 protected:
  void performLayout() override;

 private:
  BoxConstraints limit(const BoxConstraints& c) const;
  double maxW_, maxH_;
};

class RenderAspectRatio final : public RenderProxyBox {
 public:
  explicit RenderAspectRatio(double r) : ratio_(r) {}
  void setRatio(double r);

 protected:
  void performLayout() override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;

 private:
  Size applyRatio(const BoxConstraints& c) const;
  double ratio_;
};

enum class BoxFit { fill, contain, cover, fitWidth, fitHeight, none, scaleDown };
// The size a box of size `in` takes inside `out` under the fit.
Size fittedSize(BoxFit fit, Size in, Size out);

class RenderFittedBox final : public RenderProxyBox {
 public:
  RenderFittedBox(BoxFit f, Alignment a, bool clip) : fit_(f), alignment_(a), clip_(clip) {}
  void set(BoxFit f, Alignment a, bool clip);
  void paint(PaintContext& ctx, Offset offset) override;
  bool hitTestChildren(HitTestResult& r, Offset p) override;
  void applyPaintTransform(const RenderObject& child, Matrix& m) const override;
  // The scale applied to the child (for tests).
  double scaleX() const { return transform_.xx; }

 protected:
  void performLayout() override;

 private:
  void computeTransform();
  BoxFit fit_;
  Alignment alignment_;
  bool clip_;
  Matrix transform_;
};

class RenderFractionallySizedBox final : public RenderShiftedBox {
 public:
  RenderFractionallySizedBox(std::optional<double> wf, std::optional<double> hf, Alignment a)
      : wf_(wf), hf_(hf), alignment_(a) {}
  void set(std::optional<double> wf, std::optional<double> hf, Alignment a);

 protected:
  void performLayout() override;

 private:
  std::optional<double> wf_, hf_;
  Alignment alignment_;
};

enum class MainAxisAlignment { start, end, center, spaceBetween, spaceAround, spaceEvenly };
enum class MainAxisSize { min, max };
enum class CrossAxisAlignment { start, end, center, stretch };
enum class FlexFit { tight, loose };

struct FlexParentData : ParentData {
  int flex = 0;
  FlexFit fit = FlexFit::tight;
};

struct FlexConfig {
  Axis direction = Axis::horizontal;
  MainAxisAlignment mainAxisAlignment = MainAxisAlignment::start;
  MainAxisSize mainAxisSize = MainAxisSize::max;
  CrossAxisAlignment crossAxisAlignment = CrossAxisAlignment::center;
  TextDirection textDirection = TextDirection::ltr;
  double spacing = 0;
  bool operator==(const FlexConfig&) const = default;
};

class RenderFlex final : public RenderMultiBox {
 public:
  explicit RenderFlex(FlexConfig c) : cfg_(c) {}
  void setConfig(const FlexConfig& c);
  void setupParentData(RenderObject& child) override;
  std::string debugName() const override { return "RenderFlex"; }
  // How far the children overflowed the main axis in the last layout.
  double overflow() const { return overflow_; }

 protected:
  void performLayout() override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;

 private:
  double intrinsic(Axis along, double extent, bool max);
  FlexConfig cfg_;
  double overflow_ = 0;
};

enum class StackFit { loose, expand, passthrough };

struct StackParentData : ParentData {
  std::optional<double> left, top, right, bottom, width, height;
  std::optional<double> start, end;  // resolved against the text direction
  bool isPositioned() const { return left || top || right || bottom || width || height || start || end; }
};

class RenderStack final : public RenderMultiBox {
 public:
  RenderStack(Alignment a, StackFit f, TextDirection d, bool clip) : alignment_(a), fit_(f), dir_(d), clip_(clip) {}
  void set(Alignment a, StackFit f, TextDirection d, bool clip);
  void setupParentData(RenderObject& child) override;
  void paint(PaintContext& ctx, Offset offset) override;
  std::string debugName() const override { return "RenderStack"; }

 protected:
  void performLayout() override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;

 private:
  Alignment alignment_;
  StackFit fit_;
  TextDirection dir_;
  bool clip_;
};

enum class WrapAlignment { start, end, center, spaceBetween, spaceAround, spaceEvenly };
enum class WrapCrossAlignment { start, end, center };

struct WrapConfig {
  Axis direction = Axis::horizontal;
  WrapAlignment alignment = WrapAlignment::start;
  double spacing = 0;
  WrapAlignment runAlignment = WrapAlignment::start;
  double runSpacing = 0;
  WrapCrossAlignment crossAxisAlignment = WrapCrossAlignment::start;
  TextDirection textDirection = TextDirection::ltr;
  bool operator==(const WrapConfig&) const = default;
};

class RenderWrap final : public RenderMultiBox {
 public:
  explicit RenderWrap(WrapConfig c) : cfg_(c) {}
  void setConfig(const WrapConfig& c);
  int runCount() const { return runs_; }

 protected:
  void performLayout() override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;

 private:
  WrapConfig cfg_;
  int runs_ = 0;
};

class RenderIntrinsicHeight final : public RenderProxyBox {
 protected:
  void performLayout() override;
};

class RenderIntrinsicWidth final : public RenderProxyBox {
 protected:
  void performLayout() override;
};

// Places one child from the parent's constraints and the child's size.
class SingleChildLayoutDelegate {
 public:
  virtual ~SingleChildLayoutDelegate() = default;
  virtual Size getSize(const BoxConstraints& c) const { return c.biggest(); }
  virtual BoxConstraints getConstraintsForChild(const BoxConstraints& c) const { return c; }
  virtual Offset getPositionForChild(Size size, Size childSize) const = 0;
  // Whether a new delegate lays out differently from `old`.
  virtual bool shouldRelayout(const SingleChildLayoutDelegate& old) const = 0;
};

class RenderCustomSingleChildLayout final : public RenderShiftedBox {
 public:
  explicit RenderCustomSingleChildLayout(std::shared_ptr<const SingleChildLayoutDelegate> d) : d_(std::move(d)) {}
  void setDelegate(std::shared_ptr<const SingleChildLayoutDelegate> d);

 protected:
  void performLayout() override;

 private:
  std::shared_ptr<const SingleChildLayoutDelegate> d_;
};

// Laid out but neither painted, hit nor read while offstage.
class RenderOffstage final : public RenderProxyBox {
 public:
  explicit RenderOffstage(bool off) : off_(off) {}
  void setOffstage(bool off);
  bool offstage() const { return off_; }
  void paint(PaintContext& ctx, Offset offset) override;
  bool hitTest(HitTestResult& r, Offset p) override;
  bool paintsChildren() const override { return !off_; }
  bool excludesChildSemantics() const override { return off_; }

 protected:
  void performLayout() override;

 private:
  bool off_;
};

class RenderLayoutBuilder final : public RenderProxyBox {
 public:
  std::function<void(const BoxConstraints&)> onLayout;

 protected:
  void performLayout() override;
};

// ---- Elements ---------------------------------------------------------------------------------------

class Padding final : public SingleChildRenderElement {
 public:
  struct Props {
    EdgeInsets padding;
    El child;
  };
  explicit Padding(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& ctx) const override;
  void updateRenderObject(BuildContext& ctx, RenderObject& ro) const override;
};

class Align final : public SingleChildRenderElement {
 public:
  struct Props {
    Alignment alignment = Alignment::center;
    std::optional<double> widthFactor, heightFactor;
    El child;
  };
  explicit Align(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& ctx) const override;
  void updateRenderObject(BuildContext& ctx, RenderObject& ro) const override;
};

class ConstrainedBox final : public SingleChildRenderElement {
 public:
  struct Props {
    BoxConstraints constraints;
    El child;
  };
  explicit ConstrainedBox(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& ctx) const override;
  void updateRenderObject(BuildContext& ctx, RenderObject& ro) const override;
};

class LimitedBox final : public SingleChildRenderElement {
 public:
  struct Props {
    double maxWidth = kInfinity, maxHeight = kInfinity;
    El child;
  };
  explicit LimitedBox(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& ctx) const override;
  void updateRenderObject(BuildContext& ctx, RenderObject& ro) const override;
};

class AspectRatio final : public SingleChildRenderElement {
 public:
  struct Props {
    double aspectRatio = 1;  // width / height
    El child;
  };
  explicit AspectRatio(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& ctx) const override;
  void updateRenderObject(BuildContext& ctx, RenderObject& ro) const override;
};

class FittedBox final : public SingleChildRenderElement {
 public:
  struct Props {
    BoxFit fit = BoxFit::contain;
    Alignment alignment = Alignment::center;
    bool clip = false;
    El child;
  };
  explicit FittedBox(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& ctx) const override;
  void updateRenderObject(BuildContext& ctx, RenderObject& ro) const override;
};

class FractionallySizedBox final : public SingleChildRenderElement {
 public:
  struct Props {
    std::optional<double> widthFactor, heightFactor;
    Alignment alignment = Alignment::center;
    El child;
  };
  explicit FractionallySizedBox(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& ctx) const override;
  void updateRenderObject(BuildContext& ctx, RenderObject& ro) const override;
};

class Flex final : public MultiChildRenderElement {
 public:
  struct Props {
    Axis direction = Axis::horizontal;
    MainAxisAlignment mainAxisAlignment = MainAxisAlignment::start;
    MainAxisSize mainAxisSize = MainAxisSize::max;
    CrossAxisAlignment crossAxisAlignment = CrossAxisAlignment::center;
    std::optional<TextDirection> textDirection;  // the surrounding direction when absent
    double spacing = 0;
    std::vector<El> children;
  };
  explicit Flex(Props p) : props(std::move(p)) {}
  Props props;
  const std::vector<El>& children() const override { return props.children; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& ctx) const override;
  void updateRenderObject(BuildContext& ctx, RenderObject& ro) const override;
};

// The same props for rows and columns (direction set by the factory).
struct FlexProps {
  MainAxisAlignment mainAxisAlignment = MainAxisAlignment::start;
  MainAxisSize mainAxisSize = MainAxisSize::max;
  CrossAxisAlignment crossAxisAlignment = CrossAxisAlignment::center;
  std::optional<TextDirection> textDirection;
  double spacing = 0;
  std::vector<El> children;
};
El Row(FlexProps p);
El Column(FlexProps p);
El Row(Key key, FlexProps p);
El Column(Key key, FlexProps p);

class Flexible final : public ParentDataElement {
 public:
  struct Props {
    int flex = 1;
    FlexFit fit = FlexFit::loose;
    El child;
  };
  explicit Flexible(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  bool applyParentData(RenderObject& ro) const override;
};
// A flexible child that fills its share.
El Expanded(El child, int flex = 1);
// Empty flexible space.
El Spacer(int flex = 1);

class Stack final : public MultiChildRenderElement {
 public:
  struct Props {
    Alignment alignment = Alignment::topStart;
    StackFit fit = StackFit::loose;
    bool clip = false;
    std::optional<TextDirection> textDirection;
    std::vector<El> children;
  };
  explicit Stack(Props p) : props(std::move(p)) {}
  Props props;
  const std::vector<El>& children() const override { return props.children; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& ctx) const override;
  void updateRenderObject(BuildContext& ctx, RenderObject& ro) const override;
};

class Positioned final : public ParentDataElement {
 public:
  struct Props {
    std::optional<double> left, top, right, bottom, width, height;
    std::optional<double> start, end;
    El child;
  };
  explicit Positioned(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  bool applyParentData(RenderObject& ro) const override;
  static El fill(El child, double inset = 0);
};

class Wrap final : public MultiChildRenderElement {
 public:
  struct Props {
    Axis direction = Axis::horizontal;
    WrapAlignment alignment = WrapAlignment::start;
    double spacing = 0;
    WrapAlignment runAlignment = WrapAlignment::start;
    double runSpacing = 0;
    WrapCrossAlignment crossAxisAlignment = WrapCrossAlignment::start;
    std::optional<TextDirection> textDirection;
    std::vector<El> children;
  };
  explicit Wrap(Props p) : props(std::move(p)) {}
  Props props;
  const std::vector<El>& children() const override { return props.children; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& ctx) const override;
  void updateRenderObject(BuildContext& ctx, RenderObject& ro) const override;
};

class IntrinsicHeight final : public SingleChildRenderElement {
 public:
  struct Props {
    El child;
  };
  explicit IntrinsicHeight(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
    return std::make_unique<RenderIntrinsicHeight>();
  }
};

class IntrinsicWidth final : public SingleChildRenderElement {
 public:
  struct Props {
    El child;
  };
  explicit IntrinsicWidth(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
    return std::make_unique<RenderIntrinsicWidth>();
  }
};

class CustomSingleChildLayout final : public SingleChildRenderElement {
 public:
  struct Props {
    std::shared_ptr<const SingleChildLayoutDelegate> delegate;
    El child;
  };
  explicit CustomSingleChildLayout(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& ctx) const override;
  void updateRenderObject(BuildContext& ctx, RenderObject& ro) const override;
};

// Laid out, not painted, not hit, tickers muted (while offstage).
class Offstage final : public StatelessElement {
 public:
  struct Props {
    bool offstage = true;
    El child;
  };
  explicit Offstage(Props p) : props(std::move(p)) {}
  Props props;
  El build(BuildContext& ctx) const override;
};

class OffstageBox final : public SingleChildRenderElement {
 public:
  OffstageBox(bool off, El child) : off_(off), child_(std::move(child)) {}
  const El& child() const override { return child_; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
    return std::make_unique<RenderOffstage>(off_);
  }
  void updateRenderObject(BuildContext&, RenderObject& ro) const override {
    static_cast<RenderOffstage&>(ro).setOffstage(off_);
  }

 private:
  bool off_;
  El child_;
};

// Builds its child during layout, from the constraints it is given.
class LayoutBuilder final : public RenderElement {
 public:
  using Builder = std::function<El(BuildContext&, const BoxConstraints&)>;
  struct Props {
    Builder builder;
  };
  explicit LayoutBuilder(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<Node> createNode() const override;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
    return std::make_unique<RenderLayoutBuilder>();
  }
};

// ---- Short forms -------------------------------------------------------------------------------------------

El padding(EdgeInsets p, El child);
El center(El child);
El align(Alignment a, El child);
El sizedBox(std::optional<double> width, std::optional<double> height, El child = nullptr);
El hgap(double width);   // a space in a row
El vgap(double height);  // a space in a column
El expandBox(El child = nullptr);
El shrink();

}  // namespace velmo::ui
