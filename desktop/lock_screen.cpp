#include "desktop/lock_screen.h"

#include <cmath>

#include "controls/secret_field.h"
#include "controls/theme_colors.h"
#include "desktop/trace.h"
#include "l10n/l10n.h"
#include "runtime/loop.h"
#include "runtime/utf8.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::desktop {

using namespace ui;

const char* lockViewName(LockView v) {
  switch (v) {
    case LockView::waiting: return "waiting";
    case LockView::choose: return "choose";
    case LockView::newPass: return "newPass";
    case LockView::pass: return "pass";
    case LockView::sealed: return "sealed";
  }
  return "waiting";
}

namespace {
const char* sealedOpenName(SealedOpen r) {
  switch (r) {
    case SealedOpen::opened: return "opened";
    case SealedOpen::missing: return "missing";
    case SealedOpen::unreachable: return "unreachable";
    case SealedOpen::otherVersion: return "otherVersion";
    case SealedOpen::damaged: return "damaged";
    case SealedOpen::silent: return "silent";
  }
  return "missing";
}
}  // namespace

// ---- Fields as secrets -----------------------------------------------------------------------------------------

std::size_t codePoints(std::string_view text) { return rt::codePointCount(text); }

rt::SecureString fieldSecret(const SecretEditingController& field) { return field.secret(); }

void wipeField(SecretEditingController& field) { field.wipe(); }

rt::SecureString takeField(SecretEditingController& field) {
  rt::SecureString s = fieldSecret(field);
  wipeField(field);
  return s;
}

// ---- State ----------------------------------------------------------------------------------------------------------

DesktopLockState::DesktopLockState(DesktopVault& vault, std::function<void()> onOpened, SystemSeal& seal)
    : vault_(vault), onOpened_(std::move(onOpened)), seal_(seal) {}

DesktopLockState::~DesktopLockState() {
  slowTimer_.cancel();
  wipeField(pass);
  wipeField(again);
}

void DesktopLockState::changed() { notifyListeners(); }

std::optional<std::string> DesktopLockState::askingLine() const {
  if (!keyringAsks || !(busy || view == LockView::waiting)) return std::nullopt;
  return loc::l10n().desktopKeyringAsking();
}

void DesktopLockState::start() {
  const std::optional<VaultLockKind> kind = vault_.lockKind();
  std::weak_ptr<DesktopLockState> weak = weak_from_this();
  keyringAsks = keyringAsking().value();
  asking_ = rt::listen(keyringAsking(), [weak] {
    auto self = weak.lock();
    if (!self || !self->shown_) return;
    self->keyringAsks = keyringAsking().value();
    self->changed();
  });
  if (!kind) {
    view = LockView::waiting;
    rt::detach(ask(), "lock ask");
  } else if (*kind == VaultLockKind::passphrase) {
    view = LockView::pass;
    ++focusAsks;
  } else if (*kind == VaultLockKind::system) {
    view = LockView::sealed;
    busy = true;
    rt::post([weak] {
      if (auto self = weak.lock(); self && self->shown_) rt::detach(self->openSealed(), "lock sealed");
    });
  } else {
    view = LockView::sealed;
    deadEnd = true;
    line = loc::l10n().desktopLockOtherVersion();
  }
  slowTimer_ = rt::Timer::once(kLockSlowMs, [weak] {
    auto self = weak.lock();
    if (!self || !self->shown_) return;
    self->slow = true;
    self->changed();
  });
  changed();
}

void DesktopLockState::dispose() {
  shown_ = false;
  slowTimer_.cancel();
  asking_.reset();
  wipeField(pass);
  wipeField(again);
}

rt::Task<void> DesktopLockState::ask() {
  auto self = shared_from_this();
  bool works = false;
  try {
    auto asking = seal_.works();
    works = co_await asking;
  } catch (...) {
    works = false;
  }
  trace(works ? "lock keyring works" : "lock keyring none");
  if (!shown_) co_return;
  if (works) {
    view = LockView::choose;
  } else {
    view = LockView::newPass;
    withBack = false;
    ++focusAsks;
  }
  changed();
}

void DesktopLockState::say(std::string text) {
  if (!shown_) return;
  line = std::move(text);
  busy = false;
  changed();
}

void DesktopLockState::failed(const char* area, std::exception_ptr error) {
  traceError(area, error);
  say(loc::l10n().desktopLockFailed());
}

rt::Task<void> DesktopLockState::go() {
  if (busy) co_return;
  auto self = shared_from_this();
  const bool fresh = view == LockView::newPass;
  if (fresh) {
    if (codePoints(pass.text()) < std::size_t(kMinPassphrase)) {
      say(loc::l10n().desktopLockShort(kMinPassphrase));
      co_return;
    }
    if (again.text() != pass.text()) {
      say(loc::l10n().desktopLockMismatch());
      co_return;
    }
  } else if (pass.text().empty()) {
    co_return;
  }
  busy = true;
  line.reset();
  changed();
  trace(fresh ? "lock create" : "lock open");
  rt::SecureString p = fieldSecret(pass);
  std::exception_ptr error;
  bool ok = true;
  try {
    if (fresh) {
      auto creating = vault_.create(std::move(p));
      co_await creating;
    } else {
      auto opening = vault_.open(std::move(p), seal_);
      ok = co_await opening;
    }
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    failed("lock", error);
    co_return;
  }
  if (!ok) {
    trace(vault_.sawDamage() ? "lock damaged" : "lock refused");
    wipeField(pass);
    if (shown_) ++focusAsks;
    if (vault_.sawDamage()) {
      say(loc::l10n().desktopLockDamaged());
    } else {
      say(vault_.sawOtherVersion() ? loc::l10n().desktopLockOtherVersion() : loc::l10n().desktopLockWrong());
    }
    co_return;
  }
  trace("lock opened");
  wipeField(pass);
  wipeField(again);
  changed();
  if (onOpened_) onOpened_();
}

rt::Task<void> DesktopLockState::keepWithAccount() {
  if (busy) co_return;
  auto self = shared_from_this();
  busy = true;
  line.reset();
  changed();
  trace("lock keep with account");
  std::optional<SealFail> refused;
  std::exception_ptr error;
  try {
    auto keeping = vault_.createSealed(seal_);
    co_await keeping;
  } catch (const SealError& e) {
    refused = e.fail();
  } catch (...) {
    error = std::current_exception();
  }
  if (refused) {
    trace(std::string("lock seal refused: ") + sealFailName(*refused));
    if (!shown_) co_return;
    view = LockView::newPass;
    withBack = false;
    ++focusAsks;
    say(loc::l10n().desktopLockKeyringRefused());
    co_return;
  }
  if (error) {
    failed("lock keep", error);
    co_return;
  }
  trace("lock kept");
  if (onOpened_) onOpened_();
}

rt::Task<void> DesktopLockState::openSealed() {
  auto self = shared_from_this();
  busy = true;
  line.reset();
  changed();
  SealedOpen answer = SealedOpen::missing;
  std::exception_ptr error;
  try {
    auto opening = vault_.openSealed(seal_);
    answer = co_await opening;
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    failed("lock sealed", error);
    co_return;
  }
  trace(std::string("lock sealed ") + sealedOpenName(answer));
  switch (answer) {
    case SealedOpen::opened:
      if (shown_) {
        busy = false;
        changed();
      }
      if (onOpened_) onOpened_();
      break;
    case SealedOpen::missing: say(loc::l10n().desktopKeyMissing()); break;
    case SealedOpen::unreachable: say(loc::l10n().desktopKeyUnreachable()); break;
    case SealedOpen::otherVersion:
      if (shown_) deadEnd = true;
      say(loc::l10n().desktopLockOtherVersion());
      break;
    case SealedOpen::damaged:
      // Trying again cannot help: the file stays as it is.
      if (shown_) deadEnd = true;
      say(loc::l10n().desktopLockDamaged());
      break;
    case SealedOpen::silent: say(loc::l10n().desktopKeyringSilent()); break;
  }
}

void DesktopLockState::toNewPass() {
  if (busy) return;
  view = LockView::newPass;
  withBack = true;
  line.reset();
  ++focusAsks;
  changed();
}

void DesktopLockState::back() {
  if (busy) return;
  view = LockView::choose;
  line.reset();
  wipeField(pass);
  wipeField(again);
  changed();
}

void DesktopLockState::toggleShown() {
  textShown = !textShown;
  changed();
}

// ---- Pieces ------------------------------------------------------------------------------------------------------

namespace lockui {

// The lock screens follow the palette in force: before the vault (and with it
// the chosen theme) is open that is the dark palette with yellow.
Colors colors() {
  using controls::WremColors;
  return {WremColors::surface(), WremColors::text(), WremColors::text2(),    WremColors::amber(),
          WremColors::onAmber(), WremColors::line(), WremColors::roseText(), WremColors::surface2()};
}

El frame(El child, std::optional<TextDirection> direction) {
  const bool rtl = direction ? *direction == TextDirection::rtl
                             : loc::isRightToLeftLanguage(loc::l10nLocale().language);
  TextStyle base;
  base.color = colors().text;
  base.fontSize = 15;
  Container::Props page;
  page.color = colors().background;
  page.child = builder([child](BuildContext& ctx) {
    return padding(screenInfoOf(ctx).padding, child);
  });
  return directionality(rtl ? TextDirection::rtl : TextDirection::ltr,
                        defaultTextStyle(base, make<Container>(std::move(page))));
}

El column(std::vector<El> children) {
  FlexProps col;
  col.mainAxisSize = MainAxisSize::min;
  col.crossAxisAlignment = CrossAxisAlignment::stretch;
  col.spacing = 14;
  col.children = std::move(children);
  ConstrainedBox::Props narrow;
  narrow.constraints = BoxConstraints{0, 420, 0, kInfinity};
  narrow.child = Column(std::move(col));
  return center(padding(EdgeInsets::all(24), make<ConstrainedBox>(std::move(narrow))));
}

namespace {
El centredText(std::string s, TextStyle style) {
  Text::Props t;
  t.text = std::move(s);
  t.style = std::move(style);
  t.align = TextAlign::center;
  return make<Text>(std::move(t));
}
}  // namespace

El title(std::string text) {
  TextStyle s;
  s.fontFamily = "serif";
  s.fontStyle = FontStyle::italic;
  s.fontSize = 28;
  s.color = colors().text;
  Semantics::Props h;
  h.header = true;
  h.label = text;
  h.excludeSemantics = true;
  h.child = centredText(std::move(text), s);
  return make<Semantics>(std::move(h));
}

El body(std::string text) {
  TextStyle s;
  s.fontSize = 15;
  s.height = 1.4;
  s.color = colors().text;
  return centredText(std::move(text), s);
}

El small(std::string text) {
  TextStyle s;
  s.fontSize = 13;
  s.height = 1.35;
  s.color = colors().muted;
  return centredText(std::move(text), s);
}

El messageLine(const std::optional<std::string>& text, bool still) {
  El inner;
  if (text) {
    TextStyle s;
    s.fontSize = 14;
    s.color = colors().error;
    Semantics::Props live;
    live.liveRegion = true;
    live.label = *text;
    live.excludeSemantics = true;
    live.child = centredText(*text, s);
    inner = keyed(Key("line:" + *text), make<Semantics>(std::move(live)));
  } else {
    inner = keyed(Key("no line"), sizedBox(std::nullopt, 14));
  }
  AnimatedSwitcher::Props p;
  p.child = std::move(inner);
  p.duration = Duration(still ? 0.0 : 180.0);
  return make<AnimatedSwitcher>(std::move(p));
}

namespace {
class Spinner final : public CustomPainter {
 public:
  explicit Spinner(Color c) : c_(c) {}
  void paint(Canvas& canvas, Size size) override {
    const double r = std::min(size.width, size.height) / 2 - 1;
    const Rect box = Rect::fromLTWH(size.width / 2 - r, size.height / 2 - r, 2 * r, 2 * r);
    canvas.drawArc(box, -M_PI / 2, M_PI * 1.5, false, Paint::stroke(c_, 2, StrokeCap::round));
  }
  bool shouldRepaint(const CustomPainter& old) const override { return static_cast<const Spinner&>(old).c_ != c_; }

 private:
  Color c_;
};
}  // namespace

El spinnerLine(bool spinning) {
  El mark;
  if (spinning) {
    CustomPaint::Props p;
    p.painter = std::make_shared<Spinner>(colors().accent);
    p.size = Size{22, 22};
    mark = semanticsLabel("busy", make<CustomPaint>(std::move(p)));
  }
  return sizedBox(std::nullopt, 22, mark ? center(mark) : nullptr);
}

El button(std::string label, std::function<void()> onTap, Look look, bool active) {
  const Colors c = colors();
  BoxDecoration d;
  d.borderRadius = BorderRadius::circular(12);
  TextStyle s;
  s.fontSize = 15;
  s.fontWeight = 600;
  s.color = c.text;
  if (look == Look::primary) {
    d.color = c.accent;
    s.color = c.onAccent;
  } else if (look == Look::outlined) {
    d.border = Border::all(c.border, 1);
  } else {
    s.color = c.muted;
  }
  // A primary button keeps its look while inactive; the others fade.
  if (!active && look != Look::primary) s.color = s.colorOr().withAlpha(0x80);
  Container::Props box;
  box.padding = EdgeInsets::symmetric(20, 13);
  box.decoration = d;
  box.child = centredText(label, s);
  std::function<void()> tap = active ? std::move(onTap) : std::function<void()>();
  Semantics::Props sem;
  sem.label = label;
  sem.button = true;
  sem.enabled = active;
  sem.onTap = tap;
  sem.excludeSemantics = true;
  sem.child = make<Container>(std::move(box));
  GestureDetector::Props g;
  g.onTap = tap;
  g.behavior = HitTestBehavior::opaque;
  g.child = make<Semantics>(std::move(sem));
  return make<GestureDetector>(std::move(g));
}

El switcher(Key key, El child, int ms, bool slide) {
  AnimatedSwitcher::Props p;
  p.child = keyed(std::move(key), std::move(child));
  p.duration = Duration(double(ms));
  p.switchInCurve = curves::easeOutCubic;
  p.switchOutCurve = curves::easeInCubic;
  if (slide) {
    p.transitionBuilder = [](El c, Anim a) {
      SlideTransition::Props s;
      s.position = OffsetTween{Offset{0, 0.02}, Offset{0, 0}}.animate(a);
      s.child = make<FadeTransition>({a, std::move(c)});
      return make<SlideTransition>(std::move(s));
    };
  }
  p.layoutBuilder = [](El current, const std::vector<El>& previous) {
    std::vector<El> kids(previous.begin(), previous.end());
    if (current) kids.push_back(current);
    return make<Stack>({Alignment::center, StackFit::loose, false, std::nullopt, std::move(kids)});
  };
  return make<AnimatedSwitcher>(std::move(p));
}

}  // namespace lockui

// ---- The look -------------------------------------------------------------------------------------------------------

El buildLockView(BuildContext& ctx, DesktopLockState& s) {
  const auto& l = loc::l10n();
  const bool still = motionStill(ctx);
  const bool active = !s.busy;
  std::weak_ptr<DesktopLockState> weak = s.weak_from_this();
  auto run = [weak](rt::Task<void> (DesktopLockState::*action)(), const char* label) {
    return [weak, action, label] {
      if (auto self = weak.lock()) rt::detach(((*self).*action)(), label);
    };
  };
  auto act = [weak](void (DesktopLockState::*action)()) {
    return [weak, action] {
      if (auto self = weak.lock()) ((*self).*action)();
    };
  };
  auto field = [&](std::string label, SecretEditingController* c, FocusNode* f, TextInputAction action,
                   std::function<void()> submitted) {
    return make<controls::SecretField>({.label = std::move(label),
                                        .controller = c,
                                        .shown = s.textShown,
                                        .onToggle = act(&DesktopLockState::toggleShown),
                                        .action = action,
                                        .onSubmit = std::move(submitted),
                                        .enabled = !s.busy,
                                        .focusNode = f,
                                        .autofocus = f == &s.passFocus});
  };
  const std::optional<std::string> asking = s.askingLine();
  auto askingText = [&]() -> El {
    Semantics::Props live;
    live.liveRegion = true;
    live.label = *asking;
    live.excludeSemantics = true;
    live.child = lockui::body(*asking);
    return make<Semantics>(std::move(live));
  };
  std::vector<El> kids;
  switch (s.view) {
    case LockView::waiting: kids = {asking ? askingText() : lockui::spinnerLine(s.spinner())}; break;
    case LockView::choose:
      kids = {lockui::title(l.desktopLockNewTitle()), lockui::body(l.desktopLockAccountBody()),
              lockui::messageLine(asking ? asking : s.line, still),
              lockui::button(l.commonContinue(), run(&DesktopLockState::keepWithAccount, "lock keep"),
                             lockui::Look::primary, active),
              lockui::button(l.desktopLockAddPassphrase(), act(&DesktopLockState::toNewPass), lockui::Look::outlined,
                             active),
              lockui::small(l.desktopLockWithoutPassphrase())};
      break;
    case LockView::newPass: {
      FocusNode* againFocus = &s.againFocus;
      kids = {lockui::title(l.desktopLockNewTitle()), lockui::body(l.desktopLockNewBody()),
              field(l.desktopLockPassphrase(), &s.pass, &s.passFocus, TextInputAction::next,
                    [againFocus] { againFocus->requestFocus(); }),
              field(l.desktopLockRepeat(), &s.again, &s.againFocus, TextInputAction::go,
                    run(&DesktopLockState::go, "lock go")),
              lockui::messageLine(s.line, still),
              lockui::button(l.desktopLockSet(), run(&DesktopLockState::go, "lock go"), lockui::Look::primary, active)};
      if (s.withBack) {
        kids.push_back(lockui::button(l.commonBack(), act(&DesktopLockState::back), lockui::Look::quiet, active));
      }
      kids.push_back(lockui::small(l.desktopLockHonest()));
      break;
    }
    case LockView::pass:
      kids = {lockui::title(l.desktopLockTitle()), lockui::body(l.desktopLockBody()),
              field(l.desktopLockPassphrase(), &s.pass, &s.passFocus, TextInputAction::go,
                    run(&DesktopLockState::go, "lock go")),
              lockui::messageLine(s.line, still),
              lockui::button(l.desktopLockOpen(), run(&DesktopLockState::go, "lock go"), lockui::Look::primary, active),
              lockui::small(l.desktopLockForgot())};
      break;
    case LockView::sealed:
      kids = {lockui::title(l.desktopLockTitle())};
      if (asking) {
        kids.push_back(askingText());
      } else if (!s.line) {
        kids.push_back(lockui::spinnerLine(s.spinner()));
      } else {
        Semantics::Props live;
        live.liveRegion = true;
        live.label = *s.line;
        live.excludeSemantics = true;
        live.child = lockui::body(*s.line);
        kids.push_back(make<Semantics>(std::move(live)));
      }
      if (!s.deadEnd) {
        kids.push_back(lockui::button(l.commonTryAgain(), run(&DesktopLockState::openSealed, "lock sealed"),
                                      lockui::Look::primary, active));
      }
      break;
  }
  return lockui::switcher(Key(lockViewName(s.view)), lockui::column(std::move(kids)), still ? 0 : 240, true);
}

// ---- Elements -------------------------------------------------------------------------------------------------------

namespace {
class LockScreenState final : public State<DesktopLockScreen> {
 public:
  void initState() override {
    const auto& e = element();
    state_ = std::make_shared<DesktopLockState>(*e.vault, e.onOpened, *e.seal);
    handle_ = rt::listen(*state_, [this] {
      if (!mounted()) return;
      if (state_->focusAsks != focusSeen_) {
        focusSeen_ = state_->focusAsks;
        state_->passFocus.requestFocus();
      }
      setState();
    });
    state_->start();
  }
  void dispose() override {
    handle_.reset();
    state_->dispose();
  }
  El build(BuildContext& ctx) override { return buildLockView(ctx, *state_); }
  DesktopLockState& state() { return *state_; }

 private:
  std::shared_ptr<DesktopLockState> state_;
  rt::ListenerHandle handle_;
  int focusSeen_ = 0;
};
}  // namespace

std::unique_ptr<StateBase> DesktopLockScreen::createState() const { return std::make_unique<LockScreenState>(); }

El DesktopLockApp::build(BuildContext&) const {
  return lockui::frame(create<DesktopLockScreen>(*vault, onOpened, *seal));
}

}  // namespace velmo::desktop
