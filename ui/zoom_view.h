#pragma once
// A view that zooms and pans its child: the transform lives in a controller
// the owner holds (identity: not zoomed); the mouse wheel and a touchpad or
// two-finger pinch scale about the pointer within the scale bounds, a drag
// (and a touchpad scroll) pans while panning is on, and the child never
// moves so far that one of its edges comes inside the view's edge. The owner
// hears when a gesture starts and ends, and may set the transform itself
// (animated zooms); what it sets is drawn as it is.
#include <functional>
#include <map>
#include <memory>

#include "runtime/notifier.h"
#include "ui/element.h"
#include "ui/geometry.h"

namespace velmo::ui {

using TransformationController = rt::ValueNotifier<Matrix>;

// The largest scale the matrix applies along an axis.
double maxAxisScale(const Matrix& m);
// Entry by entry (the zooms here scale and translate only).
Matrix lerp(const Matrix& a, const Matrix& b, double t);
// The matrix scaled by `factor` about a point of the view, then kept within
// the scale bounds and the view's edges (a view of `size`).
Matrix zoomAbout(const Matrix& m, Offset point, double factor, Size size, double minScale, double maxScale);
// The matrix moved by `delta`, kept within the view's edges.
Matrix panBy(const Matrix& m, Offset delta, Size size);
// The translation kept so that the child (the view's own size, scaled) covers the view.
Matrix keepInside(const Matrix& m, Size size);

class ZoomView final : public StatefulElement {
 public:
  struct Props {
    TransformationController* controller = nullptr;
    double minScale = 1, maxScale = 4;
    bool panEnabled = true;
    bool scaleEnabled = true;
    // The scale of one wheel step is e^(-step / wheelFactor).
    double wheelFactor = 200;
    std::function<void()> onInteractionStart, onInteractionEnd;
    El child;
  };
  explicit ZoomView(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

}  // namespace velmo::ui
