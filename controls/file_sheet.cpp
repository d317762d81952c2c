#include "controls/file_sheet.h"

#include <cctype>
#include <utility>

#include "controls/chat_cards_theme.h"
#include "controls/entrance.h"
#include "controls/press_scale.h"
#include "controls/sheet.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "media/transfer_progress.h"
#include "runtime/files.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/screen.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace file_sheet_impl {

using namespace ui;

const StrokePaths& openPaths() {
  static const StrokePaths p =
      strokePaths({"M14 4h6v6", "M20 4l-8.5 8.5", "M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5"});
  return p;
}
const StrokePaths& sharePaths() {
  static const StrokePaths p = strokePaths({"M12 15V4", "M8 8l4-4 4 4", "M5 12.5V19a1 1 0 0 0 1 1h12a1 1 0 0 0 1-1v-6.5"});
  return p;
}

El pickIcon(FileSheetPick pick, Color colour) {
  switch (pick) {
    case FileSheetPick::open: return make<StrokeIcon>({.paths = openPaths(), .size = cards::pickIcon, .colour = colour});
    case FileSheetPick::share: return make<StrokeIcon>({.paths = sharePaths(), .size = cards::pickIcon, .colour = colour});
    case FileSheetPick::save:
    case FileSheetPick::none: break;
  }
  return mediaGlyph(MediaGlyph::download, cards::pickIcon, colour);
}

std::string pickLabel(FileSheetPick pick) {
  const auto& l = loc::l10n();
  switch (pick) {
    case FileSheetPick::open: return l.fileSheetOpenWith();
    case FileSheetPick::share: return l.commonShare();
    case FileSheetPick::save:
    case FileSheetPick::none: break;
  }
  return l.fileSaveToDevice();
}

// One line of the sheet: one button for screen readers.
El pickLine(FileSheetPick pick, std::function<void(FileSheetPick)> onPick) {
  const std::string label = pickLabel(pick);
  El row = padding(EdgeInsets::symmetric(SheetMetrics::frameSide, cards::pickPadY),
                   Row({.children = {pickIcon(pick, WremColors::text()), hgap(cards::pickGap),
                                     Expanded(make<Text>({.text = label,
                                                          .style = WremType::sans({.color = WremColors::text(),
                                                                                   .size = cards::pickText}),
                                                          .softWrap = false,
                                                          .overflow = TextOverflow::ellipsis,
                                                          .maxLines = 1}))}}));
  return make<PressScale>({.child = excludeSemantics(row),
                           .onTap = [pick, onPick] {
                             if (onPick) onPick(pick);
                           },
                           .scale = cards::pickPressScale,
                           .haptic = true,
                           .label = label});
}

}  // namespace file_sheet_impl

std::vector<FileSheetPick> fileSheetPicks(const media::FileFacts& facts) {
  const bool installer = facts.kind == media::FileKind::installer;
  std::vector<FileSheetPick> out;
  if (!installer) out.push_back(FileSheetPick::open);
  out.push_back(FileSheetPick::save);
  if (!installer && !ui::Platform::isDesktop()) out.push_back(FileSheetPick::share);
  return out;
}

std::string fileSheetKind(const media::FileFacts& facts) {
  if (facts.ext.empty()) return loc::l10n().mediaBubblesFile();
  std::string up = facts.ext;
  for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return up;
}

ui::El fileSheetBody(ui::BuildContext& ctx, const media::FileFacts& facts, const std::string& name,
                     std::optional<std::int64_t> size, std::function<void(FileSheetPick)> onPick) {
  using namespace ui;
  using namespace file_sheet_impl;
  const auto& l = loc::l10n();
  std::string kind = fileSheetKind(facts);
  if (size) kind += " \xC2\xB7 " + media::humanFileSize(l, *size);
  BoxDecoration square;
  square.color = WremColors::amber().withOpacity(cards::fileTintAlpha);
  square.borderRadius = BorderRadius::circular(cards::fileHeadRadius);
  El head = padding(
      EdgeInsets::fromLTRB(SheetMetrics::frameSide, 0, SheetMetrics::frameSide, cards::fileHeadBottom),
      Row({.children = {make<Container>({.alignment = Alignment::center,
                                         .decoration = square,
                                         .width = cards::fileHeadSquare,
                                         .height = cards::fileHeadSquare,
                                         .child = mediaGlyph(glyphOfKind(facts.kind), cards::fileHeadIcon,
                                                             WremColors::amberText())}),
                        hgap(cards::fileHeadGap),
                        Expanded(Column({.mainAxisSize = MainAxisSize::min,
                                         .crossAxisAlignment = CrossAxisAlignment::start,
                                         .children = {make<Text>({.text = media::safeFileName(name, facts),
                                                                  .style = WremType::sans({.color = WremColors::text(),
                                                                                           .height = 1.3,
                                                                                           .size = cards::fileHeadName,
                                                                                           .weight = FontWeight::semiBold}),
                                                                  .overflow = TextOverflow::ellipsis,
                                                                  .maxLines = 2}),
                                                      make<Text>({.text = kind,
                                                                  .style = WremType::mono(cards::fileHeadLine,
                                                                                          {.color = WremColors::text2()}),
                                                                  .softWrap = false,
                                                                  .maxLines = 1})}}))}}));
  std::vector<El> lines{head};
  for (FileSheetPick pick : fileSheetPicks(facts)) lines.push_back(pickLine(pick, onPick));
  const double bottom = screenInfoOf(ctx).padding.bottom;
  std::vector<El> column{sheetHandle()};
  for (El& e : staggerAllIn(ctx, std::move(lines))) column.push_back(std::move(e));
  return padding(EdgeInsets::fromLTRB(0, 0, 0, bottom + SheetMetrics::frameBottom),
                 Column({.mainAxisSize = MainAxisSize::min,
                         .crossAxisAlignment = CrossAxisAlignment::stretch,
                         .children = std::move(column)}));
}

rt::Task<FileSheetChoice> showFileSheet(ui::BuildContext& ctx, media::FileFacts facts, std::string name,
                                        std::string path) {
  std::optional<std::int64_t> size;
  try {
    const std::int64_t len = rt::file(path)->length();
    if (len >= 0) size = len;
  } catch (...) {
  }
  auto shown = showWremSheet<FileSheetPick>(ctx, [facts, name, size](ui::BuildContext& c) {
    ui::BuildContext* at = &c;
    return fileSheetBody(c, facts, name, size, [at](FileSheetPick pick) { closeSheet(*at, pick); });
  });
  const std::optional<FileSheetPick> pick = co_await shown;
  co_return pick.value_or(FileSheetChoice::none);
}

}  // namespace velmo::controls
