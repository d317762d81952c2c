#include "desktop/pass_screen.h"

#include "controls/secret_field.h"
#include "desktop/keyring.h"
#include "desktop/lock_screen.h"
#include "l10n/l10n.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/overlays.h"
#include "ui/text_view.h"

namespace velmo::desktop {

using namespace ui;

const char* passFormName(PassForm f) {
  switch (f) {
    case PassForm::none: return "none";
    case PassForm::add: return "add";
    case PassForm::change: return "change";
    case PassForm::remove: return "remove";
  }
  return "none";
}

DesktopPassphraseState::DesktopPassphraseState(std::shared_ptr<PassphraseLock> lock) : lock_(std::move(lock)) {}

DesktopPassphraseState::~DesktopPassphraseState() {
  wipeField(current);
  wipeField(fresh);
  wipeField(again);
}

void DesktopPassphraseState::changed() { notifyListeners(); }

rt::Task<void> DesktopPassphraseState::probe() {
  auto self = shared_from_this();
  bool works = false;
  try {
    auto asking = lock_->sealWorks();
    works = co_await asking;
  } catch (...) {
    works = false;
  }
  if (!shown_) co_return;
  sealWorks = works;
  changed();
}

void DesktopPassphraseState::dispose() {
  shown_ = false;
  wipeField(current);
  wipeField(fresh);
  wipeField(again);
}

void DesktopPassphraseState::open(PassForm step) {
  if (busy) return;
  form = step;
  line.reset();
  wipeField(current);
  wipeField(fresh);
  wipeField(again);
  if (step != PassForm::none) ++focusAsks;
  changed();
}

void DesktopPassphraseState::toggleShown() {
  textShown = !textShown;
  changed();
}

std::optional<std::string> DesktopPassphraseState::newOk() const {
  if (codePoints(fresh.text()) < std::size_t(kMinPassphrase)) return loc::l10n().desktopLockShort(kMinPassphrase);
  if (again.text() != fresh.text()) return loc::l10n().desktopLockMismatch();
  return std::nullopt;
}

void DesktopPassphraseState::say(std::string text) {
  if (!shown_) return;
  line = std::move(text);
  busy = false;
  changed();
}

void DesktopPassphraseState::done(std::string text) {
  wipeField(current);
  wipeField(fresh);
  wipeField(again);
  if (!shown_) return;
  busy = false;
  form = PassForm::none;
  line.reset();
  toast = std::move(text);
  ++toasts;
  changed();
}

rt::Task<void> DesktopPassphraseState::submit() {
  if (busy || form == PassForm::none) co_return;
  auto self = shared_from_this();
  const PassForm step = form;
  if (step == PassForm::add || step == PassForm::change) {
    if (auto message = newOk()) {
      say(*message);
      co_return;
    }
  }
  if ((step == PassForm::change || step == PassForm::remove) && current.text().empty()) co_return;
  busy = true;
  line.reset();
  changed();
  bool sealFailed = false;
  std::exception_ptr error;
  std::optional<bool> answer;
  try {
    if (step == PassForm::remove) {
      auto removing = lock_->remove(fieldSecret(current));
      answer = co_await removing;
    } else if (step == PassForm::change) {
      auto changing = lock_->change(fieldSecret(current), fieldSecret(fresh));
      answer = co_await changing;
    } else {
      auto adding = lock_->add(fieldSecret(fresh));
      co_await adding;
      answer = true;
    }
  } catch (const SealError&) {
    sealFailed = true;
  } catch (...) {
    error = std::current_exception();
  }
  const auto& l = loc::l10n();
  if (sealFailed) {
    say(l.desktopPassStays());
  } else if (error) {
    say(l.desktopLockFailed());
  } else if (!*answer) {
    wipeField(current);
    if (shown_) ++focusAsks;
    say(l.desktopLockWrong());
  } else {
    done(step == PassForm::remove   ? l.desktopPassRemoved()
         : step == PassForm::change ? l.desktopPassChanged()
                                    : l.desktopPassAdded());
  }
}

// ---- The look ----------------------------------------------------------------------------------------------------

El buildPassView(BuildContext& ctx, DesktopPassphraseState& s) {
  const auto& l = loc::l10n();
  const bool still = motionStill(ctx);
  const bool active = !s.busy;
  std::weak_ptr<DesktopPassphraseState> weak = s.weak_from_this();
  auto opener = [weak](PassForm f) {
    return [weak, f] {
      if (auto self = weak.lock()) self->open(f);
    };
  };
  auto submit = [weak] {
    if (auto self = weak.lock()) rt::detach(self->submit(), "passphrase submit");
  };
  auto toggle = [weak] {
    if (auto self = weak.lock()) self->toggleShown();
  };
  auto field = [&](std::string label, SecretEditingController* c, FocusNode* f, TextInputAction action,
                   std::function<void()> submitted) {
    return make<controls::SecretField>({.label = std::move(label),
                                        .controller = c,
                                        .shown = s.textShown,
                                        .onToggle = toggle,
                                        .action = action,
                                        .onSubmit = std::move(submitted),
                                        .enabled = !s.busy,
                                        .focusNode = f});
  };
  const bool on = s.on();
  std::vector<El> kids;
  if (s.form == PassForm::none) {
    if (on) {
      kids = {lockui::body(l.desktopPassOnBody()),
              lockui::button(l.desktopPassChange(), opener(PassForm::change), lockui::Look::primary, active)};
      if (s.sealWorks) {
        kids.push_back(lockui::button(l.desktopPassRemove(), opener(PassForm::remove), lockui::Look::quiet, active));
      } else {
        kids.push_back(lockui::small(l.desktopPassStays()));
      }
    } else {
      kids = {lockui::body(l.desktopPassOffBody()),
              lockui::button(l.desktopLockAddPassphrase(), opener(PassForm::add), lockui::Look::primary, active),
              lockui::small(l.desktopLockWithoutPassphrase())};
    }
  } else {
    const PassForm f = s.form;
    FocusNode* newFocus = &s.newFocus;
    FocusNode* againFocus = &s.againFocus;
    if (f == PassForm::remove) kids.push_back(lockui::body(l.desktopPassRemoveBody()));
    if (f == PassForm::change || f == PassForm::remove) {
      kids.push_back(field(l.desktopPassCurrent(), &s.current, &s.currentFocus,
                           f == PassForm::change ? TextInputAction::next : TextInputAction::go,
                           f == PassForm::change ? std::function<void()>([newFocus] { newFocus->requestFocus(); })
                                                 : std::function<void()>(submit)));
    }
    if (f == PassForm::add || f == PassForm::change) {
      kids.push_back(field(f == PassForm::add ? l.desktopLockPassphrase() : l.desktopPassNew(), &s.fresh, &s.newFocus,
                           TextInputAction::next, [againFocus] { againFocus->requestFocus(); }));
      kids.push_back(field(l.desktopLockRepeat(), &s.again, &s.againFocus, TextInputAction::go, submit));
    }
    kids.push_back(lockui::messageLine(s.line, still));
    const std::string label = f == PassForm::add      ? l.desktopLockAddPassphrase()
                              : f == PassForm::change ? l.desktopPassChange()
                                                      : l.desktopPassRemove();
    kids.push_back(lockui::button(label, submit, lockui::Look::primary, active));
    kids.push_back(lockui::button(l.commonCancel(), opener(PassForm::none), lockui::Look::quiet, active));
    kids.push_back(lockui::small(f == PassForm::remove ? l.desktopLockWithoutPassphrase() : l.desktopLockHonest()));
  }
  const std::string key = std::string(passFormName(s.form)) + (on ? ":on" : ":off");
  El content = lockui::switcher(Key(key), lockui::column(std::move(kids)), still ? 0 : 220, false);

  // The page bar: back, and the page's title.
  TextStyle ts;
  ts.fontSize = 17;
  ts.fontWeight = 600;
  ts.color = lockui::colors().text;
  Semantics::Props hs;
  hs.header = true;
  hs.label = l.desktopPassRow();
  hs.excludeSemantics = true;
  hs.child = make<Text>(Text::Props{.text = l.desktopPassRow(), .style = ts});
  TextStyle bs;
  bs.fontSize = 22;
  bs.color = lockui::colors().text;
  Semantics::Props back;
  back.label = l.commonBack();
  back.button = true;
  back.excludeSemantics = true;
  back.child = padding(EdgeInsets::symmetric(12, 6), make<Text>(Text::Props{.text = "\xE2\x80\xB9", .style = bs}));
  GestureDetector::Props bg;
  bg.behavior = HitTestBehavior::opaque;
  bg.child = make<Semantics>(std::move(back));
  El backButton = builder([bg](BuildContext& c) mutable {
    Node* node = &c;
    bg.onTap = [node] {
      if (auto* nav = Navigator::maybeOf(*node)) nav->maybePop();
    };
    return make<GestureDetector>(bg);
  });
  FlexProps bar;
  bar.crossAxisAlignment = CrossAxisAlignment::center;
  bar.spacing = 4;
  bar.children = {backButton, Expanded(make<Semantics>(std::move(hs)))};
  FlexProps page;
  page.crossAxisAlignment = CrossAxisAlignment::stretch;
  page.children = {padding(EdgeInsets::symmetric(8, 8), sizedBox(std::nullopt, 48, Row(std::move(bar)))),
                   Expanded(content)};
  Container::Props bgc;
  bgc.color = lockui::colors().background;
  bgc.child = Column(std::move(page));
  return make<Container>(std::move(bgc));
}

// ---- Element -------------------------------------------------------------------------------------------------------

namespace {
class PassScreenState final : public State<DesktopPassphraseScreen> {
 public:
  void initState() override {
    state_ = std::make_shared<DesktopPassphraseState>(element().lock);
    handle_ = rt::listen(*state_, [this] {
      if (!mounted()) return;
      if (state_->focusAsks != focusSeen_) {
        focusSeen_ = state_->focusAsks;
        FocusNode& f = state_->form == PassForm::add ? state_->newFocus : state_->currentFocus;
        f.requestFocus();
      }
      if (state_->toasts != toastsSeen_) {
        toastsSeen_ = state_->toasts;
        if (state_->toast) toast(*state_->toast);
      }
      setState();
    });
    rt::detach(state_->probe(), "passphrase probe");
  }
  void dispose() override {
    handle_.reset();
    state_->dispose();
  }
  El build(BuildContext& ctx) override { return buildPassView(ctx, *state_); }

 private:
  void toast(const std::string& text) {
    OverlayState* overlay = Overlay::of(context(), true);
    if (!overlay) return;
    TextStyle s;
    s.fontSize = 14;
    s.color = lockui::colors().text;
    Container::Props box;
    box.padding = EdgeInsets::symmetric(16, 12);
    BoxDecoration d;
    d.color = lockui::colors().field;
    d.border = Border::all(lockui::colors().border, 1);
    d.borderRadius = BorderRadius::circular(12);
    box.decoration = d;
    box.child = make<Text>(Text::Props{.text = text, .style = s});
    ToastOptions o;
    o.content = make<Container>(std::move(box));
    o.announcement = text;
    showToast(*overlay, std::move(o));
  }
  std::shared_ptr<DesktopPassphraseState> state_;
  rt::ListenerHandle handle_;
  int focusSeen_ = 0;
  int toastsSeen_ = 0;
};
}  // namespace

std::unique_ptr<StateBase> DesktopPassphraseScreen::createState() const { return std::make_unique<PassScreenState>(); }

}  // namespace velmo::desktop
