// The review screen of picked media: the bar, the pages, the strip and the
// composer, built from MediaSendModel.
#include "screens/media_send_screen.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <utility>

#include "controls/clip_preview.h"
#include "controls/decode_px.h"
#include "controls/enter_sends.h"
#include "controls/media_bubbles.h"
#include "controls/media_send_theme.h"
#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/shift_tap_guard.h"
#include "controls/text_helpers.h"
#include "controls/theme_colors.h"
#include "controls/toast.h"
#include "controls/type.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/text_view.h"
#include "ui/view.h"

namespace velmo::screens {

namespace media_send_screen_impl {
namespace {

using namespace ui;
using controls::WremColors;
using controls::WremType;
using M = controls::MediaSendMetrics;
using controls::SendGlyph;
using controls::sendGlyph;

Duration sendMs(bool still, int ms) { return Duration(still ? 0 : ms); }

El barButton(SendGlyph g, const std::string& label, std::function<void()> onTap, Color colour,
             std::optional<bool> selected = std::nullopt) {
  El button = make<controls::PressScale>({.child = sizedBox(M::barButton, M::barButton, center(sendGlyph(g, M::barIcon, colour))),
                                          .onTap = std::move(onTap),
                                          .label = label,
                                          .radius = M::barButton / 2});
  if (selected) button = make<Semantics>({.selected = *selected, .child = std::move(button)});
  return button;
}

}  // namespace
}  // namespace media_send_screen_impl

std::unique_ptr<ui::StateBase> MediaSendScreen::createState() const { return std::make_unique<MediaSendScreenState>(); }

void MediaSendScreenState::initState() {
  const std::weak_ptr<bool> alive = alive_;
  MediaSendModel::Face face;
  face.close = [this, alive](std::optional<MediaSendResult> r) {
    auto a = alive.lock();
    if (!a || !*a || !mounted()) return;
    ui::Route* route = ui::routeOf(context());
    if (route && !route->isActive()) return;
    ui::Navigator::pop(context(), std::any(std::move(r)));
  };
  face.toast = [this, alive](std::string t) {
    if (auto a = alive.lock(); a && *a && mounted()) controls::showWremToast(context(), std::move(t));
  };
  face.movePage = [this, alive](int page, bool animate) {
    auto a = alive.lock();
    if (!a || !*a || !mounted() || !context().view()) return;
    context().view()->addPostFrameCallback([this, alive, page, animate] {
      auto b = alive.lock();
      if (!b || !*b || !mounted() || !pages_.hasClients()) return;
      if (animate) {
        rt::detach(pages_.animateToPage(page, ui::Duration(controls::MediaSendMetrics::pageMoveMs), ui::curves::easeOutCubic),
                   "review: page move");
      } else {
        pages_.jumpToPage(page);
      }
    });
  };
  face.still = [this] { return mounted() && ui::motionStill(context()); };
  face.caption = [this] { return caption_.text(); };
  face.changed = [this, alive] {
    if (auto a = alive.lock(); a && *a && mounted()) setState();
  };
  model_ = std::make_unique<MediaSendModel>(element().props, std::move(face));
  model_->start();
  if (auto* v = context().view()) {
    v->addPostFrameCallback([this, alive] {
      if (auto a = alive.lock(); a && *a && mounted()) model_->firstFrame();
    });
  }
}

void MediaSendScreenState::dispose() {
  *alive_ = false;
  model_->end();
}

ui::SourcePtr MediaSendScreenState::pageSource(ui::BuildContext& ctx, const MediaSendEntry& e) {
  auto& s = pageSources_[e.key];
  if (!s && e.bytes) s = std::make_shared<ui::MemoryImage>(e.bytes, ui::MemoryImage::Side::width, controls::screenPx(ctx));
  return s;
}

ui::SourcePtr MediaSendScreenState::thumbSource(ui::BuildContext& ctx, const MediaSendEntry& e) {
  auto& s = thumbSources_[e.key];
  if (!s && e.bytes) {
    s = std::make_shared<ui::MemoryImage>(e.bytes, ui::MemoryImage::Side::width,
                                          controls::decodePx(ctx, controls::MediaSendMetrics::thumb));
  }
  return s;
}

ui::El MediaSendScreenState::bar(ui::BuildContext& ctx) {
  using namespace ui;
  using namespace media_send_screen_impl;
  const auto& l = loc::l10n();
  MediaSendModel& m = *model_;
  const bool still = motionStill(ctx);
  const std::string title = m.title();
  El titleText = make<Text>({.text = title,
                             .style = WremType::sans({.color = WremColors::text(), .size = M::titleSize, .weight = FontWeight::semiBold}),
                             .overflow = TextOverflow::ellipsis,
                             .maxLines = 1});
  std::vector<El> row{barButton(SendGlyph::close, l.commonBack(), [this] { model_->cancel(); }, WremColors::text()),
                      Expanded(make<AnimatedSwitcher>({.child = keyed(Key(title), std::move(titleText)),
                                                       .duration = sendMs(still, M::titleFadeMs)}))};
  if (m.toggleShown()) {
    row.push_back(barButton(SendGlyph::shield, l.mediaSendProtect(), [this] { model_->toggleSecure(); },
                            m.secure() ? WremColors::amber() : WremColors::text3(), m.secure()));
  }
  row.push_back(barButton(SendGlyph::bin, l.mediaSendRemove(), [this] { model_->remove(model_->index()); },
                          WremColors::text()));
  return sizedBox(std::nullopt, M::barHeight, Row({.crossAxisAlignment = CrossAxisAlignment::center, .children = std::move(row)}));
}

ui::El MediaSendScreenState::large(ui::BuildContext& ctx, const MediaSendEntry& e) {
  using namespace ui;
  using namespace media_send_screen_impl;
  if (e.video()) {
    return padding(EdgeInsets::all(M::pagePad),
                   make<controls::ClipPreview>({.path = *e.media.path, .autoplay = false, .radius = M::pageRadius}));
  }
  El picture = make<Image>({.source = pageSource(ctx, e),
                            .fit = BoxFit::contain,
                            .label = loc::l10n().appPhoto(),
                            .gapless = true,
                            .keepShrunk = true});
  return padding(EdgeInsets::all(M::pagePad), center(clipRRect(BorderRadius::circular(M::pageRadius), std::move(picture))));
}

void MediaSendScreenState::dragStart(int itemIndex) {
  const auto& items = model_->items();
  if (itemIndex < 0 || itemIndex >= static_cast<int>(items.size()) || items[itemIndex].removed) return;
  setState([&] {
    drag_ = itemIndex;
    dragDx_ = 0;
  });
}

void MediaSendScreenState::dragMove(double dx) {
  if (!drag_) return;
  setState([&] { dragDx_ += dx; });
}

void MediaSendScreenState::dragEnd() {
  if (!drag_) return;
  const int from = *drag_;
  const double slot = controls::MediaSendMetrics::thumb + controls::MediaSendMetrics::thumbGap;
  const double step = std::round(dragDx_ / slot);
  const int n = static_cast<int>(model_->items().size());
  const int target = std::clamp(from + static_cast<int>(step), 0, n - 1);
  setState([&] {
    drag_.reset();
    dragDx_ = 0;
  });
  if (target != from) model_->reorder(from, target > from ? target + 1 : target);
}

ui::El MediaSendScreenState::thumb(ui::BuildContext& ctx, int itemIndex) {
  using namespace ui;
  using namespace media_send_screen_impl;
  const auto& l = loc::l10n();
  MediaSendModel& m = *model_;
  const MediaSendEntry& e = m.items()[itemIndex];
  const bool still = motionStill(ctx);
  const int live = m.livePosition(itemIndex);
  const bool selected = live >= 0 && live == m.index();
  const int key = e.key;

  El content;
  if (e.video()) {
    content = controls::clipPoster(*e.media.path, M::playBadge, M::playBadgeVeil, M::playBadgeIcon);
  } else {
    content = make<Image>({.source = thumbSource(ctx, e), .fit = BoxFit::cover, .label = l.appPhoto()});
  }
  BoxDecoration frame;
  frame.border = Border::all(selected ? WremColors::amber() : Color::transparent(), M::thumbBorder);
  frame.borderRadius = BorderRadius::circular(M::thumbOuter);
  El box = make<AnimatedContainer>({.padding = EdgeInsets::all(M::thumbBorder),
                                    .decoration = frame,
                                    .width = M::thumb,
                                    .height = M::thumb,
                                    .duration = sendMs(still, M::thumbBorderMs),
                                    .child = clipRRect(BorderRadius::circular(M::thumbInner), std::move(content))});
  GestureDetector::Props g;
  g.onTap = [this, key] {
    const auto& items = model_->items();
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
      if (items[i].key == key) model_->show(model_->livePosition(i));
    }
  };
  if (!e.removed) {
    g.onLongPressStart = [this, key](const TapDetails&) {
      const auto& items = model_->items();
      for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        if (items[i].key == key) dragStart(i);
      }
    };
    g.onLongPressEnd = [this](const TapDetails&) { dragEnd(); };
  }
  g.behavior = HitTestBehavior::opaque;
  g.child = make<Semantics>({.label = m.thumbLabel(itemIndex),
                             .button = true,
                             .selected = selected,
                             .onTap = g.onTap,
                             .excludeSemantics = true,
                             .child = std::move(box)});
  El tappable = make<GestureDetector>(std::move(g));

  BoxDecoration disc;
  disc.color = WremColors::black().withOpacity(M::badgeVeil);
  disc.shape = BoxShape::circle;
  auto removeMe = [this, key] {
    const auto& items = model_->items();
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
      if (items[i].key == key) model_->remove(model_->livePosition(i));
    }
  };
  El badge = make<Semantics>(
      {.label = l.mediaSendRemove(),
       .button = true,
       .onTap = removeMe,
       .excludeSemantics = true,
       .child = make<GestureDetector>({.onTap = removeMe,
                                       .behavior = HitTestBehavior::opaque,
                                       .child = make<Container>({.decoration = disc,
                                                                 .width = M::badge,
                                                                 .height = M::badge,
                                                                 .child = center(sendGlyph(SendGlyph::close, M::badgeIcon,
                                                                                           controls::onMediaInk()))})})});
  El cell = make<Semantics>({.container = true,
                             .child = make<Stack>({.clip = false,
                                                   .children = {tappable,
                                                                make<Positioned>({.top = 0.0, .end = 0.0, .child = badge})}})});
  // The same shape whether dragged or not, so that the press that drags keeps its recogniser.
  const bool dragged = drag_ && *drag_ == itemIndex;
  cell = Transform::translate(Offset(dragged ? dragDx_ : 0, 0), Transform::scale(dragged ? M::dragLift : 1, std::move(cell)));
  El spaced = padding(EdgeInsets::directional(0, 0, M::thumbGap, 0), std::move(cell));
  if (e.removed) {
    spaced = make<TweenAnimationBuilder<double>>(
        {.begin = 1.0,
         .end = 0.0,
         .duration = sendMs(still, M::shrinkMs),
         .curve = curves::easeInOutCubic,
         .builder = [](BuildContext&, const double& v, const El& child) -> El {
           return make<Align>({.alignment = Alignment::centerStart,
                               .widthFactor = std::max(0.0, v),
                               .child = make<Opacity>({.opacity = std::clamp(v, 0.0, 1.0), .child = child})});
         },
         .child = make<IgnorePointer>({.ignoring = true, .child = excludeSemantics(std::move(spaced))})});
  } else if (e.fresh && !still) {
    spaced = make<TweenAnimationBuilder<double>>(
        {.begin = 0.0,
         .end = 1.0,
         .duration = Duration(M::popMs),
         .curve = controls::houseCurve(),
         .builder = [](BuildContext&, const double& v, const El& child) -> El {
           const double s = M::popFrom + (1 - M::popFrom) * std::clamp(v, 0.0, M::popOvershoot);
           return Transform::scale(s, make<Opacity>({.opacity = std::clamp(v, 0.0, 1.0), .child = child}));
         },
         .child = std::move(spaced),
         .onEnd = [this, key] { model_->popped(key); }});
  }
  return keyed(Key::of(key), std::move(spaced));
}

ui::El MediaSendScreenState::strip(ui::BuildContext& ctx) {
  using namespace ui;
  using namespace media_send_screen_impl;
  const auto& l = loc::l10n();
  MediaSendModel& m = *model_;
  std::vector<El> row;
  for (int i = 0; i < static_cast<int>(m.items().size()); ++i) row.push_back(thumb(ctx, i));
  if (m.addShown()) {
    BoxDecoration tile;
    tile.color = WremColors::surface();
    tile.border = Border::all(WremColors::amber().withOpacity(M::addBorderAlpha), M::thumbBorder);
    tile.borderRadius = BorderRadius::circular(M::thumbOuter);
    row.push_back(keyed(Key("add"), make<controls::PressScale>(
                                         {.child = make<Container>({.decoration = tile,
                                                                    .width = M::thumb,
                                                                    .height = M::thumb,
                                                                    .child = center(sendGlyph(SendGlyph::addPicture, M::addIcon,
                                                                                              WremColors::amber()))}),
                                          .onTap = [this] { rt::detach(model_->more(), "review: add more"); },
                                          .scale = M::addPressed,
                                          .label = l.mediaSendAddMore(),
                                          .radius = M::thumbOuter})));
  }
  El list = make<SingleChildScrollView>(
      {.axis = Axis::horizontal,
       .padding = EdgeInsets::symmetric(M::stripPad, 0),
       .child = Row({.crossAxisAlignment = CrossAxisAlignment::center, .children = std::move(row)})});
  El tracked = make<Listener>({.onPointerMove = [this](const PointerEvent& e) {
                                 if (drag_) dragMove(e.delta.dx);
                               },
                               .onPointerUp = [this](const PointerEvent&) { dragEnd(); },
                               .onPointerCancel = [this](const PointerEvent&) { dragEnd(); },
                               .behavior = HitTestBehavior::translucent,
                               .child = std::move(list)});
  return sizedBox(kInfinity, M::stripHeight, make<Align>({.alignment = Alignment::centerStart, .child = std::move(tracked)}));
}

ui::El MediaSendScreenState::composer(ui::BuildContext& ctx) {
  using namespace ui;
  using namespace media_send_screen_impl;
  (void)ctx;
  const auto& l = loc::l10n();
  MediaSendModel& m = *model_;
  TextEditingController* tc = &caption_;
  const bool can = m.liveCount() > 0;
  auto sendNow = [this] { rt::detach(model_->send(), "review: send"); };
  El field = make<controls::WrittenDir>({.controller = tc, .builder = [tc, l = &l](std::optional<TextDirection> dir) {
    EditableText::Props f;
    f.controller = tc;
    f.style = WremType::sans({.color = WremColors::text(), .size = M::captionSize});
    f.hint = l->mediaBubblesAddACaption();
    f.hintStyle = WremType::sans({.color = WremColors::text3(), .size = M::captionSize});
    f.cursorColor = WremColors::amber();
    f.direction = dir;
    f.semanticsLabel = l->mediaBubblesAddACaption();
    f.autocorrect = false;
    f.enableSuggestions = false;
    f.minLines = 1;
    f.maxLines = M::captionLines;
    f.action = TextInputAction::newline;
    f.inputFormatters.push_back(UnmarkedInput{});
    El e = make<EditableText>(std::move(f));
    e = make<controls::ShiftTapGuard>({.controller = tc, .child = std::move(e)});
    return dir ? provide(*dir, std::move(e)) : e;
  }});
  field = make<controls::EnterSends>({.text = tc,
                                      .onSend = [this, sendNow] {
                                        if (model_->liveCount() > 0) sendNow();
                                      },
                                      .child = std::move(field)});
  BoxDecoration box;
  box.color = WremColors::surface2();
  box.borderRadius = BorderRadius::circular(M::captionRadius);
  El captionBox = make<Container>({.padding = EdgeInsets::symmetric(M::captionPadH, M::captionPadV),
                                   .decoration = box,
                                   .child = std::move(field)});
  BoxDecoration disc;
  disc.color = can ? WremColors::amber() : WremColors::surface3();
  disc.shape = BoxShape::circle;
  std::vector<El> layers{make<Container>({.decoration = disc,
                                          .width = M::send,
                                          .height = M::send,
                                          .child = center(sendGlyph(SendGlyph::arrowUp, M::sendIcon, WremColors::onAmber()))})};
  const int n = m.liveCount();
  if (n >= 2) {
    BoxDecoration dot;
    dot.color = WremColors::ink();
    dot.borderRadius = BorderRadius::circular(M::countBadge / 2);
    layers.push_back(make<Positioned>(
        {.top = -M::countBadge / 4,
         .end = -M::countBadge / 4,
         .child = excludeSemantics(make<Container>(
             {.alignment = Alignment::center,
              .decoration = dot,
              .width = M::countBadge,
              .height = M::countBadge,
              .child = make<Text>({.text = loc::whole(n),
                                   .style = WremType::sans({.color = WremColors::amber(), .size = M::countSize, .weight = FontWeight::bold})})}))}));
  }
  El sendButton = make<controls::PressScale>({.child = make<Stack>({.clip = false, .children = std::move(layers)}),
                                              .onTap = can ? std::function<void()>(sendNow) : std::function<void()>(),
                                              .scale = M::sendPressed,
                                              .label = l.commonSend(),
                                              .radius = M::send / 2});
  return padding(EdgeInsets::all(M::composerPad),
                 Row({.crossAxisAlignment = CrossAxisAlignment::end,
                      .children = {Expanded(std::move(captionBox)), hgap(M::gap), std::move(sendButton)}}));
}

ui::El MediaSendScreenState::build(ui::BuildContext& ctx) {
  using namespace ui;
  using namespace media_send_screen_impl;
  MediaSendModel& m = *model_;
  const int n = m.liveCount();
  std::vector<int> keys;
  for (int i = 0; i < n; ++i) keys.push_back(m.liveAt(i)->key);
  const std::string count = std::to_string(n);
  El pageView = make<PageView>(
      {.itemCount = n,
       .itemBuilder = [this, count](BuildContext& c, int i) -> El {
         const MediaSendEntry* e = model_->liveAt(i);
         if (!e) return shrink();
         return keyed(Key(std::to_string(e->key) + "/" + count), large(c, *e));
       },
       .findChildIndex = [keys, count](const Key& k) -> std::optional<int> {
         for (int i = 0; i < static_cast<int>(keys.size()); ++i) {
           if (k == Key(std::to_string(keys[i]) + "/" + count)) return i;
         }
         return std::nullopt;
       },
       .controller = &pages_,
       .onPageChanged = [this](int page) { model_->swiped(page); }});
  std::vector<El> column{bar(ctx), Expanded(std::move(pageView))};
  if (m.stripShown()) column.push_back(strip(ctx));
  column.push_back(composer(ctx));
  return coloredBox(WremColors::ink(), Column({.children = std::move(column)}));
}

rt::Task<std::optional<MediaSendResult>> openMediaSend(ui::BuildContext& ctx, MediaSendAsk ask) {
  auto pushing = ui::Navigator::push(ctx, controls::wremRoute(ui::make<MediaSendScreen>(std::move(ask))));
  std::any answer = co_await pushing;
  if (auto* r = std::any_cast<std::optional<MediaSendResult>>(&answer)) co_return std::move(*r);
  co_return std::nullopt;
}

rt::Task<std::optional<MediaSendResult>> reviewPicks(ui::BuildContext& ctx, chat::ReviewAsk ask) {
  MediaSendAsk send{.picked = std::move(ask.items),
                    .onMore = std::move(ask.more),
                    .startProtected = ask.protect,
                    .maxCount = ask.maxItems,
                    .confirmSend = std::move(ask.sizeCheck)};
  if (auto unsent = std::move(ask.closedUnsent)) {
    send.onDiscard = [unsent](std::vector<std::string> files) {
      std::vector<PickedMedia> items;
      for (auto& f : files) items.push_back(PickedMedia{.bytes = std::nullopt, .path = std::move(f)});
      unsent(std::move(items));
    };
  }
  return openMediaSend(ctx, std::move(send));
}

}  // namespace velmo::screens
