#pragma once
// The safety number of two keys and the page that compares it with one
// contact: the number follows the contact's key while the page is open (a
// new key replaces the number with a warning line, and marking the contact
// verified against a key that has just moved is refused), and when the
// numbers differ it offers the not-them fold (never for the developers chat).
//
// Beside it, the changed-key holds as the screens use them: the guarded reads
// (never throwing), accepting a new key, checking the number and the sheet
// that shows the held-key card for a contact picked elsewhere.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime/task.h"
#include "screens/key_verification_screen_ports.h"
#include "ui/element.h"
#include "ui/navigator.h"

namespace velmo::screens {

// ---- The number --------------------------------------------------------------------------------------------------

// Twelve groups of five digits joined by single spaces (71 characters): the
// same for (a, b) and (b, a), and for keys written with capitals or with
// spaces around.
std::string wremSafetyNumber(const std::string& a, const std::string& b);
// The twelve groups of the number, in order.
std::array<std::string, 12> safetyNumberGroups(const std::string& a, const std::string& b);

struct KeyVerificationMetrics {
  static constexpr double emptyHeight = 140;  // the number's space before the first read
  static constexpr double cardRadius = 16;
  static constexpr double groupGap = 18, rowGap = 14, groupSize = 18;
  static constexpr int groupWeight = 500;
  static constexpr double buttonRadius = 14, buttonPress = 0.95, labelSize = 14, iconSize = 18;
  static constexpr int colourInMs = 700, colourOutMs = 220;
  static constexpr int buttonMs = 280, iconMs = 260, foldMs = 260;
  // Each group starts 0.55 / n of the run after the one before and takes 0.45 of it.
  static constexpr double staggerSpan = 0.55, groupSpan = 0.45;
  static constexpr double fillShare = 0.5, borderShare = 0.55;
};

// How far group i of n has turned green at controller value t: staggered
// while the colour runs forward with animations allowed, else t itself.
double safetyGroupT(int i, int n, double t, bool staggered);

// ---- The page's decisions ------------------------------------------------------------------------------------------

// The state of the page without its drawing: the key and flag shown, the read
// generation and what each part of the page shows.
class KeyVerificationModel {
 public:
  KeyVerificationModel(const std::string& theirKey, bool verified);

  // Starts a read: its generation.
  int startRead() { return ++reads_; }
  // A read of generation `gen` completed with the held key and flag; false
  // when a newer read has started (the answer is dropped).
  bool readDone(int gen, std::optional<std::string> key, bool verified);
  // The user's toggle was stored: the card animates to the new flag.
  void toggled(bool target);

  const std::string& key() const { return key_; }
  bool verified() const { return verified_; }
  bool flipped() const { return flipped_; }
  bool keyMoved() const { return keyMoved_; }
  bool loaded() const { return loaded_; }
  int reads() const { return reads_; }

  // The held key is known to be empty: the no-key sentence alone.
  bool noKey() const { return loaded_ && key_.empty(); }
  bool showsNumber() const { return loaded_ && !key_.empty(); }
  // The compare sentence and the button.
  bool showsCompare() const { return !noKey(); }
  // The not-them fold (never for a developers chat).
  bool showsFold(bool devChat) const { return !devChat && showsNumber() && !verified_; }

 private:
  std::string key_;
  bool verified_ = false, flipped_ = false, keyMoved_ = false, loaded_ = false;
  int reads_ = 0;
};

// The toggle's flow over the neighbours, apart from the drawing: the write,
// the refresh, and on refusal a fresh read; answers whether it was stored.
rt::Task<bool> toggleVerified(TrustNeighbours& n, std::string contactId, bool target, std::string key);

// ---- The page --------------------------------------------------------------------------------------------------------

class KeyVerificationScreen final : public ui::StatefulElement {
 public:
  struct Props {
    std::shared_ptr<TrustNeighbours> n;
    std::string contactId;
    std::string name;      // their nickname, else their id
    std::string myKey;     // the own key of the identity that serves their chat
    std::string theirKey;  // as the opener knows it; may be empty
    bool verified = false;
    bool notThem = false;  // open the not-them fold at once
  };
  explicit KeyVerificationScreen(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// The card of the twelve groups; its colour runs to green when verified.
class SafetyNumberCard final : public ui::StatefulElement {
 public:
  struct Props {
    std::array<std::string, 12> groups;
    bool verified = false;
    bool animate = false;
  };
  explicit SafetyNumberCard(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// ---- Changed-key holds -------------------------------------------------------------------------------------------------

// The guarded reads: an error answers not held, none, the empty set.
rt::Task<bool> keyHeldShown(TrustNeighbours& n, std::string contactId);
rt::Task<std::optional<std::int64_t>> healHoldShown(TrustNeighbours& n, std::string contactId);
rt::Task<std::set<std::string>> keysHeldShown(TrustNeighbours& n);

// Each takes the calling screen's context and its still-shown test: after
// every wait the context is used only while `still` answers true.
using StillShown = std::function<bool()>;

// Asks, then accepts the contact's new key: true once accepted.
rt::Task<bool> acceptNewKeyAsked(ui::BuildContext& ctx, std::shared_ptr<TrustNeighbours> n, std::string contactId,
                                 std::string name);
// Opens the safety-number page for the contact and waits for it to close;
// then a heal hold is released and the outbox drained, verified or not.
rt::Task<void> checkTheNumber(ui::BuildContext& ctx, StillShown still, std::shared_ptr<TrustNeighbours> n,
                              std::string contactId, std::string name);
// The held-key sheet: true when the contact is no longer held afterwards.
rt::Task<bool> showKeyHeldSheet(ui::BuildContext& ctx, StillShown still, std::shared_ptr<TrustNeighbours> n,
                                std::string contactId, std::string name);

// The page route of the safety-number page.
ui::RoutePtr keyVerificationRoute(KeyVerificationScreen::Props p);

}  // namespace velmo::screens
