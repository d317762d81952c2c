#include "controls/photo_sheet.h"

#include <utility>
#include <vector>

#include "controls/avatar.h"
#include "controls/rows.h"
#include "controls/rows_more.h"
#include "controls/sheet.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace {

using namespace ui;
using PSM = PhotoSheetMetrics;

const StrokePaths& cameraIcon() {
  static const StrokePaths p =
      strokePaths({"M4 8h3l2-3h6l2 3h3v11H4z", "M12 10.5a3.5 3.5 0 1 0 0 7 3.5 3.5 0 1 0 0-7z"});
  return p;
}
const StrokePaths& libraryIcon() {
  static const StrokePaths p = strokePaths({"M4 5h16v14H4z", "M4 16l5-5 4 4 3-3 4 4", "M15 8.5h.01"});
  return p;
}
const StrokePaths& faceIcon() {
  static const StrokePaths p =
      strokePaths({"M12 3.5a8.5 8.5 0 1 0 0 17 8.5 8.5 0 1 0 0-17z", "M9 10h.01", "M15 10h.01",
                   "M8.5 14.5c2 2 5 2 7 0"});
  return p;
}
const StrokePaths& enlargeIcon() {
  static const StrokePaths p = strokePaths({"M14 4h6v6", "M20 4l-6 6", "M10 20H4v-6", "M4 20l6-6"});
  return p;
}
const StrokePaths& binIcon() {
  static const StrokePaths p = strokePaths({"M4 7h16", "M9 7V4h6v3", "M6 7l1 13h10l1-13", "M10 11v5", "M14 11v5"});
  return p;
}

// A row that closes the sheet it sits in with its choice.
El choiceRow(const std::string& title, const StrokePaths& icon, PhotoChoice choice, bool danger = false) {
  return builder([title, icon, choice, danger](BuildContext& c) -> El {
    BuildContext* at = &c;
    return make<WremRow>(
        {.title = title, .onTap = [at, choice] { closeSheet(*at, choice); }, .icon = icon, .danger = danger});
  });
}

}  // namespace

El photoSheetBody(const PhotoSheetAsk& ask) {
  const auto& l = loc::l10n();
  std::vector<El> items;
  items.push_back(Row(
      {.children = {excludeSemantics(make<VelmoAvatar>(
                        {.seed = ask.seed, .size = PSM::face, .choice = ask.avatar, .showPhoto = true})),
                    hgap(PSM::faceGap),
                    Expanded(Column({.mainAxisSize = MainAxisSize::min,
                                     .crossAxisAlignment = CrossAxisAlignment::start,
                                     .children = {make<Semantics>({.label = ask.title,
                                                                   .header = true,
                                                                   .excludeSemantics = true,
                                                                   .child = text(ask.title,
                                                                                 WremType::serif(PSM::title, {}))}),
                                                  vgap(PSM::lineGap),
                                                  text(ask.line, WremType::sans({.color = WremColors::text2(),
                                                                                 .size = PSM::line}))}}))}}));
  std::vector<El> rows;
  if (ask.pick) {
    rows.push_back(choiceRow(l.photoTake(), cameraIcon(), PhotoChoice::camera));
    rows.push_back(choiceRow(l.photoChooseShown(), libraryIcon(), PhotoChoice::gallery));
  }
  if (ask.faces) rows.push_back(choiceRow(l.photoPickFace(), faceIcon(), PhotoChoice::faces));
  if (ask.look.value_or(ask.hasPhoto)) rows.push_back(choiceRow(l.photoView(), enlargeIcon(), PhotoChoice::view));
  const bool offers = !rows.empty();
  if (offers) {
    items.push_back(vgap(PSM::headBelow));
    items.push_back(make<WremGroup>({.children = std::move(rows)}));
  }
  if (ask.hasPhoto) {
    items.push_back(vgap(offers ? PSM::groupGap : PSM::headBelow));
    items.push_back(make<WremGroup>(
        {.children = {choiceRow(l.photoRemove(), binIcon(), PhotoChoice::remove, true)}, .danger = true}));
  }
  return sheetFrame(std::move(items));
}

rt::Task<std::optional<PhotoChoice>> showPhotoSheet(BuildContext& ctx, PhotoSheetAsk ask) {
  auto shown = showWremSheet<PhotoChoice>(ctx, [ask = std::move(ask)](BuildContext&) { return photoSheetBody(ask); });
  co_return co_await shown;
}

}  // namespace velmo::controls
