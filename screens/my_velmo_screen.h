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

#include "controls/pair_code_panel.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/element.h"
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

struct MyVelmoMetrics {
  static constexpr double column = 560, side = 22, top = 8, bottom = 40, gap = 10, gapWide = 18;
  static constexpr double face = 96, id = 22, handle = 14, line = 13, note = 12;
  static constexpr double cardPad = 16, cardRadius = 16, cardIcon = 22, cardTitle = 15, cardLine = 12.5;
  static constexpr double border = 0.5, openBorder = 0.8, openAlpha = 0.5, iconStroke = 1.8, chevron = 16;
  static constexpr int cardMs = 220, unfoldMs = 260;
  static constexpr double linkPad = 12, linkRadius = 12, linkText = 9.5, linkTint = 0.1, copied = 14;
  static constexpr double field = 14, fieldPadX = 14, fieldPadY = 11, fieldRadius = 12;
  static constexpr int handleMax = 20;
  static constexpr double button = 46, buttonRadius = 23, buttonText = 14, press = 0.97;
  static constexpr double ghostPad = 12, ghostRadius = 12, ghostIcon = 16, ghostLabel = 13, ghostLine = 9.5;
  static constexpr double handleRow = 16, handleCopied = 18;
};

// The side padding of the page's column for the width: a centred column 560
// wide once there is room, else 22.
double myVelmoSide(double width);

// The address page (desktop form). The pages it leads to come from the caller.
class MyVelmoScreen final : public ui::StatefulElement {
 public:
  struct Props {
    std::shared_ptr<MyVelmoPort> port;
    std::function<void(ui::BuildContext&, const std::string&)> toast;
    // The public handle page; the pair-code page on its "Enter one" side
    // (completes when it closes).
    std::function<rt::Task<void>(ui::BuildContext&)> openHandle, openPairJoin;
    // The in-person card's compact pair-code panel (none: not shown).
    std::shared_ptr<controls::PairViews> pairs;
  };
  explicit MyVelmoScreen(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

}  // namespace velmo::screens
