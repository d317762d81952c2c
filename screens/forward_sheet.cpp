#include "screens/forward_sheet.h"

#include <any>

#include "controls/avatar.h"
#include "controls/key_held.h"
#include "controls/press_scale.h"
#include "controls/sheet.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/text_view.h"

namespace velmo::screens {

using namespace velmo::ui;
using controls::WremColors;
using controls::WremType;
using FM = ForwardMetrics;

std::vector<chat::WordsContact> wordsTargets(const std::vector<chat::WordsContact>& contacts) {
  std::vector<chat::WordsContact> out;
  for (const auto& c : contacts)
    if (!c.blocked) out.push_back(c);
  return out;
}

rt::Task<std::optional<std::string>> pickWordsChatWith(chat::ChatToolNeighbours& n,
                                                       rt::Task<std::set<std::string>> held, WordsPick pick) {
  const std::vector<chat::WordsContact> shown = wordsTargets(co_await n.wordsContacts());
  const std::set<std::string> holds = co_await held;
  if (!pick.still()) co_return std::nullopt;
  const std::optional<std::string> chosen = co_await pick.sheet(shown, holds);
  if (!chosen || !pick.still()) co_return std::nullopt;
  if (holds.count(*chosen)) {
    std::string name = *chosen;
    for (const auto& c : shown)
      if (c.id == *chosen && c.nickname && !c.nickname->empty()) name = *c.nickname;
    const bool lifted = co_await pick.liftHold(*chosen, name);
    if (!lifted || !pick.still()) co_return std::nullopt;
  }
  co_return chosen;
}

namespace {

El wordsCard(const std::string& words) {
  BoxDecoration d;
  d.color = WremColors::surface();
  d.borderRadius = BorderRadius::circular(FM::wordsRadius);
  El bar = make<Container>({.color = WremColors::amber(), .width = FM::wordsBar});
  El line = padding(EdgeInsets::all(FM::wordsPad),
                    make<Text>(Text::Props{.text = words,
                                           .style = WremType::sans({.size = FM::wordsText}),
                                           .overflow = TextOverflow::ellipsis,
                                           .maxLines = FM::wordsLines}));
  return make<Container>(
      {.decoration = d,
       .clip = true,
       .child = make<IntrinsicHeight>(
           {.child = Row({.crossAxisAlignment = CrossAxisAlignment::stretch, .children = {bar, Expanded(line)}})})});
}

El wordsRow(BuildContext& ctx, const chat::WordsContact& c, bool held) {
  const std::string name = c.nickname && !c.nickname->empty() ? *c.nickname : c.id;
  El avatar = make<controls::VelmoAvatar>({.seed = c.id, .size = FM::avatar, .choice = c.avatar});
  El names = Column({.mainAxisSize = MainAxisSize::min,
                     .crossAxisAlignment = CrossAxisAlignment::start,
                     .children = {make<Text>(Text::Props{.text = name,
                                                         .style = WremType::sans({.size = FM::name,
                                                                                  .weight = FontWeight::medium}),
                                                         .overflow = TextOverflow::ellipsis,
                                                         .maxLines = 1}),
                                  make<controls::KeyHeldMark>({.isHeld = held})}});
  BuildContext* at = &ctx;
  return make<controls::PressScale>(
      {.child = padding(EdgeInsets::symmetric(FM::rowPadX, FM::rowPadY),
                        Row({.crossAxisAlignment = CrossAxisAlignment::center,
                             .spacing = FM::rowGap,
                             .children = {avatar, Expanded(names)}})),
       .onTap = [at, id = c.id] { controls::closeSheet(*at, std::any(id)); },
       .scale = FM::pressed,
       .label = name,
       .radius = FM::rowRadius});
}

}  // namespace

rt::Task<std::optional<std::string>> showWordsSheet(BuildContext& ctx, std::string title, std::string emptyText,
                                                    std::optional<std::string> words,
                                                    std::vector<chat::WordsContact> shown, std::set<std::string> held) {
  auto picked = controls::showWremSheet<std::string>(
      ctx,
      [title, emptyText, words, shown, held](BuildContext& sheet) {
        std::vector<El> kids{controls::sheetHandle(),
                             padding(EdgeInsets::symmetric(FM::rowPadX, FM::padY),
                                     make<Text>(Text::Props{.text = title,
                                                            .style = WremType::serif(FM::title, {.italic = true})}))};
        if (words) kids.push_back(padding(EdgeInsets::symmetric(FM::rowPadX, 0), wordsCard(*words)));
        if (shown.empty()) {
          kids.push_back(padding(EdgeInsets::all(FM::rowPadX),
                                 make<Text>(Text::Props{.text = emptyText,
                                                        .style = WremType::sans({.color = WremColors::text2(),
                                                                                 .size = FM::empty})})));
        }
        for (const auto& c : shown) kids.push_back(wordsRow(sheet, c, held.count(c.id) > 0));
        return Column({.mainAxisSize = MainAxisSize::min,
                       .crossAxisAlignment = CrossAxisAlignment::stretch,
                       .children = std::move(kids)});
      },
      {.scroll = true});
  co_return co_await picked;
}

}  // namespace velmo::screens
