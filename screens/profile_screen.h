#pragma once
// The own profile page, the home's "me" tab: the own face (with the way to
// change it), the own id and onion address to copy, the supporter badge with
// its two switches when a tier is held, the ways to share and connect (not on
// a linked computer), and the card that leads to the support tab. Every value
// belongs to the container in use.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controls/link_follow.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::screens {

enum class SupporterTier { none, supporter, patron, guardian };

struct BadgeSettings {
  SupporterTier tier = SupporterTier::none;
  bool showSelf = false;  // show my badge on my own screens
  bool share = false;     // let contacts see it
};

// What the photo sheet answers.
enum class ProfilePhotoChoice { faces, view, remove };

class ProfilePort {
 public:
  virtual ~ProfilePort() = default;
  virtual std::string sessionId() = 0;     // "" when there is none
  virtual std::string sessionOnion() = 0;  // "" until it is known
  virtual std::optional<std::int64_t> myAvatar() = 0;
  virtual bool linkedDevice() = 0;
  // A stored profile photo for the id.
  virtual bool hasPhoto(const std::string& id) = 0;
  // The tier and the badge's two switches of the container in use.
  virtual rt::Task<BadgeSettings> loadBadge() = 0;
  virtual void saveShowBadgeSelf(bool on) = 0;
  virtual void saveShareBadge(bool on) = 0;
  // Told when the tier or the switches change.
  virtual rt::Notifier& badgeMoves() = 0;
  virtual std::string tierLabel(SupporterTier tier) = 0;
  virtual rt::Task<void> copySensitive(std::string text) = 0;
  virtual void toast(const std::string& text) = 0;
  virtual void openSettings(ui::BuildContext& ctx) = 0;
  virtual void openMyAddress(ui::BuildContext& ctx) = 0;
  // The add-contact sheet; its answer lands at the place while the page is there.
  virtual void addContact(ui::BuildContext& ctx, controls::LinkPlace place) = 0;
  // The avatar page; completes when it closes.
  virtual rt::Task<void> openFaces(ui::BuildContext& ctx) = 0;
  // The photo sheet for the id (with a stored photo: view and remove); none when dismissed.
  virtual rt::Task<std::optional<ProfilePhotoChoice>> photoSheet(ui::BuildContext& ctx, std::string id, bool has) = 0;
  virtual void viewPhoto(ui::BuildContext& ctx, std::string id) = 0;
  virtual void removePhoto() = 0;
  // The application state's notices (the id, the onion address, the face).
  virtual rt::Subscription listenState(std::function<void()> changed) = 0;
};

struct ProfileMetrics {
  static constexpr double side = 22, top = 4, bottom = 40, headGap = 26, sectionGap = 24;
  static constexpr double headW = 150, headH = 132, face = 96, ring = 3, ringBorder = 1, ringAlpha = 0.35, press = 0.95;
  static constexpr double glowAlpha = 0.16, editIcon = 13, editBorder = 2.5, editPad = 6, editEnd = 26, editBottom = 14;
  static constexpr double idSize = 16, onionSize = 10.5, idGap = 8, pillGap = 8;
  static constexpr double rowPad = 16, rowGap = 10, copied = 14, divider = 0.5, dividerInset = 16, pressTint = 0.07;
  static constexpr double cardRadius = 16, cardBorder = 0.5;
  static constexpr double section = 10, sectionStart = 2, sectionBelow = 10;
  static constexpr double pillGlyph = 10, pillLabel = 10, pillPadX = 8, pillPadY = 3, pillRadius = 16;
  static constexpr double supportPadStart = 12, supportPadTop = 12, supportPadEnd = 14, supportPadBottom = 12;
  static constexpr double supportDisc = 36, supportGlyph = 16, supportText = 14.5, supportChevron = 20, supportPress = 0.98;
  static constexpr double supportFrom = 0.16, supportTo = 0.06, supportEdge = 0.45, supportBorder = 0.8;
  static constexpr int introMs = 700, pulseMs = 1800, pulsePasses = 6, pressInMs = 60, pressOutMs = 220;
  static constexpr int pillMs = 300, lineMs = 260, unfoldMs = 260;
  static constexpr double revealStep = 0.12, revealLast = 0.8, revealRise = 16, headScalePart = 0.7;
  static constexpr double thanks = 13, glowBase = 0.25, glowSwing = 0.45, glowShare = 0.5, glowBlur = 8, glowSpread = -2;
};

// The section reveal for the intro's value t and the section's index i: its
// opacity v (ease-out cubic over [min(0.12 i, 0.8), 1]) and how far below its
// place it sits, (1 - v) 16.
struct ProfileReveal {
  double opacity = 1, below = 0;
};
ProfileReveal profileReveal(double t, int index);
// The tier's glyph in the badge pill.
std::string tierGlyph(SupporterTier tier);

class ProfileScreen final : public ui::StatefulElement {
 public:
  struct Props {
    std::shared_ptr<ProfilePort> port;
    std::function<void()> onSupport;  // the home's support tab
  };
  explicit ProfileScreen(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

}  // namespace velmo::screens
