#include "screens/my_velmo_screen.h"

#include <utility>

#include "controls/link_follow.h"
#include "l10n/l10n.h"

namespace velmo::screens {

MyVelmoState::MyVelmoState(std::shared_ptr<MyVelmoPort> port) : port_(std::move(port)) {}

MyVelmoState::~MyVelmoState() { close(); }

void MyVelmoState::say(MyVelmoEffect::Kind kind, std::string text) { effects_.add(MyVelmoEffect{kind, std::move(text)}); }

void MyVelmoState::open() {
  if (shown_) return;
  shown_ = true;
  listening_ = port_->listenState([this] {
    if (!shown_) return;
    if (!link_ && !port_->sessionOnion().empty()) load();
    notifyListeners();
  });
  load();
  port_->warmHelloLane();
}

void MyVelmoState::close() {
  shown_ = false;
  *gone_ = true;
  listening_.cancel();
}

std::string MyVelmoState::idLine() const {
  const std::string id = port_->sessionId();
  return id.empty() ? "..." : id;
}

std::string MyVelmoState::faceSeed() const {
  const std::string id = port_->sessionId();
  return id.empty() ? "velmo" : id;
}

void MyVelmoState::toggle(AddWay way) {
  say(MyVelmoEffect::Kind::selectionHaptic);
  way_ = way_ == way ? AddWay::none : way;
  notifyListeners();
}

void MyVelmoState::load() {
  if (loading_ || port_->sessionOnion().empty()) return;
  loading_ = true;
  rt::detach(
      [](MyVelmoState* self, std::shared_ptr<bool> gone, std::shared_ptr<MyVelmoPort> port) -> rt::Task<void> {
        std::optional<std::string> link;
        std::optional<std::string> qr;
        try {
          auto linking = port->sessionInvite();
          link = co_await linking;
          auto coding = port->sessionInviteQr();
          qr = co_await coding;
        } catch (...) {
          // Nothing shown yet: the next notification loads again.
        }
        if (*gone) co_return;
        self->loading_ = false;
        if (!link || link->empty()) co_return;
        self->link_ = std::move(link);
        if (qr && !qr->empty()) self->qr_ = std::move(qr);
        self->notifyListeners();
      }(this, gone_, port_),
      "address load");
}

void MyVelmoState::copyLink() {
  if (!link_) return;
  say(MyVelmoEffect::Kind::mediumHaptic);
  const std::string text = port_->webInviteOf(*link_).value_or(*link_);
  rt::detach(port_->copySensitive(text), "copy invite");
  ++linkCopies_;
  say(MyVelmoEffect::Kind::toast, loc::l10n().myVelmoInviteCopiedClearsIn());
  notifyListeners();
}

void MyVelmoState::copyHandle() {
  const std::optional<std::string> h = port_->myHandle();
  if (!h) return;
  say(MyVelmoEffect::Kind::selectionHaptic);
  rt::detach(port_->copySensitive("@" + *h), "copy handle");
  ++handleCopies_;
  say(MyVelmoEffect::Kind::toast, loc::l10n().myVelmoHandleCopied());
  notifyListeners();
}

rt::Task<void> MyVelmoState::findHandle() {
  std::string text = controls::followTrimmed(field_.text());
  if (text.empty() || finding_) co_return;
  if (text.front() != '@') text = "@" + text;
  if (!port_->handleFromInput(text)) {
    say(MyVelmoEffect::Kind::toast, loc::l10n().myVelmoAHandleIs3());
    co_return;
  }
  say(MyVelmoEffect::Kind::selectionHaptic);
  say(MyVelmoEffect::Kind::dropFocus);
  finding_ = true;
  notifyListeners();

  std::shared_ptr<bool> gone = gone_;
  std::shared_ptr<MyVelmoPort> port = port_;
  AddAnswer answer;
  bool failed = false;
  try {
    auto adding = port->addFrom(text);
    answer = co_await adding;
  } catch (...) {
    failed = true;
  }
  try {
    auto refreshing = port->refreshContacts();
    co_await refreshing;
  } catch (...) {
  }
  if (*gone) co_return;
  // The flag is cleared on every way out, a look-up that threw included.
  finding_ = false;
  if (failed) answer.message = loc::l10n().handleRegistryFailed();
  if (!answer.message.empty()) say(MyVelmoEffect::Kind::toast, answer.message);
  if (answer.added) {
    say(MyVelmoEffect::Kind::mediumHaptic);
    field_.clear();
    say(MyVelmoEffect::Kind::close);
  }
  notifyListeners();
}

}  // namespace velmo::screens
