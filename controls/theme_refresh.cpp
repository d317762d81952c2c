#include "controls/theme_refresh.h"

namespace velmo::controls {

namespace {

class ThemeRefreshState final : public ui::State<ThemeRefresh> {
 public:
  void initState() override { listenTo(element().props.revision); }
  void didUpdateElement(const ThemeRefresh& old) override {
    if (element().props.revision != old.props.revision) listenTo(element().props.revision);
  }
  void dispose() override { handle_.reset(); }
  ui::El build(ui::BuildContext&) override { return element().props.child; }

 private:
  void listenTo(rt::Notifier* revision) {
    handle_.reset();
    if (revision) handle_ = rt::listen(*revision, [this] { _refresh(); });
  }
  void _refresh() {
    if (!mounted()) return;
    context().markSubtreeNeedsBuild();
  }
  rt::ListenerHandle handle_;
};

}  // namespace

std::unique_ptr<ui::StateBase> ThemeRefresh::createState() const { return std::make_unique<ThemeRefreshState>(); }

ui::El themeRefresh(rt::Notifier& revision, ui::El child) {
  return ui::make<ThemeRefresh>({&revision, std::move(child)});
}

}  // namespace velmo::controls
