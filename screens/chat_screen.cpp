// The one-to-one chat page: its state over the model (the standing reads,
// the clock's jobs, the composer), the list entries and the drawing of the
// head, the bubbles, the markers and the bottom of the page.
#include "screens/chat_screen.h"

#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "controls/chat_parts.h"
#include "controls/enter_sends.h"
#include "controls/link_text.h"
#include "controls/press_scale.h"
#include "controls/shift_tap_guard.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "controls/toast.h"
#include "controls/type.h"
#include "l10n/dates.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/scroll.h"
#include "ui/text_input.h"
#include "ui/text_view.h"
#include "ui/view.h"
#include "wide/wide_pane.h"

namespace velmo::screens::chat {

using namespace velmo::ui;
using controls::WremColors;
using controls::WremType;
using CM = ChatScreenMetrics;

namespace {

constexpr std::int64_t kChatDayMs = 86'400'000;
constexpr std::int64_t kInboxEveryMs = 1000;
constexpr std::int64_t kRetryEveryMs = 30'000;

bool sameLocalDay(const loc::LocalTime& a, const loc::LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

const controls::StrokePaths& chatBackPaths() {
  static const controls::StrokePaths p = controls::strokePaths({"M15 5l-7 7 7 7"});
  return p;
}

struct KeyHash {
  std::size_t operator()(const Key& k) const { return k.hash(); }
};

}  // namespace

std::string dayLabelOf(std::int64_t ms, std::int64_t nowMs) {
  const loc::LocalTime t = loc::LocalTime::fromEpochMs(ms);
  const loc::LocalTime now = loc::LocalTime::fromEpochMs(nowMs);
  if (sameLocalDay(t, now)) return loc::l10n().chatToday();
  if (sameLocalDay(t, loc::LocalTime::fromEpochMs(nowMs - kChatDayMs))) return loc::l10n().chatYesterday();
  return loc::dayMonthMaybeYear(t, now);
}

std::vector<ChatItem> chatItemsOf(const MsgList& rows, const std::optional<std::string>& dividerKey,
                                  std::int64_t nowMs) {
  // Built oldest first, then turned: the reversed list counts from the newest.
  std::vector<ChatItem> out;
  std::optional<loc::LocalTime> lastDay;
  std::string lastDirection;
  bool dividerPut = false;
  for (const MsgPtr& r : rows) {
    const loc::LocalTime day = loc::LocalTime::fromEpochMs(r->time);
    const std::string key = rowKey(*r);
    if (!lastDay || !sameLocalDay(*lastDay, day)) {
      out.push_back({.kind = ChatItem::Kind::day, .label = dayLabelOf(r->time, nowMs), .key = "day:" + key});
      lastDay = day;
      lastDirection.clear();
    }
    if (!dividerPut && dividerKey && *dividerKey == key) {
      out.push_back({.kind = ChatItem::Kind::divider, .label = loc::l10n().chatNewMessages(), .key = "divider"});
      dividerPut = true;
      lastDirection.clear();
    }
    if (r->unreadable) {
      out.push_back({.kind = ChatItem::Kind::event, .row = r, .label = loc::l10n().chatThisMessageCanT(), .key = key});
      lastDirection.clear();
      continue;
    }
    out.push_back({.kind = ChatItem::Kind::bubble, .row = r, .key = key, .runStart = r->direction != lastDirection});
    lastDirection = r->direction;
  }
  return {out.rbegin(), out.rend()};
}

std::string metaWordsOf(const Msg& row, bool looksFailed) {
  std::string words = loc::hourMinute(loc::LocalTime::fromEpochMs(row.time));
  if (row.edited) words += " · " + loc::l10n().chatEdited();
  if (!row.out()) return words;
  if (looksFailed) return words + " · " + (loc::desktopFlag() ? loc::l10n().chatFailedTapToRetryDesk()
                                                               : loc::l10n().chatFailedTapToRetry());
  if (row.sending) return words;
  if (row.parked || row.failed) return words + " · " + loc::l10n().chatWaitsToSend();
  words += " · \xE2\x9C\x93";  // ✓
  if (row.delivered) words += " " + loc::l10n().chatDelivered();
  return words;
}

// ---- the state -------------------------------------------------------------------------------------------------

namespace {

class ChatScreenState final : public State<ChatScreen> {
 public:
  void initState() override {
    n_ = element().props.n;
    rt::detach(start(), "chat: open");
  }

  void dispose() override {
    *alive_ = false;
    timers_.clear();
    if (model_) {
      // The model may outlive the page (a started send finishes): it no longer reaches it.
      model_->changed.removeListener(listen_);
      model_->list = ChatListView{};
      model_->dispose();
    }
  }

  El build(BuildContext& ctx) override {
    return make<Container>(
        {.color = WremColors::surface(),
         .child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                          .children = {head(ctx), Expanded(list(ctx)), bottom()}})});
  }

  // For tests and the window: the model in force (none before the contact is read).
  ChatModel* model() const { return model_.get(); }

 private:
  std::function<bool()> still() {
    std::weak_ptr<bool> a = alive_;
    return [a] {
      auto p = a.lock();
      return p && *p;
    };
  }

  Task<void> start() {
    auto alive = still();
    auto n = n_;
    auto s = n->session();
    const std::string peer = element().props.peerId;
    ChatOpen open{.peerId = peer, .jumpToUid = element().props.jumpToUid};
    try {
      if (const auto c = co_await s->getContact(peer)) {
        const db::Row& row = *c;
        if (row["onion"].isText()) open.onion = row["onion"].text();
        if (row["xpub"].isText()) open.xpub = row["xpub"].text();
        if (row["nickname"].isText()) nickname_ = row["nickname"].text();
      }
    } catch (const std::exception& e) {
      n->trace(std::string("chat: contact read failed: ") + typeid(e).name());
    }
    if (!alive()) co_return;
    model_ = ChatModel::make(*n, open, n);
    model_->toast = [this, alive](const std::string& line) {
      if (alive() && mounted()) controls::showWremToast(context(), line, alive);
    };
    model_->list.atNewest = [this, alive] { return !alive() || !scroll_.hasClients() || scroll_.offset() <= 1; };
    model_->list.nearNewest = [this, alive] {
      return !alive() || !scroll_.hasClients() || scroll_.offset() <= CM::nearNewest;
    };
    // To the newest row once the frame that places it is laid out (rows
    // already held keep their place while one is added below them).
    model_->list.scrollToEnd = [this, alive](bool) {
      if (!alive() || !mounted()) return;
      context().view()->addPostFrameCallback([this, alive] {
        if (alive() && scroll_.hasClients()) scroll_.jumpTo(0);
      });
    };
    listen_ = model_->changed.addListener([this] {
      if (mounted()) setState();
    });
    std::weak_ptr<ChatModel> weak = model_;
    timers_.push_back(rt::Timer::periodic(kInboxEveryMs, [weak] {
      if (auto m = weak.lock(); m && m->mounted()) rt::detach(m->checkInbox(), "chat: inbox");
    }));
    timers_.push_back(rt::Timer::periodic(kRetryEveryMs, [weak] {
      if (auto m = weak.lock(); m && m->mounted()) rt::detach(m->autoRetryTick(), "chat: retry");
    }));
    setState();
    co_await readStanding();
    if (!alive()) co_return;
    try {
      co_await model_->loadMessages();
    } catch (const std::exception& e) {
      n->trace(std::string("chat: load failed: ") + typeid(e).name());
    }
    if (!alive()) co_return;
    placeDivider();
    setState();
  }

  // The standing reads: accepted, engaged, what came and what went.
  Task<void> readStanding() {
    auto alive = still();
    auto n = n_;
    auto s = n->session();
    const std::string peer = element().props.peerId;
    try {
      const bool accepted = co_await s->isAccepted(peer);
      bool engaged = co_await s->isBackPaired(peer);
      if (!engaged) {
        try {
          engaged = co_await s->theyAsked(peer);
        } catch (...) {
          engaged = false;
        }
      }
      const std::int64_t got = co_await s->countMessagesFrom(peer);
      const std::int64_t sent = co_await s->countMessagesTo(peer);
      if (!alive()) co_return;
      accepted_ = accepted;
      model_->engaged = engaged;
      model_->gotCount = got;
      model_->sentCount = static_cast<int>(sent);
    } catch (const std::exception& e) {
      n->trace(std::string("chat: standing read failed: ") + typeid(e).name());
    }
    if (!alive()) co_return;
    settled_ = true;
    applyStanding();
  }

  ChatStanding standing() const {
    ChatStanding st;
    st.settled = settled_;
    st.support = model_ && model_->open().support;
    st.accepted = accepted_;
    if (model_) {
      st.engaged = model_->engaged;
      st.blocked = model_->blocked;
      st.loaded = model_->loaded;
      st.noRows = model_->messages.empty();
      st.gotCount = model_->gotCount;
      st.sentCount = model_->sentCount;
    }
    st.stickersReady = true;
    return st;
  }

  void applyStanding() {
    if (!model_) return;
    const ChatStanding st = standing();
    model_->incomingRequest = st.incomingRequest();
    model_->requestLocked = st.requestLocked();
  }

  // The unread divider goes above the first incoming row after the last row seen, once.
  void placeDivider() {
    if (!model_ || model_->dividerPlaced) return;
    model_->dividerPlaced = true;
    const auto seen = model_->open().lastSeenRowid;
    if (!seen) return;
    for (const MsgPtr& r : model_->messages) {
      if (r->in() && r->rowid > *seen) {
        dividerKey_ = rowKey(*r);
        return;
      }
    }
  }

  void send() {
    if (!model_) return;
    std::string t = text_.text();
    if (t.find_first_not_of(" \t\r\n") == std::string::npos) return;
    text_.clear();
    rt::detach(model_->sendBody(std::move(t)), "chat: send");
  }

  // ---- drawing -------------------------------------------------------------------------------------------------

  El head(BuildContext&) {
    const std::string name = nickname_.empty() ? element().props.peerId : nickname_;
    std::vector<El> kids;
    // The back button (a blank in its place on the pane's first page of the wide layout).
    std::function<void()> onBack = element().props.onBack;
    if (!onBack) onBack = [this] {
        if (mounted()) Navigator::maybePop(context());
      };
    kids.push_back(make<wide::PaneBack>(
        {.child = make<controls::PressScale>(
             {.child = sizedBox(CM::backSize, CM::backSize,
                                center(make<controls::StrokeIcon>({.paths = chatBackPaths(),
                                                                   .size = CM::backIcon,
                                                                   .colour = WremColors::text(),
                                                                   .stroke = CM::backStroke}))),
              .onTap = onBack,
              .label = loc::l10n().commonBack()})}));
    kids.push_back(Expanded(make<Semantics>(
        {.label = name,
         .header = true,
         .excludeSemantics = true,
         .child = make<Text>(Text::Props{.text = name,
                                         .style = WremType::sans({.size = CM::headName,
                                                                  .weight = FontWeight::semiBold}),
                                         .overflow = TextOverflow::ellipsis,
                                         .maxLines = 1})})));
    BoxDecoration d;
    d.border = Border{.bottom = BorderSide{WremColors::line(), CM::hairline}};
    return make<Container>({.padding = EdgeInsets::symmetric(CM::headSide, 0),
                            .decoration = d,
                            .height = CM::headHeight,
                            .child = Row({.crossAxisAlignment = CrossAxisAlignment::center, .children = kids})});
  }

  El list(BuildContext&) {
    if (!model_) return shrink();
    items_ = chatItemsOf(model_->messages, dividerKey_, rt::appClock().nowMs());
    indexOfKey_.clear();
    for (std::size_t i = 0; i < items_.size(); ++i) indexOfKey_[Key(items_[i].key)] = static_cast<int>(i);
    return make<ListView>({.itemCount = static_cast<int>(items_.size()),
                           .itemBuilder = [this](BuildContext&, int i) { return item(items_.at(i)); },
                           .findChildIndex = [this](const Key& k) -> std::optional<int> {
                             auto it = indexOfKey_.find(k);
                             if (it == indexOfKey_.end()) return std::nullopt;
                             return it->second;
                           },
                           .reverse = true,
                           .controller = &scroll_,
                           .padding = EdgeInsets::symmetric(CM::listSide, CM::listEnd),
                           .estimatedItemExtent = CM::rowEstimate});
  }

  El item(const ChatItem& it) {
    switch (it.kind) {
      case ChatItem::Kind::day:
        return keyed(it.key, make<controls::DayChip>({.label = it.label}));
      case ChatItem::Kind::divider:
        return keyed(it.key, make<controls::UnreadDivider>({.label = it.label}));
      case ChatItem::Kind::event:
        return keyed(it.key,
                     padding(EdgeInsets::symmetric(0, CM::eventPad),
                             center(text(it.label, WremType::sans({.color = WremColors::text3(),
                                                                   .size = CM::eventSize})))));
      case ChatItem::Kind::bubble:
        break;
    }
    return keyed(it.key, bubble(it));
  }

  El bubble(const ChatItem& it) {
    const Msg& r = *it.row;
    const bool mine = r.out();
    const bool failed = model_->sendLooksFailed(r);
    const Color fill = mine ? WremColors::amber() : WremColors::bubbleIn();
    const Color words = mine ? WremColors::onAmber() : WremColors::text();
    const std::string meta = metaWordsOf(r, failed);
    El body = make<controls::VelmoLinkText>({.text = r.text,
                                             .style = WremType::message(mine),
                                             .linkColour = mine ? WremColors::onAmber() : WremColors::amberText(),
                                             .onAccent = mine});
    El metaLine = text(meta, WremType::mono(CM::metaSize, {.color = failed && !mine ? WremColors::rose()
                                                                                    : words.withOpacity(CM::metaAlpha)}));
    BoxDecoration d;
    d.color = fill;
    d.borderRadius = BorderRadius::circular(CM::bubbleRadius);
    El box = make<Container>(
        {.padding = EdgeInsets::symmetric(CM::bubblePadX, CM::bubblePadY),
         .decoration = d,
         .child = Column({.mainAxisSize = MainAxisSize::min,
                          .crossAxisAlignment = CrossAxisAlignment::end,
                          .spacing = CM::metaGap,
                          .children = {body, metaLine}})});
    std::function<void()> onTap;
    if (failed && mine) {
      std::weak_ptr<ChatModel> weak = model_;
      MsgPtr row = it.row;
      onTap = [weak, row] {
        if (auto m = weak.lock()) rt::detach(m->tapRetry(row), "chat: retry tap");
      };
    }
    El tappable = onTap ? make<controls::PressScale>({.child = box, .onTap = onTap}) : box;
    El bubble = make<Semantics>({.label = r.text + ", " + meta, .container = true, .child = tappable});
    return padding(EdgeInsets::fromLTRB(0, it.runStart ? CM::runGap : CM::rowGap, 0, 0),
                   make<LayoutBuilder>({.builder = [mine, bubble](BuildContext&, const BoxConstraints& c) {
                     return align(mine ? Alignment::centerRight : Alignment::centerLeft,
                                  make<ConstrainedBox>({.constraints = BoxConstraints(0, c.maxWidth * CM::bubbleMaxShare,
                                                                                      0, kInfinity),
                                                        .child = bubble}));
                   }}));
  }

  El bottom() {
    const ChatStanding st = standing();
    const std::string bar = st.settled ? bottomBarOf(st) : "bar_wait";
    if (bar == "bar_composer") return composer();
    if (bar == "bar_blocked") return plainBar(bar, loc::l10n().chatYouBlockedThisContact(), loc::l10n().commonUnblock());
    if (bar == "bar_request")
      return plainBar(bar, loc::l10n().chatAcceptToReplyThey(), loc::l10n().commonAccept());
    if (bar == "bar_locked") return plainBar(bar, loc::l10n().chatWaitingForThemTo(), {});
    if (bar == "bar_wait") return shrink();
    return plainBar(bar, loc::l10n().chatTheyNeedToAccept(), {});
  }

  // A bottom bar with its words (and the name of its action, drawn until the action lands).
  El plainBar(const std::string& id, const std::string& line, const std::string& action) {
    std::vector<El> kids{Expanded(text(line, WremType::sans({.color = WremColors::text2(), .size = CM::barText})))};
    if (!action.empty())
      kids.push_back(text(action, WremType::sans({.color = WremColors::amberText(),
                                                  .size = CM::barTitle,
                                                  .weight = FontWeight::medium})));
    BoxDecoration d;
    d.border = Border{.top = BorderSide{WremColors::line(), CM::hairline}};
    return make<Container>(id, {.padding = EdgeInsets::all(CM::barPad),
                                .decoration = d,
                                .child = Row({.crossAxisAlignment = CrossAxisAlignment::center,
                                              .spacing = CM::barGap,
                                              .children = kids})});
  }

  El composer() {
    EditableText::Props e;
    e.controller = &text_;
    e.focusNode = &focus_;
    e.style = WremType::sans({.color = WremColors::text(), .size = CM::fieldText});
    e.hint = loc::l10n().chatMessage();
    e.hintStyle = WremType::sans({.color = WremColors::text3(), .size = CM::fieldText});
    e.cursorColor = WremColors::amber();
    e.minLines = 1;
    e.maxLines = 0;
    e.semanticsLabel = loc::l10n().chatMessage();
    El field = make<controls::EnterSends>(
        {.text = &text_,
         .onSend = [this] { send(); },
         .child = make<controls::ShiftTapGuard>({.controller = &text_, .child = make<EditableText>(std::move(e))})});
    BoxDecoration fd;
    fd.color = WremColors::surface2();
    fd.borderRadius = BorderRadius::circular(CM::fieldRadius);
    fd.border = Border::all(WremColors::line(), CM::fieldBorder);
    El box = make<Container>({.padding = EdgeInsets::symmetric(CM::fieldPadX, CM::fieldPadY),
                              .decoration = fd,
                              .child = field});
    BoxDecoration sd;
    sd.color = WremColors::amber();
    sd.borderRadius = BorderRadius::circular(CM::sendRadius);
    El sendButton = make<controls::PressScale>(
        {.child = make<Container>(
             {.padding = EdgeInsets::symmetric(CM::sendPadX, 0),
              .decoration = sd,
              .height = CM::sendHeight,
              .child = center(excludeSemantics(text(loc::l10n().commonSend(),
                                                    WremType::sans({.color = WremColors::onAmber(),
                                                                    .size = CM::sendText,
                                                                    .weight = FontWeight::semiBold}))))}),
         .onTap = [this] { send(); },
         .label = loc::l10n().commonSend()});
    BoxDecoration d;
    d.border = Border{.top = BorderSide{WremColors::line(), CM::hairline}};
    return make<Container>("bar_composer",
                           {.padding = EdgeInsets::symmetric(CM::composerSide, CM::composerPadY),
                            .decoration = d,
                            .child = Row({.crossAxisAlignment = CrossAxisAlignment::end,
                                          .spacing = CM::composerGap,
                                          .children = {Expanded(box), sendButton}})});
  }

  std::shared_ptr<ChatNeighbours> n_;
  std::shared_ptr<ChatModel> model_;
  rt::ListenerId listen_{};
  std::vector<rt::Timer> timers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  TextEditingController text_;
  FocusNode focus_{"composer"};
  ScrollController scroll_;
  std::string nickname_;
  bool accepted_ = true;
  bool settled_ = false;
  std::optional<std::string> dividerKey_;
  std::vector<ChatItem> items_;
  std::unordered_map<Key, int, KeyHash> indexOfKey_;
};

}  // namespace

std::unique_ptr<StateBase> ChatScreen::createState() const { return std::make_unique<ChatScreenState>(); }

El chatScreenOf(const std::string& peerId, std::shared_ptr<ChatNeighbours> n) {
  return make<ChatScreen>({.peerId = peerId, .n = std::move(n)});
}

}  // namespace velmo::screens::chat
