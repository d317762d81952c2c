#include "screens/chat_screen_tools.h"

#include <any>

#include "app/db/chat_files.h"
#include "controls/link_stub.h"
#include "controls/motion.h"
#include "controls/pins.h"
#include "controls/secret_field.h"
#include "controls/press_scale.h"
#include "controls/search_lit.h"
#include "controls/sheet.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "controls/toast.h"
#include "controls/type.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "l10n/marked.h"
#include "messaging/chat/forwarding.h"
#include "runtime/error_type.h"
#include "runtime/not_yet.h"
#include "screens/chat_screen.h"
#include "screens/chat_screen_menu.h"
#include "screens/chat_screen_registry.h"
#include "screens/forward_sheet.h"
#include "screens/key_verification_screen.h"
#include "screens/media_gallery_screen.h"
#include "screens/pins_sheet.h"
#include "screens/wallpaper_sheet.h"
#include "runtime/files.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/text_input.h"
#include "ui/text_view.h"
#include "ui/view.h"

namespace velmo::screens::chat {

using namespace velmo::ui;
using controls::WremColors;
using controls::WremType;
using TM = ChatToolsMetrics;

namespace {

const controls::StrokePaths& toolSearchPaths() {
  static const controls::StrokePaths p = controls::strokePaths({"M10.5 4a6.5 6.5 0 1 0 0 13a6.5 6.5 0 1 0 0 -13",
                                                                "M15.5 15.5l4.5 4.5"});
  return p;
}
const controls::StrokePaths& toolClosePaths() {
  static const controls::StrokePaths p = controls::strokePaths({"M6 6l12 12", "M18 6l-12 12"});
  return p;
}
const controls::StrokePaths& toolUpPaths() {
  static const controls::StrokePaths p = controls::strokePaths({"M6 15l6 -6 6 6"});
  return p;
}
const controls::StrokePaths& toolDownPaths() {
  static const controls::StrokePaths p = controls::strokePaths({"M6 9l6 6 6 -6"});
  return p;
}
const controls::StrokePaths& toolMorePaths() {
  static const controls::StrokePaths p =
      controls::strokePaths({"M12 5.5v0.5", "M12 11.75v0.5", "M12 18v0.5"});
  return p;
}

// The chat menu's line icons, each list made once.
controls::StrokePaths menuIconPaths(ChatMenuIcon icon) {
  using I = ChatMenuIcon;
  using controls::strokePaths;
  switch (icon) {
    case I::person: {
      static const auto p = strokePaths({"M12 4a4 4 0 1 0 0 8a4 4 0 1 0 0 -8", "M4.5 20a7.5 7.5 0 0 1 15 0"});
      return p;
    }
    case I::people: {
      static const auto p = strokePaths({"M9 5a3.5 3.5 0 1 0 0 7a3.5 3.5 0 1 0 0 -7", "M2.5 19.5a6.5 6.5 0 0 1 13 0",
                                         "M15.5 5.3a3.2 3.2 0 0 1 0 6.4", "M17.5 13.8a6 6 0 0 1 4 5.7"});
      return p;
    }
    case I::photos: {
      static const auto p = strokePaths({"M7 7h13v13H7z", "M4 17V4h13", "M7 17l4-4 3 3 2-2 4 4"});
      return p;
    }
    case I::bell: {
      static const auto p = strokePaths({"M6 16v-5a6 6 0 0 1 12 0v5l2 2H4z", "M10 20a2 2 0 0 0 4 0"});
      return p;
    }
    case I::bellOff: {
      static const auto p =
          strokePaths({"M6 16v-5a6 6 0 0 1 12 0v5l2 2H4z", "M10 20a2 2 0 0 0 4 0", "M3.5 3.5l17 17"});
      return p;
    }
    case I::pin: {
      static const auto p = strokePaths({"M9 4h6", "M10 4v5l-3 4h10l-3-4V4", "M12 13v7"});
      return p;
    }
    case I::pinned: {
      static const auto p =
          strokePaths({"M9 4h6", "M10 4v5l-3 4h10l-3-4V4", "M12 13v7", "M11 6v5", "M13 6v5", "M9 12h6"});
      return p;
    }
    case I::archive: {
      static const auto p = strokePaths({"M4 5h16v4H4z", "M5 9v10h14V9", "M10 13h4"});
      return p;
    }
    case I::unarchive: {
      static const auto p = strokePaths({"M4 5h16v4H4z", "M5 9v10h14V9", "M12 17v-5", "M9.5 14.5L12 12l2.5 2.5"});
      return p;
    }
    case I::inbox: {
      static const auto p = strokePaths({"M5 13v-2a7 7 0 0 1 14 0v2", "M3.5 13h3v5h-3z", "M17.5 13h3v5h-3z",
                                         "M19 18a4 4 0 0 1-4 3h-2"});
      return p;
    }
    case I::eye:
      return controls::SecretField::eyeOpen();
    case I::eyeOff:
      return controls::SecretField::eyeCrossed();
    case I::masks: {
      static const auto p = strokePaths({"M3 5c3 1 6 1 9 0v6a4.5 4.5 0 0 1-9 0z", "M12 9c3 1 6 1 9 0v6a4.5 4.5 0 0 1-9 0",
                                         "M5.5 8.5h1", "M8.5 8.5h1", "M5.5 12.5a2 2 0 0 0 4 0", "M14.5 12.5h1",
                                         "M17.5 12.5h1", "M14.5 17a2 2 0 0 1 4 0"});
      return p;
    }
    case I::lockedPhone: {
      static const auto p = strokePaths({"M7 3h10v18H7z", "M11 18h2", "M9.5 11h5v4h-5z", "M10.5 11V9.5a1.5 1.5 0 0 1 3 0V11"});
      return p;
    }
    case I::palette: {
      static const auto p = strokePaths({"M12 3.5a8.5 8.5 0 1 0 0 17c1.2 0 1.8-.8 1.8-1.7 0-1.3-1-1.6-1-2.6 0-.9.7-1.5 1.7-1.5h2.2"
                                         "a3.8 3.8 0 0 0 3.8-3.8C20.5 6.7 16.7 3.5 12 3.5z",
                                         "M8 10h.01", "M10.5 7h.01", "M14.5 7h.01", "M7.5 14h.01"});
      return p;
    }
    case I::note: {
      static const auto p = strokePaths({"M5 4h14v10l-6 6H5z", "M13 20v-6h6", "M8.5 8.5h7", "M8.5 11.5h4"});
      return p;
    }
    case I::sweep: {
      static const auto p = strokePaths({"M14 3l-4 9", "M6 12h8l1.5 8h-11z", "M8.5 16v4", "M11.5 16v4"});
      return p;
    }
    case I::block: {
      static const auto p = strokePaths({"M12 4a8 8 0 1 0 0 16a8 8 0 1 0 0 -16", "M6.3 6.3l11.4 11.4"});
      return p;
    }
    case I::bin: {
      static const auto p = strokePaths({"M4 7h16", "M9 7V4h6v3", "M6 7l1 13h10l1-13"});
      return p;
    }
  }
  return menuIconPaths(ChatMenuIcon::person);
}

// The default wallpaper shown while the sheet that previews it is still open.
Task<void> previewDefaultWall(std::function<bool()> still, std::shared_ptr<bool> sheetOpen,
                              std::shared_ptr<WallPreview<controls::ChatWall>> shown,
                              std::shared_ptr<ChatToolNeighbours> walls) {
  controls::ChatWall d;
  try {
    d = co_await walls->defaultWall();
  } catch (const std::exception&) {
    d = controls::ChatWall{};
  }
  if (still() && *sheetOpen) shown->preview(std::move(d));
}

El toolButton(const controls::StrokePaths& paths, const std::string& label, std::function<void()> onTap,
              bool enabled = true) {
  El icon = sizedBox(TM::button, TM::button,
                     center(make<controls::StrokeIcon>({.paths = paths,
                                                        .size = TM::icon,
                                                        .colour = enabled ? WremColors::text() : WremColors::text3(),
                                                        .stroke = TM::stroke})));
  if (!enabled)
    return make<Semantics>(
        {.label = label, .button = true, .enabled = false, .excludeSemantics = true, .child = icon});
  return make<controls::PressScale>({.child = icon, .onTap = std::move(onTap), .label = label});
}

class SearchHeadState final : public State<SearchHead> {
 public:
  void initState() override {
    // The field takes the focus once the head is on screen.
    context().view()->addPostFrameCallback([this, alive = std::weak_ptr<bool>(alive_)] {
      if (auto a = alive.lock(); a && *a && mounted()) focus_.requestFocus();
    });
  }
  void dispose() override { *alive_ = false; }

  El build(BuildContext&) override {
    const auto& p = element().props;
    const auto& l = loc::l10n();
    EditableText::Props e;
    e.controller = &text_;
    e.focusNode = &focus_;
    e.style = WremType::sans({.size = TM::fieldText});
    e.hint = l.chatFindInConversation();
    e.hintStyle = WremType::serif(TM::fieldText, {.color = WremColors::text3(), .italic = true});
    e.cursorColor = WremColors::amber();
    e.semanticsLabel = l.chatFindInConversation();
    e.enableSuggestions = false;
    e.autocorrect = false;
    e.inputFormatters = {formatters::stripBidiControls()};
    e.onChanged = [this](const std::string& t) {
      setState();
      if (element().props.onQuery) element().props.onQuery(t);
    };
    // Enter goes to the next match and keeps the focus in the field.
    e.onSubmitted = [this](const std::string&) {
      if (element().props.onNext) element().props.onNext();
      focus_.requestFocus();
    };
    BoxDecoration fd;
    fd.color = WremColors::surface2();
    fd.borderRadius = BorderRadius::circular(TM::fieldRadius);
    fd.border = Border::all(WremColors::line(), TM::hairline);
    El field = make<Container>(
        {.padding = EdgeInsets::symmetric(TM::fieldPadX, TM::fieldPadY),
         .decoration = fd,
         .child = Row({.crossAxisAlignment = CrossAxisAlignment::center,
                       .spacing = TM::gap * 2,
                       .children = {make<controls::StrokeIcon>({.paths = toolSearchPaths(),
                                                                .size = TM::fieldIcon,
                                                                .colour = WremColors::amber(),
                                                                .stroke = TM::stroke}),
                                    Expanded(make<EditableText>(std::move(e)))}})});
    std::vector<El> lines{Row({.crossAxisAlignment = CrossAxisAlignment::center,
                               .spacing = TM::gap,
                               .children = {toolButton(toolClosePaths(), l.commonClose(), p.onClose),
                                            Expanded(field)}})};
    if (auto count = searchCountLine(text_.text(), p.count, p.position)) {
      std::vector<TextSpan> spans;
      for (auto& run : loc::markedPieces(*count)) {
        TextSpan s;
        s.text = run.text;
        if (run.emphasised) {
          s.style.color = WremColors::amberText();
          s.style.fontWeight = FontWeight::medium;
        }
        spans.push_back(std::move(s));
      }
      TextSpan all;
      all.children = std::move(spans);
      const bool any = p.count > 0;
      lines.push_back(padding(
          EdgeInsets::symmetric(TM::headSide, TM::countPadY),
          Row({.crossAxisAlignment = CrossAxisAlignment::center,
               .children = {Expanded(make<RichText>({.text = std::move(all),
                                                     .style = WremType::mono(TM::countText)})),
                            toolButton(toolUpPaths(), l.chatPreviousMatch(), p.onPrevious, any),
                            toolButton(toolDownPaths(), l.chatNextMatch(), p.onNext, any)}})));
    }
    BoxDecoration d;
    d.border = Border{.bottom = BorderSide{WremColors::line(), TM::hairline}};
    El head = make<Container>({.padding = EdgeInsets::symmetric(TM::headSide, TM::headPadY),
                               .decoration = d,
                               .child = Column({.mainAxisSize = MainAxisSize::min,
                                                .crossAxisAlignment = CrossAxisAlignment::stretch,
                                                .children = std::move(lines)})});
    // Escape while the head has the focus closes the search.
    return make<Focus>({.debugLabel = "chat search head",
                        .canRequestFocus = false,
                        .skipTraversal = true,
                        .onKeyEvent = [this](FocusNode&, const KeyEvent& k) {
                          if (k.action != KeyAction::down || k.logicalKey != keys::Escape) return false;
                          if (element().props.onClose) element().props.onClose();
                          return true;
                        },
                        .child = std::move(head)});
  }

 private:
  TextEditingController text_;
  FocusNode focus_{"chat search"};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The note sheet: it closes with true only once the note is stored; a
// failed store keeps it open and says so.
class NoteSheet final : public StatefulElement {
 public:
  struct Props {
    std::string initial;
    std::function<Task<void>(std::string)> save;
  };
  explicit NoteSheet(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class NoteSheetState final : public State<NoteSheet> {
 public:
  void initState() override { text_.setText(element().props.initial); }
  void dispose() override { *alive_ = false; }
  El build(BuildContext& ctx) override {
    const auto& l = loc::l10n();
    EditableText::Props e;
    e.controller = &text_;
    e.style = WremType::serif(TM::noteText, {.italic = true});
    e.hint = l.chatAQuietReminder();
    e.hintStyle = WremType::serif(TM::noteText, {.color = WremColors::text3(), .italic = true});
    e.cursorColor = WremColors::amber();
    e.minLines = 1;
    e.maxLines = TM::noteLines;
    e.autofocus = true;
    e.semanticsLabel = l.chatNoteOnThisContact();
    e.enableSuggestions = false;
    e.autocorrect = false;
    BoxDecoration sd;
    sd.color = WremColors::amber();
    sd.borderRadius = BorderRadius::circular(TM::saveRadius);
    El save = make<controls::PressScale>(
        {.child = make<Container>({.padding = EdgeInsets::symmetric(TM::savePadX, TM::savePadY),
                                   .decoration = sd,
                                   .child = excludeSemantics(text(l.commonSave(),
                                                                  WremType::sans({.color = WremColors::onAmber(),
                                                                                  .weight = FontWeight::semiBold})))}),
         .onTap = [this] { rt::detach(saveNow(), "chat: note save"); },
         .label = l.commonSave()});
    std::vector<El> kids{controls::sheetHandle(),
                         text(l.chatNoteOnThisContact(), WremType::serif(TM::noteTitle)),
                         text(l.chatJustForYouNeverShown(),
                              WremType::sans({.color = WremColors::text2(), .size = TM::noteLine})),
                         make<EditableText>(std::move(e))};
    if (failure_)
      kids.push_back(text(*failure_, WremType::sans({.color = WremColors::rose(), .size = TM::noteLine})));
    kids.push_back(align(Alignment::centerEnd, save));
    const double bottom = screenInfoOf(ctx).padding.bottom;
    return padding(EdgeInsets::fromLTRB(TM::notePad, 0, TM::notePad, TM::notePad + bottom),
                   Column({.mainAxisSize = MainAxisSize::min,
                           .crossAxisAlignment = CrossAxisAlignment::stretch,
                           .spacing = TM::noteGap,
                           .children = std::move(kids)}));
  }

 private:
  Task<void> saveNow() {
    if (busy_) co_return;
    busy_ = true;
    auto alive = alive_;
    const std::optional<std::string> failed = co_await saveNote(element().props.save, text_.text());
    if (!*alive || !mounted()) co_return;
    busy_ = false;
    if (failed) {
      setState([&] { failure_ = failed; });
      co_return;
    }
    const Route* route = routeOf(context());
    if (route && route->isCurrent()) controls::closeSheet(context(), std::any(true));
  }
  TextEditingController text_;
  std::optional<std::string> failure_;
  bool busy_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<StateBase> NoteSheet::createState() const { return std::make_unique<NoteSheetState>(); }

}  // namespace

std::unique_ptr<StateBase> SearchHead::createState() const { return std::make_unique<SearchHeadState>(); }

controls::StrokePaths chatMenuPaths(ChatMenuIcon icon) { return menuIconPaths(icon); }

controls::MenuSheetRow chatMenuSheetRow(const ChatMenuRow& r) {
  const controls::StrokePaths paths = menuIconPaths(r.icon);
  controls::MenuSheetRow m{.icon = [paths](Color c, double size) {
                             return make<controls::StrokeIcon>({.paths = paths, .size = size, .colour = c});
                           },
                           .label = r.label,
                           .detail = r.detail,
                           .destructive = r.danger};
  if (r.violet) m.color = WremColors::violet();
  m.switchOn = r.switchOn;
  return m;
}

void ChatToolsPage::start(const std::shared_ptr<ChatModel>& model, Hooks hooks) {
  dispose();
  *alive_ = false;
  alive_ = std::make_shared<bool>(true);
  model_ = model;
  hooks_ = std::move(hooks);
  search_ = std::make_unique<ChatSearch>(model_);
  search_->heldBack = [this](const Msg& m) {
    return hooks_.standing && hooks_.standing().heldBack(m.out(), m.mediaPath || m.fileName || m.filePath);
  };
  search_->scrollTo = [this](const std::string& key) {
    if (model_) model_->list.jumpTo(key);
  };
  searchId_ = search_->changed.addListener([this] {
    if (hooks_.rebuild) hooks_.rebuild();
  });
  pins_ = std::make_unique<ChatPins>(model_, *hooks_.n);
  pins_->heldBack = [this](bool outgoing, bool media) {
    return hooks_.standing && hooks_.standing().heldBack(outgoing, media);
  };
  pins_->confirm = [this](bool pinning) -> Task<bool> {
    BuildContext* ctx = hooks_.context ? hooks_.context() : nullptr;
    if (!ctx) return rt::ready(false);
    const auto& l = loc::l10n();
    return controls::showConfirmSheet(*ctx, {.line = pinning ? l.chatItGoesUnderThe() : l.chatItLeavesThePinned(),
                                             .title = pinning ? l.chatPinThisMessage() : l.chatUnpinThisMessage(),
                                             .confirm = pinning ? l.chatPinIt() : l.chatUnpin(),
                                             .keep = l.confirmSheetKeep(),
                                             .rose = false});
  };
  pinsId_ = pins_->changed.addListener([this] {
    if (hooks_.rebuild) hooks_.rebuild();
  });
  muted_ = model_->muted;
  wall_ = controls::ChatWall{};
  rt::detach(loadWall(), "chat: wallpaper");
}

void ChatToolsPage::dispose() {
  *alive_ = false;
  if (search_) search_->changed.removeListener(searchId_);
  if (pins_) pins_->changed.removeListener(pinsId_);
  search_.reset();
  pins_.reset();
  model_.reset();
}

std::function<bool()> ChatToolsPage::still() const {
  std::weak_ptr<bool> a = alive_;
  return [a] {
    auto p = a.lock();
    return p && *p;
  };
}

El ChatToolsPage::headButtons() {
  if (!model_) return sizedBox(0, 0);
  const auto& l = loc::l10n();
  auto alive = still();
  std::vector<El> kids{
      toolButton(toolSearchPaths(), l.chatFindInConversation(),
                 [this, alive] {
                   if (alive() && search_) search_->openSearch();
                 }),
      make<controls::PinHeaderButton>({.count = pins_ ? pins_->pinCount() : 0,
                                       .onTap = [this, alive] {
                                         if (alive()) rt::detach(showPinnedSheet(), "chat: pinned sheet");
                                       }}),
      toolButton(toolMorePaths(), l.bridgesMore(), [this, alive] {
        if (alive()) rt::detach(chatActions(), "chat: menu");
      })};
  return Row({.mainAxisSize = MainAxisSize::min, .crossAxisAlignment = CrossAxisAlignment::center,
              .children = std::move(kids)});
}

El ChatToolsPage::searchHead() {
  auto alive = still();
  return make<SearchHead>(Key("search"),
                          {.count = search_->matches().size(),
                           .position = search_->position(),
                           .onQuery = [this, alive](const std::string& q) {
                             if (alive() && search_) search_->onQueryChanged(q);
                           },
                           .onPrevious = [this, alive] {
                             if (alive() && search_) search_->gotoMatch(-1);
                           },
                           .onNext = [this, alive] {
                             if (alive() && search_) search_->gotoMatch(+1);
                           },
                           .onClose = [this, alive] {
                             if (alive() && search_) search_->closeSearch();
                           }});
}

bool ChatToolsPage::escapeSearch() {
  if (!searching()) return false;
  search_->closeSearch();
  return true;
}

void ChatToolsPage::find() {
  if (search_ && !search_->searching()) search_->openSearch();
}

std::string ChatToolsPage::litQuery() const { return searching() ? search_->query() : std::string(); }

El ChatToolsPage::marked(const Msg& row, El bubble) {
  if (!searching() || search_->query().empty()) return bubble;
  if (search_->isCurrent(row)) {
    BoxDecoration d;
    d.borderRadius = BorderRadius::circular(TM::fieldRadius);
    d.boxShadow = controls::searchGlow(true);
    d.border = controls::searchRing(true);
    return make<Container>({.decoration = d, .child = std::move(bubble)});
  }
  return search_->isMatch(row) ? bubble : opacity(TM::dimmed, std::move(bubble));
}

void ChatToolsPage::addDeeds(controls::HeldDeeds& deeds, const MsgPtr& row) {
  if (!row->msgUid || row->welcome) return;
  auto alive = still();
  deeds.pin = [this, alive, row] {
    if (alive() && pins_) rt::detach(pins_->togglePin(row), "chat: pin");
  };
  deeds.save = [this, alive, row] {
    if (alive() && pins_) rt::detach(pins_->toggleSaved(row), "chat: save");
  };
  if (messaging::canForward(row->filePath, row->mediaPath, row->sticker.has_value(), row->text))
    deeds.forward = [this, alive, row] {
      if (alive()) rt::detach(forwardMessage(row), "chat: forward");
    };
}

Task<void> ChatToolsPage::showPinnedSheet() {
  BuildContext* ctx = hooks_.context ? hooks_.context() : nullptr;
  if (!ctx || !pins_) co_return;
  if (hooks_.unfocus) hooks_.unfocus();
  auto alive = still();
  pins_->faces.nickname = hooks_.name ? hooks_.name() : std::string();
  auto shown = showPinsSheet(
      *ctx,
      [this, alive]() -> Task<std::vector<controls::PinEntry>> {
        if (!alive() || !pins_) return rt::ready(std::vector<controls::PinEntry>{});
        return pins_->loadPins();
      },
      [this, alive](const controls::PinEntry& e) {
        if (alive() && pins_) rt::detach(pins_->jumpToPin(e.msgUid), "chat: jump to pin");
      },
      [this, alive](const controls::PinEntry& e) -> Task<void> {
        if (!alive() || !pins_) return rt::ready();
        return pins_->setPinned(e.msgUid, false);
      });
  co_await shown;
}

Task<void> ChatToolsPage::forwardMessage(MsgPtr row) {
  BuildContext* ctx = hooks_.context ? hooks_.context() : nullptr;
  if (!ctx || !row) co_return;
  auto alive = still();
  auto n = hooks_.n;
  const std::string peer = model_->open().peerId;
  const std::string words = row->text;
  const auto& l = loc::l10n();
  WordsPick pick;
  pick.still = [this, alive] { return alive() && hooks_.context && hooks_.context(); };
  pick.sheet = [this, title = l.chatForwardTo(), empty = l.chatNoContactsToForward()](
                   std::vector<WordsContact> shown, std::set<std::string> held) {
    BuildContext* c = hooks_.context();
    return showWordsSheet(*c, title, empty, std::nullopt, std::move(shown), std::move(held));
  };
  pick.liftHold = [this, n, alive](std::string chat, std::string name) -> Task<bool> {
    BuildContext* c = hooks_.context ? hooks_.context() : nullptr;
    if (!c) return rt::ready(false);
    return showKeyHeldSheet(*c, alive, n->trust(), std::move(chat), std::move(name));
  };
  auto tools = n->tools();
  const std::optional<std::string> chosen = co_await pickWordsChatWith(*tools, keysHeldShown(*n->trust()), pick);
  if (!chosen || !alive()) co_return;
  if (*chosen == peer) {
    if (hooks_.takeWords) hooks_.takeWords(words);
    co_return;
  }
  // Another chat: it takes the words when it is open on top, else it opens with them.
  if (landInOpenChat(*chosen, words)) co_return;
  const std::optional<db::Row> contact = co_await n->session()->getContact(*chosen);
  if (!contact || !alive()) co_return;
  BuildContext* c = hooks_.context ? hooks_.context() : nullptr;
  if (!c) co_return;
  rt::detach(Navigator::of(*c).push(controls::wremRoute(
                 make<ChatScreen>({.peerId = *chosen, .n = n, .initialText = words}))),
             "chat: forward to chat");
}

Task<void> ChatToolsPage::chatActions() {
  BuildContext* ctx = hooks_.context ? hooks_.context() : nullptr;
  if (!ctx || !model_) co_return;
  auto alive = still();
  auto n = hooks_.n;
  auto s = n->session();
  const std::string peer = model_->open().peerId;
  const ChatStanding st = hooks_.standing ? hooks_.standing() : ChatStanding{};
  auto tools = n->tools();
  ChatMenuFacts f;
  try {
    const std::optional<db::Row> c = co_await s->getContact(peer);
    f.pinned = c && (*c)["pinned"].intOr(0) == 1;
    f.muted = c && (*c)["muted"].intOr(0) == 1;
    f.archived = c && (*c)["archived"].intOr(0) == 1;
    f.hidden = s->isHidden(peer);
    f.canHide = tools->vaultOpen() && st.accepted && !st.blocked && !st.support;
    if (!st.support && !st.blocked) f.movable = co_await tools->movableToInbox(peer);
  } catch (const std::exception& e) {
    n->trace("chat: menu flags not read (" + rt::errorTypeName(e) + ")");
  }
  if (!alive()) co_return;
  muted_ = f.muted;
  hidden_ = f.hidden;
  archived_ = f.archived;
  f.blocked = st.blocked;
  f.accepted = st.accepted;
  f.support = st.support;
  f.isDev = st.isDev;
  f.disguiseOn = model_->voiceDisguise;
  // The desktop never offers the screenshot rule: the peer cannot honour it here.
  f.peerCanShots = false;
  ctx = hooks_.context ? hooks_.context() : nullptr;
  if (!ctx) co_return;
  auto picked = controls::showMenuSheetPanel(*ctx, [f, this, alive](BuildContext& sheet) {
    ChatMenuFacts now = f;
    if (alive() && model_) now.disguiseOn = model_->voiceDisguise;
    controls::SheetGroups out;
    BuildContext* at = &sheet;
    for (const auto& g : chatMenuRows(now)) {
      std::vector<controls::MenuSheetRow> rows;
      for (const ChatMenuRow& r : g) {
        controls::MenuSheetRow m = chatMenuSheetRow(r);
        if (r.enabled) {
          if (r.key == "disguise")
            // The switch acts in place: the sheet shows the new value and stays.
            m.handler = [this, alive, at, token = at->mountedToken()] {
              if (!alive()) return;
              rt::detach(flipDisguise(), "chat: voice disguise");
              if (*token) at->markNeedsBuild();
            };
          else
            m.handler = [at, key = r.key] { controls::closeSheet(*at, std::any(key)); };
        }
        rows.push_back(std::move(m));
      }
      out.push_back(std::move(rows));
    }
    return out;
  });
  const std::any key = co_await picked;
  if (!alive()) co_return;
  if (const std::string* k = std::any_cast<std::string>(&key)) co_await onChatAction(*k);
}

Task<void> ChatToolsPage::onChatAction(std::string key) {
  auto n = hooks_.n;
  if (key == "contact") {
    if (hooks_.openContact) rt::detach(hooks_.openContact(), "chat: contact page");
  } else if (key == "photos") {
    co_await openGallery();
  } else if (key == "mute") {
    co_await toggleMute();
  } else if (key == "pin") {
    co_await togglePinned();
  } else if (key == "note") {
    co_await editNote();
  } else if (key == "clear") {
    co_await clearConversation();
  } else if (key == "block") {
    co_await blockContact();
  } else if (key == "archive") {
    co_await archive(archived_);
  } else if (key == "hide") {
    co_await moveHidden(hidden_);
  } else if (key == "inbox") {
    co_await moveToInbox();
  } else if (key == "introduce") {
    co_await introduce();
  } else if (key == "atmosphere") {
    co_await pickAtmosphere();
  } else {
    n->trace("chat: menu action unknown (" + key + ")");
  }
}

void ChatToolsPage::toast(const std::string& text) {
  BuildContext* ctx = hooks_.context ? hooks_.context() : nullptr;
  if (ctx) controls::showWremToast(*ctx, text);
}

void ChatToolsPage::toldNotDone(std::exception_ptr failed, const char* what) {
  const auto& l = loc::l10n();
  try {
    std::rethrow_exception(failed);
  } catch (const rt::NotYetError& e) {
    hooks_.n->trace(std::string("chat: ") + what + " not done (" + rt::errorTypeName(e) + ")");
    toast(l.transportNotYet());
  } catch (const std::exception& e) {
    hooks_.n->trace(std::string("chat: ") + what + " not done (" + rt::errorTypeName(e) + ")");
    toast(l.commonTryAgain());
  } catch (...) {
    hooks_.n->trace(std::string("chat: ") + what + " not done (unknown)");
    toast(l.commonTryAgain());
  }
}

Task<void> ChatToolsPage::archive(bool archived) {
  auto alive = still();
  auto tools = hooks_.n->tools();
  const std::string peer = model_->open().peerId;
  std::exception_ptr failed;
  try {
    co_await tools->setArchived(peer, !archived);
  } catch (...) {
    failed = std::current_exception();
  }
  if (!alive()) co_return;
  if (failed) {
    toldNotDone(failed, "archive");
    co_return;
  }
  archived_ = !archived;
  // An archived chat leaves the screen; one taken out of the archive stays open.
  if (!archived && hooks_.leave) hooks_.leave();
}

Task<void> ChatToolsPage::moveHidden(bool hidden) {
  BuildContext* ctx = hooks_.context ? hooks_.context() : nullptr;
  if (!ctx) co_return;
  auto alive = still();
  auto tools = hooks_.n->tools();
  const std::string peer = model_->open().peerId;
  bool moved = false;
  std::exception_ptr failed;
  try {
    moved = co_await tools->moveHidden(*ctx, peer, !hidden);
  } catch (...) {
    failed = std::current_exception();
  }
  if (!alive()) co_return;
  if (failed) {
    toldNotDone(failed, "hide");
    co_return;
  }
  if (moved && hooks_.leave) hooks_.leave();
}

Task<void> ChatToolsPage::moveToInbox() {
  auto alive = still();
  auto tools = hooks_.n->tools();
  const std::string peer = model_->open().peerId;
  std::exception_ptr failed;
  try {
    co_await tools->moveToInbox(peer);
  } catch (...) {
    failed = std::current_exception();
  }
  if (!alive()) co_return;
  if (failed) {
    toldNotDone(failed, "support inbox");
    co_return;
  }
  toast(loc::l10n().supportMovedToInbox());
  if (hooks_.leave) hooks_.leave();
}

Task<void> ChatToolsPage::introduce() {
  BuildContext* ctx = hooks_.context ? hooks_.context() : nullptr;
  if (!ctx) co_return;
  auto alive = still();
  auto tools = hooks_.n->tools();
  const std::string peer = model_->open().peerId;
  const std::string name = hooks_.name ? hooks_.name() : peer;
  std::exception_ptr failed;
  try {
    co_await tools->introduce(*ctx, peer, name);
  } catch (...) {
    failed = std::current_exception();
  }
  if (alive() && failed) toldNotDone(failed, "introduce");
}

Task<void> ChatToolsPage::loadWall() {
  auto alive = still();
  auto tools = hooks_.n->tools();
  const std::string peer = model_->open().peerId;
  controls::ChatWall read;
  try {
    read = co_await tools->wallOf(peer);
  } catch (const std::exception& e) {
    // The plain backdrop stands in for a wall that cannot be read.
    hooks_.n->trace("chat: wallpaper not read (" + rt::errorTypeName(e) + ")");
  }
  if (!alive() || read.sameAs(wall_)) co_return;
  wall_ = std::move(read);
  if (hooks_.rebuild) hooks_.rebuild();
}

Task<void> ChatToolsPage::pickAtmosphere() {
  auto alive = still();
  auto n = hooks_.n;
  auto tools = n->tools();
  const std::string peer = model_->open().peerId;
  bool follows = false;
  try {
    follows = co_await tools->followsDefault(peer);
  } catch (const std::exception& e) {
    n->trace("chat: wallpaper default not read (" + rt::errorTypeName(e) + ")");
  }
  BuildContext* ctx = alive() && hooks_.context ? hooks_.context() : nullptr;
  if (!ctx) co_return;
  // Previews change only what the page draws; the sheet's end decides what is stored.
  auto preview = std::make_shared<WallPreview<controls::ChatWall>>(wall_, [this, alive] {
    if (alive() && hooks_.rebuild) hooks_.rebuild();
  });
  auto open = std::make_shared<bool>(true);
  WallpaperSheetOptions o{.current = wall_.atmo,
                          .photoInUse = !follows && wall_.photo != nullptr,
                          .allowDefault = true,
                          .followsDefault = follows};
  o.onPreview = [alive, open, preview](controls::Atmo a) {
    if (alive() && *open) preview->preview(controls::ChatWall{.atmo = a});
  };
  o.onPreviewDefault = [alive, open, preview, tools] {
    rt::detach(previewDefaultWall(alive, open, preview, tools), "chat: wallpaper default preview");
  };
  const std::optional<WallpaperChoice> choice = co_await showWallpaperSheet(*ctx, std::move(o));
  *open = false;
  if (!alive()) co_return;
  using K = WallpaperChoice::Kind;
  std::exception_ptr failed;
  if (!choice) {
    preview->restore();
    co_return;
  }
  if (choice->kind == K::fromPhotos) {
    preview->restore();
    WallPhotoEnd end = WallPhotoEnd::none;
    try {
      end = co_await tools->pickWallPhoto(peer);
    } catch (...) {
      failed = std::current_exception();
    }
    if (!alive()) co_return;
    if (!failed && end == WallPhotoEnd::missed) toast(loc::l10n().wallpaperNotSet());
    if (!failed && end == WallPhotoEnd::unclean) toast(loc::l10n().cameraCouldNotStripThat());
    if (!failed && end != WallPhotoEnd::kept) co_return;
  } else {
    // No name: the chat follows the default again.
    std::optional<std::string> name;
    if (choice->kind != K::followDefault) name = std::string(controls::atmoName(choice->atmo));
    try {
      co_await tools->setAtmosphere(peer, std::move(name));
    } catch (...) {
      failed = std::current_exception();
    }
    if (!alive()) co_return;
  }
  if (failed) {
    // Nothing was stored: the wall from before the sheet stands.
    preview->restore();
    toldNotDone(failed, "wallpaper");
    co_return;
  }
  controls::haptic(controls::Haptic::selectionClick);
  co_await loadWall();
}

Task<void> ChatToolsPage::openGallery() {
  auto alive = still();
  auto n = hooks_.n;
  const std::string peer = model_->open().peerId;
  const db::Rows rows = co_await n->session()->messagesFor(peer);
  if (!alive()) co_return;
  const ChatStanding st = hooks_.standing ? hooks_.standing() : ChatStanding{};
  db::Session::DbPtr primary = n->session()->primary();
  const SharedPhotos photos = sharedPhotosOf(
      rows, [st](bool outgoing) { return st.heldBack(outgoing, true); },
      [primary](const std::string& stored) {
        // A stored name resolves inside the container's folders (an older
        // absolute path stands as it is); the sealed layer answers for it.
        std::optional<std::string> path = primary ? db::chatFileOf(stored, primary->container()) : std::nullopt;
        if (!path && !stored.empty() && stored.front() == '/') path = stored;
        return path && rt::file(*path)->exists();
      });
  BuildContext* ctx = hooks_.context ? hooks_.context() : nullptr;
  if (!ctx) co_return;
  const std::string title = st.isDev ? loc::l10n().devName() : hooks_.name ? hooks_.name() : peer;
  rt::detach(Navigator::of(*ctx).push(mediaGalleryRoute(
                 {.paths = photos.paths, .protectedPaths = photos.protectedPaths, .name = title})),
             "chat: shared photos");
}

Task<void> ChatToolsPage::flipDisguise() {
  auto alive = still();
  auto n = hooks_.n;
  auto model = model_;
  const bool on = !model->voiceDisguise;
  model->voiceDisguise = on;
  try {
    co_await n->tools()->saveDisguise(model->open().peerId, on);
  } catch (const std::exception& e) {
    // Not stored: the next voice note follows what is stored.
    n->trace("chat: voice disguise not stored (" + rt::errorTypeName(e) + ")");
    if (alive()) model->voiceDisguise = !on;
  }
}

Task<void> ChatToolsPage::togglePinned() {
  auto alive = still();
  auto n = hooks_.n;
  auto s = n->session();
  const std::string peer = model_->open().peerId;
  const std::optional<db::Row> c = co_await s->getContact(peer);
  const bool was = c && (*c)["pinned"].intOr(0) == 1;
  co_await s->setContactPinned(peer, !was);
  n->refreshContacts();
  BuildContext* ctx = alive() && hooks_.context ? hooks_.context() : nullptr;
  if (ctx) controls::showWremToast(*ctx, was ? loc::l10n().chatUnpinned() : loc::l10n().chatPinnedToTop());
}

Task<void> ChatToolsPage::toggleMute() {
  auto alive = still();
  auto n = hooks_.n;
  const bool was = muted_;
  co_await n->session()->setMuted(model_->open().peerId, !was);
  n->refreshContacts();
  if (alive()) muted_ = !was;
}

Task<void> ChatToolsPage::editNote() {
  auto alive = still();
  auto n = hooks_.n;
  auto s = n->session();
  const std::string peer = model_->open().peerId;
  std::string note;
  if (const std::optional<db::Row> c = co_await s->getContact(peer)) note = (*c)["note"].text();
  BuildContext* ctx = alive() && hooks_.context ? hooks_.context() : nullptr;
  if (!ctx) co_return;
  auto shown = controls::showWremSheet<bool>(
      *ctx,
      [note, s, peer](BuildContext&) {
        return make<NoteSheet>({.initial = note, .save = [s, peer](std::string text) -> Task<void> {
                                  return s->setNote(peer, std::optional<std::string_view>(text)).then([text] {});
                                }});
      },
      {.scroll = true});
  const std::optional<bool> saved = co_await shown;
  ctx = alive() && hooks_.context ? hooks_.context() : nullptr;
  if (saved && *saved && ctx) controls::showWremToast(*ctx, loc::l10n().chatNoteSaved());
  if (alive() && hooks_.rebuild) hooks_.rebuild();
}

Task<void> ChatToolsPage::clearConversation() {
  BuildContext* ctx = hooks_.context ? hooks_.context() : nullptr;
  if (!ctx) co_return;
  auto alive = still();
  auto n = hooks_.n;
  auto model = model_;
  const auto& l = loc::l10n();
  const bool yes = co_await controls::showConfirmSheet(*ctx, {.line = controls::ownClearLine(false),
                                                              .title = l.chatClearThisConversation(),
                                                              .confirm = l.chatClear(),
                                                              .keep = l.commonCancel()});
  if (!yes) co_return;
  co_await n->session()->clearConversation(model->open().peerId);
  n->refreshContacts();
  if (!alive() || !model->mounted()) co_return;
  model->messages.clear();
  model->byUid.clear();
  model->changed.notifyListeners();
}

Task<void> ChatToolsPage::blockContact() {
  BuildContext* ctx = hooks_.context ? hooks_.context() : nullptr;
  if (!ctx) co_return;
  auto alive = still();
  auto n = hooks_.n;
  auto model = model_;
  const auto& l = loc::l10n();
  const bool yes = co_await controls::showConfirmSheet(*ctx, {.line = controls::ownBlockLine(true),
                                                              .title = l.chatBlockThisContact(),
                                                              .confirm = l.commonBlock(),
                                                              .keep = l.commonCancel()});
  if (!yes) co_return;
  co_await n->block(model->open().peerId);
  if (!alive() || !model->mounted()) co_return;
  model->blocked = true;
  model->changed.notifyListeners();
}

}  // namespace velmo::screens::chat
