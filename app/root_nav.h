#pragma once
// The root navigator: the pages of the application stacked over its first
// page (the language scope), reached through the global key _rootNavKey. The
// root frame puts it inside the lock gate; the toast layer and the periodic
// loops find the root through the key. A new key (renewRootNavigator) makes a
// new navigator, and every page of the old one goes.
#include <memory>
#include <vector>

#include "app/route_stack.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::app {

class RootNavigatorState;

class RootNavigator final : public ui::StatefulElement {
 public:
  struct Props {
    ui::El firstPage;
  };
  explicit RootNavigator(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class RootNavigatorState final : public ui::State<RootNavigator>, public RouteNavigator {
 public:
  ~RootNavigatorState() override;
  void initState() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;

  // Pushes a page over the others; completes when it is popped.
  rt::Task<void> push(ui::El page, bool pageRoute = true);
  // Pops the top page (never the first one); false when there was none.
  bool pop();
  void popToFirst();
  void popUntil(const NavRoute* route) override;
  std::size_t depth() const { return pages_.size(); }
  NavRoute* top() const;
  NavRoute* first() const;

 private:
  struct Page;
  void popTop();
  std::vector<std::unique_ptr<Page>> pages_;
};

ui::GlobalKey& _rootNavKey();
// Raised by one each time the root navigator is replaced.
rt::ValueNotifier<int>& navRevision();
// A new key for the root navigator and one more navigation revision.
void renewRootNavigator();
// The navigator behind _rootNavKey, when it is mounted.
RootNavigatorState* rootNavigator();
bool rootNavMounted();

}  // namespace velmo::app
