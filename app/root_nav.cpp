#include "app/root_nav.h"

#include "ui/basic.h"
#include "ui/layout.h"

namespace velmo::app {

struct RootNavigatorState::Page final : NavRoute {
  RootNavigatorState* nav = nullptr;
  ui::El el;
  ui::Key key = ui::Key::unique();
  bool page = true;
  bool active = true;
  rt::Completer<void> popped;

  bool isPageRoute() const override { return page; }
  bool isActive() const override { return active; }
  bool isCurrent() const override { return active && nav && nav->top() == this; }
  bool present() const override { return active; }
  RouteNavigator* navigator() const override { return nav; }
};

std::unique_ptr<ui::StateBase> RootNavigator::createState() const { return std::make_unique<RootNavigatorState>(); }

RootNavigatorState::~RootNavigatorState() = default;

void RootNavigatorState::initState() {
  auto first = std::make_unique<Page>();
  first->nav = this;
  pages_.push_back(std::move(first));
  pageRoutes().didPush(pages_.back().get(), nullptr);
  routeStack().didPush(pages_.back().get(), nullptr);
}

void RootNavigatorState::dispose() {
  while (!pages_.empty()) {
    Page* p = pages_.back().get();
    NavRoute* previous = pages_.size() > 1 ? pages_[pages_.size() - 2].get() : nullptr;
    p->active = false;
    pageRoutes().didPop(p, previous);
    routeStack().didPop(p, previous);
    auto done = p->popped;
    pages_.pop_back();
    done.complete();
  }
}

ui::El RootNavigatorState::build(ui::BuildContext&) {
  std::vector<ui::El> children;
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    const bool onTop = i + 1 == pages_.size();
    ui::El content = i == 0 ? element().props.firstPage : pages_[i]->el;
    children.push_back(ui::keyed(pages_[i]->key, ui::make<ui::Offstage>({!onTop, content})));
  }
  return ui::make<ui::Stack>({ui::Alignment::topStart, ui::StackFit::expand, false, std::nullopt, std::move(children)});
}

rt::Task<void> RootNavigatorState::push(ui::El page, bool pageRoute) {
  auto entry = std::make_unique<Page>();
  entry->nav = this;
  entry->el = std::move(page);
  entry->page = pageRoute;
  auto done = entry->popped.task();
  NavRoute* previous = pages_.back().get();
  pages_.push_back(std::move(entry));
  pageRoutes().didPush(pages_.back().get(), previous);
  routeStack().didPush(pages_.back().get(), previous);
  setState();
  return done;
}

void RootNavigatorState::popTop() {
  Page* p = pages_.back().get();
  NavRoute* previous = pages_[pages_.size() - 2].get();
  p->active = false;
  pageRoutes().didPop(p, previous);
  routeStack().didPop(p, previous);
  auto done = p->popped;
  pages_.pop_back();
  done.complete();
}

bool RootNavigatorState::pop() {
  if (pages_.size() < 2) return false;
  popTop();
  setState();
  return true;
}

void RootNavigatorState::popToFirst() {
  if (pages_.size() < 2) return;
  while (pages_.size() > 1) popTop();
  setState();
}

void RootNavigatorState::popUntil(const NavRoute* route) {
  bool changed = false;
  while (pages_.size() > 1 && pages_.back().get() != route) {
    popTop();
    changed = true;
  }
  if (changed) setState();
}

NavRoute* RootNavigatorState::top() const { return pages_.empty() ? nullptr : pages_.back().get(); }
NavRoute* RootNavigatorState::first() const { return pages_.empty() ? nullptr : pages_.front().get(); }

namespace {
ui::GlobalKey& keySlot() {
  static ui::GlobalKey* k = new ui::GlobalKey("root navigator");
  return *k;
}
}  // namespace

ui::GlobalKey& _rootNavKey() { return keySlot(); }

rt::ValueNotifier<int>& navRevision() {
  static auto* n = new rt::ValueNotifier<int>(0);
  return *n;
}

void renewRootNavigator() {
  keySlot() = ui::GlobalKey("root navigator");
  navRevision().setValue(navRevision().value() + 1);
}

RootNavigatorState* rootNavigator() { return _rootNavKey().currentState<RootNavigatorState>(); }

bool rootNavMounted() { return _rootNavKey().currentContext() != nullptr; }

}  // namespace velmo::app
