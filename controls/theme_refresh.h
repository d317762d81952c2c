#pragma once
// ThemeRefresh sits at the root of the screen tree: the palette is process-wide
// state that controls read while they build, so an ordinary rebuild from the
// root would leave every control whose own inputs did not change in its old
// colours. On each notification of its revision it marks every element below
// it for building again; the next frame rebuilds the whole subtree once.
#include "runtime/notifier.h"
#include "ui/element.h"

namespace velmo::controls {

class ThemeRefresh final : public ui::StatefulElement {
 public:
  struct Props {
    rt::Notifier* revision = nullptr;  // notifies on every theme change
    ui::El child;
  };
  explicit ThemeRefresh(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

ui::El themeRefresh(rt::Notifier& revision, ui::El child);

}  // namespace velmo::controls
