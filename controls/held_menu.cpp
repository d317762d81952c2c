#include "controls/held_menu.h"

#include <algorithm>
#include <cmath>

#include "controls/chat_theme.h"
#include "controls/entrance.h"
#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/rows.h"
#include "controls/sheet.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "ui/basic.h"
#include "ui/gestures.h"
#include "ui/layout.h"
#include "ui/screen.h"
#include "ui/text_view.h"

namespace velmo::controls {

// ---- HeldMenu ----------------------------------------------------------------------------------------------------

namespace {

// Guards the pops of the route it sits in with `mayPop`.
class HeldBackGuard final : public ui::StatefulElement {
 public:
  struct Props {
    std::function<bool()> mayPop;
    ui::El child;
  };
  explicit HeldBackGuard(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class HeldBackGuardState final : public ui::State<HeldBackGuard> {
 public:
  void didChangeDependencies() override {
    ui::Route* r = ui::routeOf(context());
    if (r != route_) {
      release();
      route_ = r;
      if (route_) {
        guard_ = route_->addPopGuard([this] {
          const auto& may = element().props.mayPop;
          return !may || may();
        });
      }
    }
    ui::State<HeldBackGuard>::didChangeDependencies();
  }
  void dispose() override { release(); }
  ui::El build(ui::BuildContext&) override { return element().props.child; }

 private:
  void release() {
    if (route_) route_->removePopGuard(guard_);
    route_ = nullptr;
  }
  ui::Route* route_ = nullptr;
  std::uint64_t guard_ = 0;
};

std::unique_ptr<ui::StateBase> HeldBackGuard::createState() const { return std::make_unique<HeldBackGuardState>(); }

}  // namespace

HeldMenu::~HeldMenu() { unwatch(); }

void HeldMenu::menuOpened(const MenuShut& shut, ui::Route* page) {
  shut_ = shut;
  folding_ = false;
  unwatch();
  if (page) {
    if (ui::Anim a = page->animation()) {
      watched_ = a;
      watch_ = rt::listen(a->statusChanges(), [this] {
        const auto s = watched_ ? watched_->status() : ui::AnimationStatus::completed;
        // The page is leaving: the menu goes with it, at once.
        if ((s == ui::AnimationStatus::reverse || s == ui::AnimationStatus::dismissed) && shut_) {
          MenuShut open = shut_;
          open({.now = true});
        }
      });
    }
    // A page pushed over the chat page covers it: the menu goes at once.
    if (ui::Anim above = page->secondaryAnimation()) {
      covered_ = above;
      auto check = [this, page] {
        ui::NavigatorState* nav = page->navigator();
        ui::Route* top = nav ? nav->current() : nullptr;
        if (shut_ && top && top != page && top->opaque()) {
          MenuShut open = shut_;
          open({.now = true});
        }
      };
      coverWatch_ = rt::listen(above->statusChanges(), check);
      coverChange_ = rt::listen(above->changes(), check);
    }
  }
  if (heldMounted()) heldRebuild();
}

void HeldMenu::menuFolding(const MenuShut& shut) {
  if (!(shut == shut_) || folding_) return;
  folding_ = true;
  if (menuMayTouch()) heldRebuild();
}

void HeldMenu::menuRemoved(const MenuShut& shut) {
  if (!(shut == shut_)) return;
  shut_ = MenuShut();
  folding_ = false;
  unwatch();
  if (menuMayTouch()) heldRebuild();
}

bool HeldMenu::mayPop() {
  if (!shut_ || folding_) return true;
  MenuShut open = shut_;
  open();
  return false;
}

ui::El HeldMenu::menuBack(ui::El page) {
  return ui::make<HeldBackGuard>({.mayPop = [this] { return mayPop(); }, .child = std::move(page)});
}

void HeldMenu::menuDependenciesChanged(ui::Route* page) {
  if (page && !page->isCurrent() && shut_) {
    MenuShut open = shut_;
    open({.now = true});
  }
}

void HeldMenu::menuDisposed() {
  gone_ = true;
  if (shut_) {
    MenuShut open = shut_;
    open({.now = true});
  }
  shut_ = MenuShut();
  unwatch();
}

void HeldMenu::unwatch() {
  watch_.reset();
  watched_ = nullptr;
  coverWatch_.reset();
  coverChange_.reset();
  covered_ = nullptr;
}

// ---- Rows entering -----------------------------------------------------------------------------------------------

double staggeredMs(int n, double step) { return step * std::clamp(n - 1, 0, chat::rowInSlots) + chat::rowInRun; }

RowInLook rowInAt(double v, int i, int n, double step) {
  const double total = std::floor(staggeredMs(n, step));
  i = std::clamp(i, 0, chat::rowInSlots);
  const double start = step * i / total;
  const double end = std::min(1.0, start + chat::rowInRun / total);
  const double t = end > start ? std::clamp((v - start) / (end - start), 0.0, 1.0) : 1.0;
  return {1 - houseCurve()->transform(t), ui::curves::easeOut->transform(std::clamp(chat::rowInFade * t, 0.0, 1.0))};
}

// ---- Icons of the message actions ----------------------------------------------------------------------------

namespace {

MenuGlyph heldGlyph(std::initializer_list<std::string_view> paths) {
  StrokePaths p = strokePaths(paths);
  return [p](ui::Color c, double size) { return ui::make<StrokeIcon>({.paths = p, .size = size, .colour = c}); };
}

const MenuGlyph& glyphPin() {
  static const MenuGlyph g = heldGlyph({"M9 4h6", "M10 4v5l-3 4h10l-3-4V4", "M12 13v7"});
  return g;
}
const MenuGlyph& glyphPinned() {
  static const MenuGlyph g = heldGlyph({"M9 4h6", "M10 4v5l-3 4h10l-3-4V4", "M12 13v7", "M11 6v5", "M13 6v5", "M9 12h6"});
  return g;
}
const MenuGlyph& glyphBookmark() {
  static const MenuGlyph g = heldGlyph({"M7 4h10v16l-5-4-5 4z"});
  return g;
}
const MenuGlyph& glyphBookmarked() {
  static const MenuGlyph g = heldGlyph({"M7 4h10v16l-5-4-5 4z", "M9.5 7h5", "M9.5 10h5", "M10 13l2-1.5 2 1.5"});
  return g;
}
const MenuGlyph& glyphCopy() {
  static const MenuGlyph g = heldGlyph({"M9 9h10v11H9z", "M5 15V4h10"});
  return g;
}
const MenuGlyph& glyphTranslate() {
  static const MenuGlyph g = heldGlyph({"M4 5h9", "M8.5 3v2", "M6 5c.5 3 3 6 6 7.5", "M11 5c-.5 3-3 6-6 7.5",
                                        "M13 21l4-9 4 9", "M14.5 18h5"});
  return g;
}
const MenuGlyph& glyphForward() {
  static const MenuGlyph g = heldGlyph({"M15 14l5-5-5-5", "M20 9H9.5A5.5 5.5 0 0 0 4 14.5V20"});
  return g;
}
const MenuGlyph& glyphShare() {
  static const MenuGlyph g = heldGlyph({"M12 3v12", "M8 7l4-4 4 4", "M5 12v8h14v-8"});
  return g;
}
const MenuGlyph& glyphDownload() {
  static const MenuGlyph g = heldGlyph({"M12 4v11", "M8 11l4 4 4-4", "M5 20h14"});
  return g;
}
const MenuGlyph& glyphEdit() {
  static const MenuGlyph g = heldGlyph({"M4 20h4L19 9l-4-4L4 16z", "M13.5 6.5l4 4"});
  return g;
}
const MenuGlyph& glyphUnsend() {
  static const MenuGlyph g = heldGlyph({"M4 7h16", "M9 7V4h6v3", "M6 7l1 13h10l1-13"});
  return g;
}
const MenuGlyph& glyphStop() {
  static const MenuGlyph g = heldGlyph({"M6 6l12 12", "M18 6L6 18"});
  return g;
}
const MenuGlyph& glyphReply() {
  static const MenuGlyph g = heldGlyph({"M9 14L4 9l5-5", "M4 9h10.5a5.5 5.5 0 0 1 5.5 5.5V20"});
  return g;
}

// The rows both tables share, in their order, each added only when `offered`.
struct HeldRows {
  std::vector<MenuAction> rows;
  void add(bool offered, MenuAction a) {
    if (offered && a.handler) rows.push_back(std::move(a));
  }
};

void translationRows(HeldRows& out, const HeldMessage& m, const HeldDeeds& d, bool offered) {
  if (!offered || !m.translation) return;
  const auto& l = loc::l10n();
  const HeldMessage::Offer& o = *m.translation;
  out.add(true, {.icon = glyphTranslate(),
                 .label = o.shown ? l.translateShowOriginal() : l.translateAction(),
                 .handler = d.translate});
  out.add(true, {.icon = glyphTranslate(), .label = l.translateAlwaysChat(), .handler = d.alwaysTranslate,
                 .ticked = o.automatic});
  out.add(true, {.icon = glyphTranslate(), .label = l.translateBarNever(o.language), .handler = d.neverOffer});
}

bool plainText(const HeldMessage& m) { return m.hasText && !m.picture && !m.file && !m.sticker; }

}  // namespace

std::vector<MenuAction> chatHeldActions(const HeldMessage& m, const HeldDeeds& d, bool desktop) {
  const auto& l = loc::l10n();
  const bool keep = !m.keepForbidden;
  HeldRows out;
  out.add(!m.welcome, {.icon = m.pinned ? glyphPinned() : glyphPin(),
                       .label = m.pinned ? l.chatUnpin() : l.chatPin(),
                       .handler = d.pin});
  // A received secure message with a picture or file is never saved.
  const bool target = m.saveTarget && !(m.secure && !m.mine && (m.picture || m.file));
  out.add(!m.welcome && target && (keep || m.saved),
          {.icon = m.saved ? glyphBookmarked() : glyphBookmark(),
           .label = m.saved ? l.chatUnsave() : l.commonSave(),
           .handler = d.save,
           .color = m.saved ? std::optional<ui::Color>(WremColors::amber()) : std::nullopt});
  out.add(keep && m.hasText && !m.sticker, {.icon = glyphCopy(), .label = l.commonCopy(), .handler = d.copy});
  translationRows(out, m, d, !m.mine && !m.sticker && !m.welcome);
  out.add(!m.welcome && keep && plainText(m), {.icon = glyphForward(), .label = l.chatForward(), .handler = d.forward});
  out.add(!desktop && keep && m.file && !m.voice && !m.secure && !m.installer,
          {.icon = glyphShare(), .label = l.commonShare(), .handler = d.share});
  out.add(keep && m.file && m.fileNamed && !m.voice && !m.secure,
          {.icon = glyphDownload(), .label = l.fileSaveToDevice(), .handler = d.saveToDevice});
  out.add(m.mine && !m.picture && !m.file && !m.sticker,
          {.icon = glyphEdit(), .label = l.commonEdit(), .handler = d.edit, .color = WremColors::amber()});
  out.add(m.mine, {.icon = m.sendingMedia ? glyphStop() : glyphUnsend(),
                   .label = m.sendingMedia ? l.chatStopSending() : l.chatUnsend(),
                   .handler = d.unsend,
                   .destructive = true});
  return std::move(out.rows);
}

std::vector<MenuAction> groupHeldActions(const HeldMessage& m, const HeldDeeds& d, bool desktop) {
  const auto& l = loc::l10n();
  const bool keep = !m.keepForbidden;
  HeldRows out;
  out.add(true, {.icon = m.pinned ? glyphPinned() : glyphPin(),
                 .label = m.pinned ? l.chatUnpin() : l.chatPin(),
                 .handler = d.pin});
  out.add(m.saveTarget && (keep || m.saved),
          {.icon = m.saved ? glyphBookmarked() : glyphBookmark(),
           .label = m.saved ? l.chatUnsave() : l.commonSave(),
           .handler = d.save,
           .color = m.saved ? std::optional<ui::Color>(WremColors::amber()) : std::nullopt});
  out.add(keep && m.hasText && !m.sticker, {.icon = glyphCopy(), .label = l.commonCopy(), .handler = d.copy});
  translationRows(out, m, d, true);
  out.add(keep && plainText(m), {.icon = glyphForward(), .label = l.chatForward(), .handler = d.forward});
  out.add(!desktop && keep && m.file && !m.voice && !m.installer,
          {.icon = glyphShare(), .label = l.commonShare(), .handler = d.share});
  out.add(keep && m.file && m.fileNamed && !m.voice,
          {.icon = glyphDownload(), .label = l.fileSaveToDevice(), .handler = d.saveToDevice});
  out.add(m.mine && keep && m.hasText && !m.sticker && !m.album,
          {.icon = glyphEdit(), .label = l.commonEdit(), .handler = d.edit, .color = WremColors::amber()});
  out.add(m.mine, {.icon = glyphUnsend(), .label = l.chatUnsend(), .handler = d.unsend, .destructive = true});
  return std::move(out.rows);
}

std::optional<std::string> heldMenuNote(HeldChat chat, bool keepForbidden) {
  if (!keepForbidden) return std::nullopt;
  const auto& l = loc::l10n();
  switch (chat) {
    case HeldChat::direct:
      return l.chatShotsMenuNote();
    case HeldChat::group:
      return l.groupShotsMenuNote();
    case HeldChat::room:
      return l.roomShotsMenuNote();
  }
  return std::nullopt;
}

// ---- The desktop menu ------------------------------------------------------------------------------------------

DeskMenuGroups heldDeskGroups(const HeldDeskMenu& menu) {
  std::vector<MenuAction> all;
  if (menu.onReply) all.push_back({.icon = glyphReply(), .label = loc::l10n().chatReply(), .handler = menu.onReply});
  all.insert(all.end(), menu.actions.begin(), menu.actions.end());
  return deskGroupsOf(all);
}

rt::Task<std::any> showHeldDeskMenu(ui::BuildContext& ctx, HeldDeskMenu menu) {
  DeskMenuGroups groups = heldDeskGroups(menu);
  DeskMenuExtras extras{.note = menu.note, .reactions = menu.reactions};
  return showDeskMenu(ctx, [groups](ui::BuildContext&) { return groups; }, loc::l10n().a11yMessageActions(),
                      std::move(extras));
}

// ---- MenuSheet --------------------------------------------------------------------------------------------------

namespace {

ui::El sheetRowOf(const MenuSheetRow& r) {
  using namespace ui;
  const bool enabled = r.handler != nullptr;
  const Color tint = r.destructive ? WremColors::rose() : r.color.value_or(WremColors::amber());
  const Color iconColour = enabled ? tint : WremColors::text3();
  El tile = make<DecoratedBox>(
      {.decoration = {.color = iconColour.withOpacity(chat::sheetTileAlpha),
                      .borderRadius = BorderRadius::circular(chat::sheetTileRadius)},
       .child = sizedBox(chat::sheetTile, chat::sheetTile,
                         center(r.icon ? r.icon(iconColour, chat::sheetIcon) : sizedBox(chat::sheetIcon, chat::sheetIcon)))});
  const Color labelColour = r.destructive ? WremColors::rose() : (enabled ? WremColors::text() : WremColors::text3());
  std::vector<El> words{make<Text>({.text = r.label, .style = WremType::sans({.color = labelColour, .size = chat::sheetLabel})})};
  if (r.detail) {
    words.push_back(make<Text>(
        {.text = *r.detail, .style = WremType::sans({.color = WremColors::text2(), .size = chat::sheetDetail})}));
  }
  El said = Column({.crossAxisAlignment = CrossAxisAlignment::start, .children = std::move(words)});
  // A faint row fades its tile and words; its switch fades itself (an
  // opacity inside another would not be drawn).
  if (!enabled) {
    tile = opacity(chat::sheetFaint, std::move(tile));
    said = opacity(chat::sheetFaint, std::move(said));
  }
  std::vector<El> line{tile, sizedBox(chat::sheetRowGap, std::nullopt), Expanded(std::move(said))};
  auto tap = r.handler;
  auto act = [tap] {
    if (!tap) return;
    haptic(Haptic::selectionClick);
    tap();
  };
  if (r.switchOn) {
    line.push_back(excludeSemantics(make<WremSwitch>(
        {.value = *r.switchOn, .onChanged = enabled ? std::function<void(bool)>([act](bool) { act(); }) : nullptr})));
  }
  El body = padding(EdgeInsets::symmetric(chat::sheetRowPadX, chat::sheetRowPadY), Row({.children = std::move(line)}));
  GestureDetector::Props g;
  g.behavior = HitTestBehavior::opaque;
  if (enabled) g.onTap = act;
  g.child = body;
  return make<Semantics>({.label = r.label,
                          .hint = r.detail.value_or(""),
                          .button = !r.switchOn,
                          .toggled = r.switchOn,
                          .enabled = enabled,
                          .onTap = enabled ? std::function<void()>(act) : nullptr,
                          .excludeSemantics = true,
                          .child = make<GestureDetector>(std::move(g))});
}

class MenuSheetState final : public ui::State<MenuSheet> {
 public:
  void didChangeDependencies() override {
    if (!in_) {
      in_ = ui::AnimationController::create(vsync(), {0.0, ui::Duration(staggeredMs(groupCount(), chat::sheetStep)),
                                                      std::nullopt, 0, 1, ui::AnimationBehavior::normal, "menu sheet"});
      tick_ = rt::listen(in_->changes(), [this] { setState(); });
    }
    if (!in_->isAnimating() && in_->value() < 1) entrance_.play(context(), in_);
    ui::State<MenuSheet>::didChangeDependencies();
  }
  void dispose() override {
    tick_.reset();
    entrance_.dispose();
    if (in_) in_->dispose();
  }
  ui::El build(ui::BuildContext& ctx) override {
    using namespace ui;
    std::vector<const std::vector<MenuSheetRow>*> groups;
    for (const auto& g : element().props.groups) {
      if (!g.empty()) groups.push_back(&g);
    }
    const int n = int(groups.size());
    std::vector<El> column{sheetHandle()};
    for (int i = 0; i < n; ++i) {
      const auto& rows = *groups[i];
      std::vector<El> kids;
      bool allDanger = true;
      for (const MenuSheetRow& r : rows) {
        kids.push_back(sheetRowOf(r));
        allDanger = allDanger && r.destructive;
      }
      const RowInLook look = rowInAt(in_ ? in_->value() : 1.0, i, n, chat::sheetStep);
      if (i > 0) column.push_back(sizedBox(std::nullopt, chat::sheetGroupGap));
      column.push_back(Transform::translate(
          Offset{0, chat::sheetRise * look.dy},
          opacity(look.opacity, make<WremGroup>({.children = std::move(kids), .danger = allDanger}))));
    }
    // Clear of the system's screen insets.
    const EdgeInsets insets = screenInfoOf(ctx).padding;
    return padding(EdgeInsets::fromLTRB(SheetMetrics::frameSide + insets.left, 0, SheetMetrics::frameSide + insets.right,
                                        SheetMetrics::frameBottom + insets.bottom),
                   Column({.mainAxisSize = MainAxisSize::min,
                           .crossAxisAlignment = CrossAxisAlignment::stretch,
                           .children = std::move(column)}));
  }

 private:
  int groupCount() const {
    int n = 0;
    for (const auto& g : element().props.groups) n += g.empty() ? 0 : 1;
    return n;
  }
  ui::Controller in_;
  rt::ListenerHandle tick_;
  Entrance entrance_;
};

}  // namespace

std::unique_ptr<ui::StateBase> MenuSheet::createState() const { return std::make_unique<MenuSheetState>(); }

rt::Task<std::any> showMenuSheetPanel(ui::BuildContext& ctx, std::function<SheetGroups(ui::BuildContext&)> rows,
                                      std::string label) {
  return showWremSheetAny(
      ctx, [rows = std::move(rows)](ui::BuildContext& c) { return ui::make<MenuSheet>({.groups = rows ? rows(c) : SheetGroups{}}); },
      {.label = label.empty() ? loc::l10n().commonClose() : std::move(label)});
}

}  // namespace velmo::controls
