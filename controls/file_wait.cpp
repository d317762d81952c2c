// File size texts, split names and the waiting card.
#include "controls/file_wait.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "controls/media_bubbles.h"
#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/swaps.h"
#include "controls/theme_colors.h"
#include "controls/transfer_strip.h"
#include "controls/type.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "media/transfer_progress.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace file_wait_impl {
namespace {

using namespace ui;
using M = FileWaitMetrics;
using MM = MediaMetrics;

constexpr std::int64_t kKib = 1'024;
constexpr std::int64_t kFullLimit = 52'428'800;  // 50 MiB: chats whose members all take large files

// The next code point of UTF-8 text at i (U+FFFD for a broken sequence).
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += static_cast<std::size_t>(len);
  return cp;
}

bool asciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool rtlCodePoint(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

Duration ms(bool still, int n) { return still ? Duration(0) : Duration(n); }

El waitIcon(media::WaitState s, bool still) {
  const MediaGlyph g = s == media::WaitState::coming   ? MediaGlyph::pause
                       : s == media::WaitState::paused ? MediaGlyph::play
                                                       : MediaGlyph::arrowDown;
  El icon = keyed(Key("wait-icon-" + std::to_string(static_cast<int>(s))),
                  mediaGlyph(g, M::icon, WremColors::amberText()));
  return iconSwap(std::move(icon), still);
}

}  // namespace
}  // namespace file_wait_impl

// ---- texts ----------------------------------------------------------------------------------------------

std::string fileTooBigLine(const loc::AppLocalizations& l, std::int64_t size, std::int64_t limit) {
  using namespace file_wait_impl;
  std::string s = media::humanFileSize(l, size);
  std::string m = media::humanFileSize(l, limit);
  if (s == m) {
    s = l.mediaBubblesKb(loc::whole((size + kKib - 1) / kKib));
    m = l.mediaBubblesKb(loc::whole(limit / kKib));
  }
  return limit >= kFullLimit ? l.fileTooBig(s, m) : l.fileTooBigUntilUpdate(s, m);
}

std::string fileTooBigLine(std::int64_t size, std::int64_t limit) { return fileTooBigLine(loc::l10n(), size, limit); }

std::string shownFileSize(std::int64_t bytes) { return media::humanFileSize(loc::l10n(), bytes); }

NameParts splitFileName(std::string_view name) {
  const std::string ext = media::extOf(name);
  if (ext.empty()) return {std::string(name), ""};
  const std::size_t dot = name.size() - ext.size() - 1;
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

bool baseRunsRtl(std::string_view base) {
  std::size_t i = 0;
  while (i < base.size()) {
    const char32_t c = file_wait_impl::nextCodePoint(base, i);
    if (c < 0x80 && !file_wait_impl::asciiLetter(c)) continue;
    if (file_wait_impl::asciiLetter(c)) return false;
    // Not ASCII: the first character that is not of the leading run decides,
    // unless it is a character of the run (non-letters) that is not ASCII.
    return file_wait_impl::rtlCodePoint(c);
  }
  return false;
}

ui::El shownFileName(const NameParts& parts, const ui::TextStyle& style) {
  using namespace ui;
  const TextDirection dir = baseRunsRtl(parts.base) ? TextDirection::rtl : TextDirection::ltr;
  std::vector<El> row;
  row.push_back(make<Flexible>({.child = make<Text>({.text = parts.base,
                                                     .style = style,
                                                     .direction = dir,
                                                     .softWrap = false,
                                                     .overflow = TextOverflow::ellipsis,
                                                     .maxLines = 1})}));
  if (!parts.tail.empty())
    row.push_back(directionality(
        TextDirection::ltr, make<Text>({.text = parts.tail, .style = style, .direction = TextDirection::ltr, .maxLines = 1})));
  // The whole name reads in its base's direction: the tail follows the base.
  return Row({.mainAxisSize = MainAxisSize::min, .textDirection = dir, .children = std::move(row)});
}

std::string fileWaitLine(const loc::AppLocalizations& l, const media::FileWait& wait,
                         std::optional<std::int64_t> secondsLeft, bool unmetered) {
  switch (wait.state) {
    case media::WaitState::paused:
      return l.transferPausedAt(media::doneOfText(l, wait.size, wait.share));
    case media::WaitState::coming: {
      std::string done = media::doneOfText(l, wait.size, wait.share);
      if (secondsLeft) done = l.transferDoneLeft(done, media::leftText(l, *secondsLeft));
      return l.transferReceiving(done);
    }
    case media::WaitState::asks:
      break;
  }
  const bool onWifi = wait.rule == media::AutoGet::wifi && !unmetered;
  return l.transferSizeHint(media::humanFileSize(l, wait.size),
                            onWifi ? l.transferOnWifi() : l.transferTapToDownload());
}

std::string fileWaitHint(const loc::AppLocalizations& l, media::WaitState state) {
  switch (state) {
    case media::WaitState::paused: return l.transferResume();
    case media::WaitState::coming: return l.transferPauseDownload();
    case media::WaitState::asks: break;
  }
  return l.transferDownload();
}

// ---- the mark -------------------------------------------------------------------------------------------

ui::El FileWaitMark::build(ui::BuildContext& ctx) const {
  using namespace ui;
  using namespace file_wait_impl;
  const bool still = motionStill(ctx);
  const double share = std::clamp(wait_.share, M::minShare, 1.0);
  El ring = make<TweenAnimationBuilder<double>>(
      {.end = share,
       .duration = ms(still, M::ringMs),
       .curve = curves::easeOutCubic,
       .builder = [](BuildContext&, const double& v, const El&) {
         return sizedBox(M::ring, M::ring,
                         make<CustomPaint>({.painter = std::make_shared<TransferRingPainter>(
                                                v, WremColors::amber(), WremColors::line2()),
                                            .size = {M::ring, M::ring}}));
       }});
  ring = make<AnimatedOpacity>({.opacity = wait_.state == media::WaitState::asks ? 0.0 : 1.0,
                                .duration = ms(still, M::ringFadeMs),
                                .child = std::move(ring)});
  El disc = make<DecoratedBox>(
      {.decoration = {.color = WremColors::amberSoft(), .shape = BoxShape::circle}, .child = sizedBox(M::mark, M::mark)});
  return sizedBox(M::mark, M::mark,
                  make<Stack>({.alignment = Alignment::center,
                               .children = {std::move(disc), std::move(ring), waitIcon(wait_.state, still)}}));
}

// ---- the waiting card -----------------------------------------------------------------------------------

std::unique_ptr<ui::StateBase> WaitingFileCard::createState() const {
  return std::make_unique<WaitingFileCardState>();
}

void WaitingFileCardState::initState() { ask(); }

void WaitingFileCardState::didUpdateElement(const WaitingFileCard& old) {
  if (old.props.wait.state != element().props.wait.state) ask();
}

void WaitingFileCardState::ask() {
  const std::uint64_t n = ++asks_;
  std::weak_ptr<bool> alive = alive_;
  auto step = [](WaitingFileCardState* self, std::weak_ptr<bool> live, std::uint64_t ask) -> rt::Task<void> {
    bool yes = false;
    try {
      auto asking = chatMediaPort().unmeteredNow();
      yes = co_await asking;
    } catch (...) {
      yes = false;  // a failed check counts as metered
    }
    if (live.expired() || !self->mounted() || ask != self->asks_) co_return;
    if (yes != self->unmetered_) self->setState([self, yes] { self->unmetered_ = yes; });
  };
  rt::detach(step(this, alive, n), "waiting card network");
}

ui::El WaitingFileCardState::build(ui::BuildContext& ctx) {
  using namespace ui;
  using namespace file_wait_impl;
  const auto& p = element().props;
  const auto& l = loc::l10n();
  const bool still = motionStill(ctx);
  const std::string shown = p.name ? media::safeFileName(p.name, media::nameOnlyFacts(p.name)) : l.appPhoto();
  const MediaGlyph kind = p.name ? glyphOfKind(media::kindOfName(shown)) : MediaGlyph::picture;
  const std::string line = fileWaitLine(l, p.wait, media::fileWaitLeft(p.uid), unmetered_);
  const bool coming = p.wait.state == media::WaitState::coming;

  El nameRow = Row({.mainAxisSize = MainAxisSize::min,
                    .children = {mediaGlyph(kind, M::kindIcon, WremColors::text2()), hgap(6),
                                 make<Flexible>({.child = shownFileName(
                                                     splitFileName(shown),
                                                     WremType::sans({.color = WremColors::text(),
                                                                     .size = MM::nameSize,
                                                                     .weight = FontWeight::semiBold}))})}});
  El lineText = keyed(Key("wait-line-" + std::to_string(static_cast<int>(p.wait.state))),
                      make<Text>({.text = line,
                                  .style = WremType::mono(MM::lineSize,
                                                          {.color = coming ? WremColors::amberText() : WremColors::text2()}),
                                  .maxLines = 1}));
  El swapped = make<AnimatedSwitcher>({.child = std::move(lineText),
                                       .duration = ms(still, M::lineSwapMs),
                                       .layoutBuilder = [](El current, const std::vector<El>& previous) {
                                         std::vector<El> all(previous.begin(), previous.end());
                                         all.push_back(std::move(current));
                                         return make<Stack>({.alignment = Alignment::centerStart,
                                                             .children = std::move(all)});
                                       }});
  El body = Row({.mainAxisSize = MainAxisSize::min,
                 .children = {create<FileWaitMark>(p.wait), hgap(MM::cardGap),
                              make<Flexible>({.child = Column({.mainAxisSize = MainAxisSize::min,
                                                               .crossAxisAlignment = CrossAxisAlignment::start,
                                                               .children = {std::move(nameRow), vgap(3),
                                                                            std::move(swapped)}})})}});
  El card = make<ConstrainedBox>(
      {BoxConstraints{0, MM::cardMaxWidth, 0, kInfinity},
       make<DecoratedBox>({.decoration = {.color = WremColors::surface2(),
                                          .borderRadius = BorderRadius::circular(MM::cardRadius)},
                           .child = padding(EdgeInsets::all(MM::cardPad), std::move(body))})});
  std::function<void()> tap = coming ? p.onPause : p.onStart;
  El pressable = make<PressScale>({.child = excludeSemantics(std::move(card)),
                                   .onTap = tap,
                                   .scale = MM::pressed,
                                   .haptic = true,
                                   .radius = MM::cardRadius});
  return make<Semantics>({.label = shown + ", " + line,
                          .hint = fileWaitHint(l, p.wait.state),
                          .button = true,
                          .onTap = tap,
                          .child = excludeSemantics(std::move(pressable))});
}

// ---- waiting or the content -------------------------------------------------------------------------------

ui::El FileWaitOr::build(ui::BuildContext& ctx) const {
  using namespace ui;
  const Props p = props;
  if (!p.uid) return p.content ? p.content(ctx) : sizedBox(0, 0);
  return make<ValueListenableBuilder<media::FileWaits>>(
      {.valueListenable = &media::fileWaits(),
       .builder = [p](BuildContext& c, const media::FileWaits& waits, const El&) -> El {
         const bool still = motionStill(c);
         auto it = waits.find(*p.uid);
         El face;
         if (it == waits.end()) {
           face = keyed(Key("wait-or-content"), p.content ? p.content(c) : sizedBox(0, 0));
         } else {
           const std::string uid = *p.uid;
           auto down = p.onDownload;
           auto pause = p.onPause;
           face = keyed(Key("wait-or-card"),
                        make<WaitingFileCard>({.uid = uid,
                                               .name = p.name,
                                               .wait = it->second,
                                               .onStart = [down, uid] { if (down) down(uid); },
                                               .onPause = [pause, uid] { if (pause) pause(uid); }}));
         }
         return make<AnimatedSwitcher>({.child = std::move(face),
                                        .duration = file_wait_impl::ms(still, FileWaitMetrics::faceSwapMs),
                                        .switchInCurve = houseCurve(),
                                        .switchOutCurve = houseCurve()});
       }});
}

ui::El fileWaitFor(std::optional<std::string> uid, std::optional<std::string> name) {
  return ui::make<FileWaitOr>({.uid = std::move(uid),
                               .name = std::move(name),
                               .onDownload = [](const std::string& u) { chatMediaPort().downloadNow(u); },
                               .onPause = [](const std::string& u) { chatMediaPort().pauseDownload(u); },
                               .content = [](ui::BuildContext&) { return ui::sizedBox(0, 0); }});
}

}  // namespace velmo::controls
