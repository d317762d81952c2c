#include "controls/pin_card.h"

#include "app/db/message_rules.h"
#include "controls/avatar.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/dates.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "runtime/utf8.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

using namespace velmo::ui;

namespace {

// The measures of the card and its actions.
struct PinCardMetrics {
  static constexpr double radius = 14, border = 0.5, stripe = 3;
  static constexpr double padStart = 12, padEnd = 12, padTop = 12, padBottom = 4;
  static constexpr double face = 22, faceGap = 8, author = 13, date = 10, dateGap = 8;
  static constexpr double bodyTop = 8, preview = 13.5, previewHeight = 1.4, thumb = 52, thumbRadius = 8, thumbGap = 10;
  static constexpr int previewLines = 3;
  static constexpr double actionsTop = 2;
  static constexpr double actionText = 12.5, actionAbove = 8, actionAfter = 14, actionBelow = 6;
};
using PC = PinCardMetrics;

bool pinSpace(char32_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

std::string pinTrim(const std::string& s) {
  std::u32string cps = rt::toUtf32(s);
  std::size_t a = 0, b = cps.size();
  while (a < b && pinSpace(cps[a])) ++a;
  while (b > a && pinSpace(cps[b - 1])) --b;
  return rt::toUtf8(std::u32string_view(cps).substr(a, b - a));
}

}  // namespace

std::string pinPreview(const PinEntry& e) {
  const auto& l = loc::l10n();
  if (e.sticker && !e.sticker->empty()) return l.stickerLabel();
  if (std::string t = pinTrim(e.text); !t.empty()) return t;
  if (e.mediaPath && !e.mediaPath->empty()) return l.appPhoto();
  if (e.fileName && db::isVoiceName(*e.fileName)) return l.appVoiceMessage();
  if (!e.fileName || e.fileName->empty()) return l.chatMessage();
  return *e.fileName;
}

std::string pinDate(std::int64_t timeMs, std::optional<std::int64_t> nowMs) {
  const loc::LocalTime t = loc::LocalTime::fromEpochMs(timeMs);
  const loc::LocalTime now = loc::LocalTime::fromEpochMs(nowMs.value_or(rt::appClock().nowMs()));
  const std::string hm = loc::hourMinute(t);
  if (t.year == now.year && t.month == now.month && t.day == now.day) return loc::l10n().pinsToday(hm);
  return loc::dayMonthMaybeYear(t, now) + " \xC2\xB7 " + hm;
}

El PinAction::build(BuildContext&) const {
  El label = padding(EdgeInsets::directional(0, PC::actionAbove, PC::actionAfter, PC::actionBelow),
                     make<Text>({.text = props.label,
                                 .style = WremType::sans({.color = props.accent ? WremColors::amberText() : WremColors::text(),
                                                          .size = PC::actionText,
                                                          .weight = FontWeight::semiBold})}));
  auto tap = props.onTap;
  return make<Semantics>(
      {.label = props.label,
       .button = true,
       .onTap = tap,
       .excludeSemantics = true,
       .child = make<GestureDetector>({.onTap = [tap] { if (tap) tap(); }, .behavior = HitTestBehavior::opaque, .child = label})});
}

El PinCard::build(BuildContext&) const {
  const auto& l = loc::l10n();
  const PinEntry& e = props.entry;
  El face = props.avatar ? props.avatar : make<VelmoAvatar>({.seed = e.authorId, .size = PC::face, .choice = e.face});
  El head = Row({.children = {sizedBox(PC::face, PC::face, face), hgap(PC::faceGap),
                              Expanded(make<Text>({.text = e.author,
                                                   .style = WremType::sans({.color = WremColors::text(),
                                                                            .size = PC::author,
                                                                            .weight = FontWeight::semiBold}),
                                                   .softWrap = false,
                                                   .overflow = TextOverflow::ellipsis,
                                                   .maxLines = 1})),
                              hgap(PC::dateGap),
                              make<Text>({.text = pinDate(e.time),
                                          .style = WremType::mono(PC::date, {.color = WremColors::text2()})})}});
  El body = props.stickerLine
                ? align(Alignment::centerStart, props.stickerLine)
                : make<Text>({.text = pinPreview(e),
                              .style = WremType::sans({.color = WremColors::text(),
                                                       .height = PC::previewHeight,
                                                       .size = PC::preview}),
                              .overflow = TextOverflow::ellipsis,
                              .maxLines = PC::previewLines});
  std::vector<El> line{Expanded(body)};
  if (e.mediaPath && !e.mediaPath->empty()) {
    BoxDecoration d;
    d.color = WremColors::surface2();
    d.borderRadius = BorderRadius::circular(PC::thumbRadius);
    El thumb = make<Container>({.decoration = d, .width = PC::thumb, .height = PC::thumb});
    if (props.picture)
      thumb = clipRRect(BorderRadius::circular(PC::thumbRadius), sizedBox(PC::thumb, PC::thumb, props.picture));
    line.push_back(hgap(PC::thumbGap));
    line.push_back(thumb);
  }
  El actions = Row({.children = {make<PinAction>({.label = l.pinsJump(), .accent = true, .onTap = props.onJump}),
                                 make<PinAction>({.label = l.chatUnpin(), .onTap = props.onUnpin})}});
  El content = padding(EdgeInsets::directional(PC::padStart, PC::padTop, PC::padEnd, PC::padBottom),
                       Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                               .children = {head, vgap(PC::bodyTop),
                                            Row({.crossAxisAlignment = CrossAxisAlignment::start, .children = line}),
                                            vgap(PC::actionsTop), actions}}));
  BoxDecoration card;
  card.color = WremColors::surface3();
  card.borderRadius = BorderRadius::circular(PC::radius);
  card.border = Border::all(WremColors::line2(), PC::border);
  El stripe = make<Positioned>({.top = 0, .bottom = 0, .width = PC::stripe, .start = 0,
                                 .child = make<Container>({.color = WremColors::amber()})});
  return make<Container>(
      {.decoration = card,
       .clip = true,
       .child = make<Stack>({.children = {padding(EdgeInsets::directional(PC::stripe, 0, 0, 0), content), stripe}})});
}

}  // namespace velmo::controls
