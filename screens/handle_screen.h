#pragma once
// The public handle page ("Public handle"): the claim page while the user has
// no handle (the name field with its availability line, a bio, what a handle
// does, "Claim this handle"), the claimed page (the handle's web address to
// copy, its deletion and its listing in search), and the foreign page when
// the registry holds the handle under another key. And the parts the
// onboarding's name step shares: the name field's box, the availability line
// and the slow line.
//
// The page's own handle is copied from the profile when it opens and changes
// only through its own claim, release and forget (and the opening check,
// which may find it foreign).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controls/theme_colors.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/element.h"
#include "ui/text_input.h"

namespace velmo::screens {

// The line's words (empty: an empty space of the line's height) and its colour.
struct HandleAvailabilityLine {
  std::string text;
  enum class Tone { muted, green, rose, accent } tone = Tone::muted;
  bool operator==(const HandleAvailabilityLine&) const = default;
};
// "" nothing; "checking" Checking… or, slow, the still-reaching line; "free"
// available; "taken" already taken; "shape" the name rule; any other answer
// the registry line.
HandleAvailabilityLine handleAvailability(const std::string& state, bool slow);
controls::Color handleAvailabilityColour(HandleAvailabilityLine::Tone tone);

struct HandleMetrics {
  static constexpr double side = 22, top = 8, bottom = 40, gap = 12, gapWide = 20;
  static constexpr double field = 14, fieldPadX = 14, fieldPadY = 11, fieldRadius = 12, border = 0.5, focusAlpha = 0.7;
  static constexpr int nameMax = 20, bioMax = 200, bioLines = 2, listingNameMax = 40;
  static constexpr int fieldMs = 200;
  static constexpr double line = 11, lineMin = 16, note = 13, riskPad = 14, riskRadius = 14, riskTint = 0.08;
  static constexpr int lineMs = 200, slowFadeMs = 220, slowSizeMs = 260;
  static constexpr double cardPad = 16, cardRadius = 16, handle = 16, address = 11, copied = 14, icon = 18;
  static constexpr double deleteHeight = 44, listingTint = 0.07, listingDim = 0.4;
  static constexpr int listingDimMs = 160, listingSizeMs = 220;
};

// The name field's and the bio field's box: the accent border while focused.
class HandleField final : public ui::StatefulElement {
 public:
  struct Props {
    ui::TextEditingController* controller = nullptr;
    std::optional<std::string> hint, prefix;
    std::function<void(const std::string&)> onChanged;
    int maxLength = HandleMetrics::nameMax;
    int lines = 1;
    std::string label;  // what a screen reader calls the field
  };
  explicit HandleField(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// The availability line under the name field (at least 16 high).
ui::El handleAvailabilityView(const std::string& state, bool slow);
// "Still reaching the registry…" while shown, else nothing.
ui::El handleSlowLine(bool show);

// The claimer as the page uses it (the application's handle claimer).
class HandleClaim {
 public:
  virtual ~HandleClaim() = default;
  virtual rt::Notifier& changes() = 0;
  virtual void onTyped(const std::string& text) = 0;
  // The field's text, trimmed and lower-cased.
  virtual std::string typed() const = 0;
  virtual const std::string& state() const = 0;
  virtual bool busy() const = 0;
  virtual bool slow() const = 0;
  // "ok" or an error text; none when it did not try.
  virtual rt::Task<std::optional<std::string>> claim(std::string bio) = 0;
  // A release holds the claimer busy (and its slow clock running) meanwhile.
  virtual void holdBusy(bool on) = 0;
  virtual void reset() = 0;
};

// What the page asks of the rest of the program.
class HandlePort {
 public:
  virtual ~HandlePort() = default;
  // A claimer over the name field (its controller stays the page's).
  virtual std::unique_ptr<HandleClaim> claimer(ui::TextEditingController& name) = 0;
  virtual std::optional<std::string> myHandle() = 0;
  virtual bool handleForeign() = 0;
  virtual bool handleListed() = 0;
  virtual std::string handleName() = 0;
  // Asks the registry what it holds for the own handle (may mark it foreign).
  virtual rt::Task<void> checkHandle() = 0;
  // Forgets the handle on this device only.
  virtual rt::Task<void> forgetHandle() = 0;
  // "ok" or an error text (in the decoy container the registry is never reached).
  virtual rt::Task<std::string> releaseHandle(std::string handle) = 0;
  virtual rt::Task<std::string> setHandleListing(bool listed, std::string name) = 0;
  // The web address of the handle's page.
  virtual std::string handleAddress(const std::string& handle) = 0;
  // The toast for a refused claim or release.
  virtual std::string refusal(const std::string& answer, const std::string& handle) = 0;
  // Copies text that identifies the user; the clipboard is cleared after 60 s.
  virtual rt::Task<void> copySensitive(std::string text) = 0;
  virtual void toast(const std::string& text) = 0;
  // "Delete @name?": true when confirmed.
  virtual rt::Task<bool> confirmRelease(ui::BuildContext& ctx, std::string handle) = 0;
  // The name shown in search: none when dismissed.
  virtual rt::Task<std::optional<std::string>> listingName(ui::BuildContext& ctx, std::string current) = 0;
};

// The sheets the program's port shows (the design system's confirm and input sheets).
rt::Task<bool> handleReleaseSheet(ui::BuildContext& ctx, std::string handle);
rt::Task<std::optional<std::string>> handleListingSheet(ui::BuildContext& ctx, std::string current);

// The page's kind for its own handle: "claim" without one, else "foreign" or "claimed".
std::string handlePageKind(const std::optional<std::string>& handle, bool foreign);

class HandleScreen final : public ui::StatefulElement {
 public:
  struct Props {
    std::shared_ptr<HandlePort> port;
  };
  explicit HandleScreen(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

}  // namespace velmo::screens
