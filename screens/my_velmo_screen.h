#pragma once
// The address page ("Add someone"): the own face, id and handle, and three
// folding cards, one for each way of connecting: in person (the own QR code
// and the pair code), at a distance (the invite link) and by a public handle
// (looking someone else's handle up). Every identity value belongs to the
// identity that serves the session. Here: what the page asks of the rest of
// the program (MyVelmoPort) and its plain state, which the page is built from.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/text_input.h"

namespace velmo::screens {

// The open card: none, in person, at a distance, by handle.
enum class AddWay { none, here, away, handle };

struct AddAnswer {
  std::string message;  // shown as a toast; empty: none
  bool added = false;   // a contact was added or opened
};

class MyVelmoPort {
 public:
  virtual ~MyVelmoPort() = default;
  virtual std::string sessionId() = 0;     // "" when there is none
  virtual std::string sessionOnion() = 0;  // "" until it is known
  virtual rt::Task<std::string> sessionInvite() = 0;
  virtual rt::Task<std::string> sessionInviteQr() = 0;
  virtual std::optional<std::string> myHandle() = 0;
  virtual std::optional<int> myAvatar() = 0;
  virtual void warmHelloLane() = 0;
  virtual rt::Task<void> refreshContacts() = 0;
  // The web form of an invite link, none when it has none.
  virtual std::optional<std::string> webInviteOf(const std::string& link) = 0;
  virtual std::optional<std::string> handleFromInput(const std::string& text) = 0;
  // Adds whoever the text names (a link or an "@handle").
  virtual rt::Task<AddAnswer> addFrom(std::string text) = 0;
  // Copies text that identifies the user; the clipboard is cleared after 60 s.
  virtual rt::Task<void> copySensitive(std::string text) = 0;
  virtual rt::Subscription listenState(std::function<void()> changed) = 0;
};

// One-shot effects the page plays.
struct MyVelmoEffect {
  enum class Kind { toast, selectionHaptic, mediumHaptic, dropFocus, close };
  Kind kind;
  std::string text;
  bool operator==(const MyVelmoEffect&) const = default;
};

class MyVelmoState : public rt::Notifier {
 public:
  explicit MyVelmoState(std::shared_ptr<MyVelmoPort> port);
  ~MyVelmoState() override;
  MyVelmoState(const MyVelmoState&) = delete;
  MyVelmoState& operator=(const MyVelmoState&) = delete;

  // The page opened: listen to the state, load, warm the hello lane.
  void open();
  // The page closed: later answers change nothing.
  void close();
  bool shown() const { return shown_; }

  // The id line ("..." without an id) and the face's seed ("velmo" without one).
  std::string idLine() const;
  std::string faceSeed() const;
  std::optional<std::string> handle() const { return port_->myHandle(); }
  std::optional<int> avatar() const { return port_->myAvatar(); }

  AddWay way() const { return way_; }
  // At most one card is open: the open one's head closes it.
  void toggle(AddWay way);

  const std::optional<std::string>& link() const { return link_; }
  const std::optional<std::string>& qr() const { return qr_; }
  // What the QR frame shows: the QR text, else the link.
  std::optional<std::string> qrShown() const { return qr_ ? qr_ : link_; }
  int linkCopies() const { return linkCopies_; }
  int handleCopies() const { return handleCopies_; }
  bool finding() const { return finding_; }
  ui::TextEditingController& handleField() { return field_; }

  // The web form of the link (or the link) to the clipboard for 60 s.
  void copyLink();
  // "@" and the handle to the clipboard for 60 s.
  void copyHandle();
  // Looks the typed handle up and adds the person.
  rt::Task<void> findHandle();
  // The one-shot effects, in order.
  rt::Subject<MyVelmoEffect>& effects() { return effects_; }

 private:
  void load();
  void say(MyVelmoEffect::Kind kind, std::string text = {});

  std::shared_ptr<MyVelmoPort> port_;
  std::shared_ptr<bool> gone_ = std::make_shared<bool>(false);
  bool shown_ = false;
  bool loading_ = false;
  AddWay way_ = AddWay::none;
  std::optional<std::string> link_;
  std::optional<std::string> qr_;
  int linkCopies_ = 0;
  int handleCopies_ = 0;
  bool finding_ = false;
  ui::TextEditingController field_;
  rt::Subscription listening_;
  rt::Subject<MyVelmoEffect> effects_;
};

}  // namespace velmo::screens
