#include "screens/home_screen.h"

#include "controls/motion.h"
#include "controls/theme_colors.h"
#include "l10n/l10n.h"
#include "messaging/chat/clocks.h"
#include "runtime/task.h"
#include "screens/home_model.h"
#include "ui/animation.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/view.h"
#include "wide/wide_home.h"
#include "wide/wide_pane.h"

namespace velmo::screens {

using namespace velmo::ui;
using wide::WremTab;

double arriveShift(int direction, double slide, bool rightToLeft) {
  return direction * HomeMetrics::arriveSlide * (1 - slide) * (rightToLeft ? -1 : 1);
}

std::function<void()>& homeBackgroundAsk() {
  static auto* hook = new std::function<void()>([] {});
  return *hook;
}

// ---- Arrive ---------------------------------------------------------------------------------------------------

namespace {

class ArriveState final : public State<Arrive> {
 public:
  void initState() override {
    c_ = AnimationController::create(vsync(), {.value = 1.0, .duration = Duration(HomeMetrics::arriveMs),
                                               .debugLabel = "tab arrival"});
    fade_ = std::make_shared<CurvedAnimation>(c_, curves::easeOutCubic);
    slide_ = std::make_shared<CurvedAnimation>(c_, controls::houseCurve());
  }
  void didChangeDependencies() override {
    if (seen_) return;
    seen_ = true;
    if (element().props.active && element().props.justPicked) play();
  }
  void didUpdateElement(const Arrive& old) override {
    if (!old.props.active && element().props.active) play();
  }
  void dispose() override {
    fade_.reset();
    slide_.reset();
    if (c_) c_->dispose();
  }
  El build(BuildContext& ctx) override {
    const bool rtl = directionOf(ctx) == TextDirection::rtl;
    const int dir = element().props.direction;
    auto fade = fade_, slide = slide_;
    return make<AnimatedBuilder>({.animation = c_,
                                  .builder = [fade, slide, dir, rtl](BuildContext&, const El& child) -> El {
                                    return opacity(fade->value(), Transform::translate(
                                                                      Offset(arriveShift(dir, slide->value(), rtl), 0),
                                                                      child));
                                  },
                                  .child = element().props.child});
  }

 private:
  void play() {
    if (motionStill(context())) {
      c_->setValue(1);
      return;
    }
    rt::detach(c_->forward(0.0), "tab arrival");
  }
  std::shared_ptr<AnimationController> c_;
  std::shared_ptr<CurvedAnimation> fade_, slide_;
  bool seen_ = false;
};

}  // namespace

std::unique_ptr<StateBase> Arrive::createState() const { return std::make_unique<ArriveState>(); }

// ---- HomeScreen -----------------------------------------------------------------------------------------------

namespace {

class HomeScreenState final : public State<HomeScreen> {
 public:
  void initState() override {
    HomeNeighbours& n = *element().props.n;
    clock_ = std::make_unique<messaging::chat::SeenTimers>(n.life());
    sharedSub_ = n.listenShared([this] { takeShared(); });
    sharedTextSub_ = n.listenSharedText([this] {
      if (mounted()) element().props.n->shareTextArrived(context(), still());
    });
    lockSub_ = n.listenLock([this] {
      onLock();
      maybeAskBridge();
    });
    if (Platform::isDesktop()) {
      keyId_ = context().view()->gestures().keyboard.addHandler([this](const KeyEvent& e) { return deskKey(e); });
    }
    n.sweep();
    sweepJob_ = clock_->every(HomeMetrics::sweepEveryMs, [this] {
      if (mounted()) element().props.n->sweep();
    });
    std::weak_ptr<bool> alive = alive_;
    context().view()->addPostFrameCallback([this, alive] {
      if (!alive.lock() || !*alive.lock()) return;
      takeShared();
      if (mounted()) element().props.n->takeShareTexts(context(), still());
    });
    maybeAskBridge();
  }

  void didChangeDependencies() override {
    clock_->watch(context());
    Route* r = routeOf(context());
    if (r != guarded_) {
      if (guarded_ && guardId_) guarded_->removePopGuard(guardId_);
      guarded_ = r;
      guardId_ = r ? r->addPopGuard([this] { return popGuard(); }) : 0;
    }
  }

  void dispose() override {
    *alive_ = false;
    sharedSub_.cancel();
    sharedTextSub_.cancel();
    element().props.n->shareTextsEnd();
    lockSub_.cancel();
    if (keyId_) context().view()->gestures().keyboard.removeHandler(keyId_);
    if (guarded_ && guardId_) guarded_->removePopGuard(guardId_);
    sweepJob_.reset();
    clock_->dispose();
  }

  El build(BuildContext&) override {
    const HomeInputs in = inputs();
    auto pick = [this](WremTab t) { this->pick(t); };
    El bar = make<wide::WremNavBar>({.current = model_.tab(), .onPick = pick});
    return make<wide::WideHome>({.tab = model_.tab(),
                                 .onTab = pick,
                                 .list = tabStack(),
                                 .bar = bar,
                                 .onFind = [this] { openSearch(); },
                                 .onAdd = in.onAdd,
                                 .onSettings = in.onSettings});
  }

  // The inputs, with the home's own actions where the root shell left one empty.
  HomeInputs inputs() {
    HomeInputs in = element().props.in;
    auto n = element().props.n;
    if (!in.onAdd) in.onAdd = [this, n] {
      if (mounted()) n->showAddContact(context(), controls::placeOf(*this, alive_));
    };
    if (!in.onNewGroup) in.onNewGroup = [this, n] {
      if (mounted()) n->openNewGroup(context());
    };
    if (!in.onRoom) in.onRoom = [this] { rt::detach(makeRoom(), "room"); };
    if (!in.onSettings) in.onSettings = [this, n] {
      if (mounted()) rt::detach(wide::deskPush(context(), controls::wremRoute(n->settingsScreen())), "settings");
    };
    if (!in.onOpenChat) in.onOpenChat = [this](const std::string& id) { openChat(id); };
    if (!in.onOpenGroup) in.onOpenGroup = [this](const std::string& groupId) { openChat("group:" + groupId); };
    if (!in.onSearch) in.onSearch = [this] { openSearch(); };
    return in;
  }

  void openSearch() {
    if (!mounted()) return;
    auto n = element().props.n;
    rt::detach(wide::deskPush(context(), n->searchRoute(context())), "search");
  }

  void openChat(const std::string& id) {
    if (!mounted()) return;
    auto n = element().props.n;
    rt::detach(wide::deskPusher(context())(controls::wremRoute(n->chatPage(id)), id), "chat");
  }

  rt::Task<void> makeRoom() {
    if (!mounted()) co_return;
    auto n = element().props.n;
    auto alive = still();
    std::optional<std::string> room = co_await n->showRoomCreateSheet(context());
    if (room && alive()) openChat("group:" + *room);
  }

  const HomeModel& model() const { return model_; }

 private:
  std::function<bool()> still() {
    std::weak_ptr<bool> alive = alive_;
    return [alive] {
      auto a = alive.lock();
      return a && *a;
    };
  }

  bool popGuard() {
    if (!mounted()) return true;
    if (model_.popAllowed()) return true;
    setState([&] { model_.back(); });
    scheduleArrivedClear();
    return false;
  }

  void pick(WremTab t) {
    if (!mounted() || t == model_.tab()) return;
    setState([&] { model_.pick(t); });
    scheduleArrivedClear();
  }

  void scheduleArrivedClear() {
    std::weak_ptr<bool> alive = alive_;
    context().view()->addPostFrameCallback([this, alive] {
      auto a = alive.lock();
      if (!a || !*a) return;
      model_.clearArrived();
    });
  }

  El tabBody(WremTab t) {
    auto n = element().props.n;
    switch (t) {
      case WremTab::chats:
        return n->chatsTab(inputs(), [this](const std::string& chatId) { openChat(chatId); });
      case WremTab::tools:
        return n->toolsScreen({.pictureCheck = [this] { pickToRead("image"); },
                               .videoCheck = [this] { pickToRead("video"); },
                               .qrMaker = [this] { openTool(ToolScreen::qr, {}); },
                               .lockFile = [this] { pickFor(ToolScreen::lockFile); },
                               .openLocked = [this] { pickFor(ToolScreen::openLocked); }});
      case WremTab::support:
        if (!donate_) donate_ = n->donateScreen();
        return donate_;
      case WremTab::me:
        return n->profileScreen([this] { pick(WremTab::support); });
    }
    return nullptr;
  }

  El tabStack() {
    std::vector<El> pages;
    for (WremTab t : wide::kAllTabs) {
      if (!model_.built().count(t)) continue;
      const bool current = t == model_.tab();
      El page = make<Arrive>({.active = current,
                              .direction = model_.direction(),
                              .justPicked = model_.arrived() == t,
                              .child = tabBody(t)});
      pages.push_back(keyed(Key::of(wide::tabIndex(t)),
                            make<Offstage>({.offstage = !current,
                                            .child = make<TickerMode>({.enabled = current, .child = page})})));
    }
    return make<Stack>({.fit = StackFit::expand, .children = std::move(pages)});
  }

  // ---- tools

  void pickToRead(std::string kind) { rt::detach(pickThen(std::move(kind), ToolScreen::photoKnows), "tool pick"); }
  void pickFor(ToolScreen which) { rt::detach(pickThen("any", which), "tool pick"); }

  rt::Task<void> pickThen(std::string kind, ToolScreen which) {
    auto n = element().props.n;
    auto alive = still();
    std::optional<std::string> file = co_await n->pick(std::move(kind));
    if (!file || !alive()) co_return;
    openTool(which, *file);
  }

  void openTool(ToolScreen which, std::string file) {
    if (!mounted()) return;
    HomeNeighbours& n = *element().props.n;
    if (!n.lockLoaded() || n.locked()) {
      pending_.hold([this, which, file] { openTool(which, file); });
      return;
    }
    pick(WremTab::tools);
    rt::detach(wide::deskPush(context(), controls::wremRoute(n.toolPage(which, file))), "tool page");
  }

  void onLock() {
    if (!mounted()) return;
    HomeNeighbours& n = *element().props.n;
    auto open = pending_.release(n.lockLoaded(), n.locked());
    if (!open) return;
    std::weak_ptr<bool> alive = alive_;
    context().view()->addPostFrameCallback([alive, open] {
      auto a = alive.lock();
      if (a && *a) open();
    });
    context().view()->requestFrame();
  }

  void takeShared() { rt::detach(takeSharedNow(), "shared in"); }
  rt::Task<void> takeSharedNow() {
    if (!mounted()) co_return;
    auto n = element().props.n;
    auto alive = still();
    std::optional<std::string> file = co_await n->takeShared();
    if (!file || !alive()) co_return;
    openTool(ToolScreen::photoKnows, *file);
  }

  void maybeAskBridge() {
    if (!mounted()) return;
    HomeNeighbours& n = *element().props.n;
    if (!n.bridgeAskDue() || n.locked()) return;
    n.bridgeAskTaken();
    n.showTorBlockedSheet(context());
  }

  // ---- files dropped or pasted on the desktop

  rt::Task<void> deskFile(std::string path) {
    if (!mounted() || element().props.n->locked()) co_return;
    auto n = element().props.n;
    auto alive = still();
    std::optional<DeskFile> file = co_await n->deskPicked(path);
    if (!alive()) co_return;
    if (!file) {
      n->toast(context(), loc::l10n().chatCouldNotReadThat());
      co_return;
    }
    switch (n->deskToolFor(*file)) {
      case DeskTool::picture:
        openTool(ToolScreen::photoKnows, file->path);
        break;
      case DeskTool::locked:
        openTool(ToolScreen::openLocked, file->path);
        break;
      case DeskTool::other: {
        const bool yes = co_await n->askLockThisFile(context(), file->name);
        if (yes && alive()) openTool(ToolScreen::lockFile, file->path);
        break;
      }
    }
  }

  bool deskKey(const KeyEvent& e) {
    if (!mounted()) return false;
    HomeNeighbours& n = *element().props.n;
    Route* r = routeOf(context());
    wide::WidePane* pane = wide::currentPane();
    PasteFacts f{.onScreen = true,
                 .locked = n.locked(),
                 .tab = model_.tab(),
                 .typing = n.typingInAField(),
                 .homePageCurrent = r == nullptr || r->isCurrent(),
                 .paneDepth = pane ? pane->depth().value() : 0,
                 .toolPageInFront = n.toolPageInFront()};
    if (!takesPaste(e, f)) return false;
    rt::detach(deskPaste(), "desk paste");
    return true;
  }

  rt::Task<void> deskPaste() {
    auto n = element().props.n;
    auto alive = still();
    std::vector<std::string> copied = co_await n->clipboardFiles();
    std::vector<std::string> files = n->draggedFiles(copied);
    if (!alive() || n->locked()) co_return;
    switch (pasteOutcome(files.size())) {
      case PasteOutcome::oneFileAtATime:
        n->toast(context(), loc::l10n().toolsOneFileAtATime());
        co_return;
      case PasteOutcome::oneFile:
        co_await deskFile(files.front());
        co_return;
      case PasteOutcome::picture:
        break;
    }
    std::optional<std::vector<std::uint8_t>> picture = co_await n->clipboardPicture();
    if (!picture || !alive() || n->locked()) co_return;
    std::optional<std::string> stored = co_await n->pastedPicture(std::move(*picture));
    if (!stored || !alive() || n->locked()) co_return;
    openTool(ToolScreen::photoKnows, *stored);
  }

  HomeModel model_;
  PendingTool pending_;
  El donate_;
  std::unique_ptr<messaging::chat::SeenTimers> clock_;
  std::shared_ptr<messaging::chat::SeenJob> sweepJob_;
  rt::Subscription sharedSub_, sharedTextSub_, lockSub_;
  std::uint64_t keyId_ = 0;
  Route* guarded_ = nullptr;
  std::uint64_t guardId_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<StateBase> HomeScreen::createState() const { return std::make_unique<HomeScreenState>(); }

}  // namespace velmo::screens
