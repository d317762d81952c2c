// The one-to-one chat page: its state over the model (the standing reads,
// the clock's jobs, the composer), the list entries and the drawing of the
// head, the bubbles, the markers and the bottom of the page.
#include "screens/chat_screen.h"
#include "screens/chat_screen_media.h"

#include <unordered_map>
#include <utility>

#include "controls/chat_parts.h"
#include "controls/desk_menu.h"
#include "controls/enter_sends.h"
#include "controls/held_menu.h"
#include "controls/link_text.h"
#include "controls/press_scale.h"
#include "controls/reactions.h"
#include "controls/row_anchor.h"
#include "controls/sheet.h"
#include "controls/shift_tap_guard.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "controls/toast.h"
#include "controls/type.h"
#include "l10n/dates.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "messaging/chat/burns.h"
#include "messaging/chat/clocks.h"
#include "runtime/clock.h"
#include "runtime/error_type.h"
#include "ui/basic.h"
#include "ui/clipboard.h"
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

const controls::StrokePaths& quoteClosePaths() {
  static const controls::StrokePaths p = controls::strokePaths({"M6 6l12 12", "M18 6l-12 12"});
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
    peer_ = element().props.peerId;
    seen_ = std::make_unique<messaging::chat::SeenTimers>(n_->life());
    lifeSub_ = n_->life().listen([this](bool) { followFront(); });
    stateSub_ = n_->listenState([this] { appStateMoved(); });
    scrollListen_ = rt::listen(scroll_.changes(), [this] { scrolled(); });
    rt::detach(start(), "chat: open");
  }

  void didChangeDependencies() override {
    seen_->watch(context());
    // Escape (a pop of the page) first undoes what the composer holds.
    Route* route = routeOf(context());
    if (route != guarded_) {
      if (guarded_ && guardId_) guarded_->removePopGuard(guardId_);
      guarded_ = route;
      guardId_ = route ? route->addPopGuard([this] { return escLets(); }) : 0;
    }
    // A page laid over this one turns its tickers off: the chat is no longer in front.
    auto mode = tickerModeOf(context());
    if (mode != ticker_) {
      tickerListen_.reset();
      ticker_ = std::move(mode);
      if (ticker_) tickerListen_ = rt::listen(*ticker_, [this] { followFront(); });
    }
    followFront();
  }

  void dispose() override {
    *alive_ = false;
    if (guarded_ && guardId_) guarded_->removePopGuard(guardId_);
    guarded_ = nullptr;
    timers_.clear();
    lifeSub_.cancel();
    stateSub_.cancel();
    tickerListen_.reset();
    scrollListen_.reset();
    if (reads_) reads_->dispose();
    burn_.reset();
    seen_->dispose();
    if (claimed_) {
      claimed_ = false;
      n_->releaseChat(peer_);
    }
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
  // The chat is in front: the page is not covered by another page and the
  // window is active. While it is, the chat holds its claim (no notification
  // is raised for it) and what arrives is marked read.
  bool inFront() {
    if (!mounted() || !*alive_) return false;
    if (ticker_ && !ticker_->value()) return false;
    return n_->life().inFront().value_or(true);
  }

  void followFront() {
    const bool front = inFront();
    if (front == claimed_) return;
    claimed_ = front;
    if (front) {
      n_->claimChat(peer_);
      markReadNow();
    } else {
      n_->releaseChat(peer_);
    }
  }

  // The newest incoming row held (0 without one).
  std::int64_t newestIncoming() const {
    std::int64_t top = 0;
    if (model_)
      for (const MsgPtr& r : model_->messages)
        if (r->in()) top = std::max(top, r->rowid);
    return top;
  }

  // Marks the chat read when it is in front, loaded and the lock is not shut.
  void markReadNow() {
    if (!claimed_ || !model_ || !model_->loaded) return;
    if (n_->lockShut()) {
      readWhenUnlocked_ = true;
      return;
    }
    readWhenUnlocked_ = false;
    readUpTo_ = newestIncoming();
    model_->markRead();
  }

  // The model changed: new incoming rows seen in front are read; the burn
  // beat and the read clocks look again.
  void modelMoved() {
    if (claimed_ && model_ && model_->loaded && newestIncoming() > readUpTo_) markReadNow();
    if (burn_) burn_->poke();
    if (reads_) reads_->look();
    pageLater();
  }

  // The application's state moved: the link may have come up, the lock lifted.
  void appStateMoved() {
    if (!model_ || !mounted()) return;
    rt::detach(model_->retryFailedOnReconnect(), "chat: reconnect retry");
    if (readWhenUnlocked_ && !n_->lockShut()) markReadNow();
  }

  void scrolled() {
    if (reads_) reads_->look();
    pageOlder();
  }

  // An older page is read when the list comes near its oldest row.
  void pageOlder() {
    if (!model_ || !model_->loaded || scroll_.positionCount() != 1) return;
    const ScrollPosition& p = scroll_.position();
    if (!p.haveDimensions()) return;
    model_->onScrollPage(p.pixels(), p.maxScrollExtent());
  }

  // After the frame that lays out new rows: a list still short of its oldest
  // rows reads another page without waiting for a scroll.
  void pageLater() {
    if (pageQueued_ || !model_ || !model_->hasOlder || !mounted()) return;
    pageQueued_ = true;
    std::function<bool()> alive = still();
    context().view()->addPostFrameCallback([this, alive] {
      if (!alive()) return;
      pageQueued_ = false;
      pageOlder();
    });
  }

  // The jump to a row: the list lands on it over the next frames.
  void landOn(const std::string& uid) {
    if (!mounted()) return;
    std::function<bool()> alive = still();
    std::weak_ptr<ChatModel> weak = model_;
    if (model_) model_->landing = true;
    controls::landOnRow({.alive = alive,
                         .anchors = anchors_,
                         .controller = &scroll_,
                         .done = [weak](bool) {
                           if (auto m = weak.lock()) m->landing = false;
                         },
                         .id = uid,
                         // The landing counts rows oldest first; the reversed list counts from the newest.
                         .indexOf = [this, alive](const std::string& id) -> std::optional<int> {
                           if (!alive()) return std::nullopt;
                           auto it = indexOfKey_.find(Key(id));
                           if (it == indexOfKey_.end()) return std::nullopt;
                           return static_cast<int>(items_.size()) - 1 - it->second;
                         },
                         .estimate = [this, alive, uid] {
                           if (!alive()) return 0.0;
                           auto it = indexOfKey_.find(Key(uid));
                           const int i = it == indexOfKey_.end() ? 0 : it->second;
                           return i * CM::rowEstimate;
                         }});
  }

  // The 1 s burn beat on the chat's clock, and the read clocks of timed rows in view.
  void startBurns() {
    std::weak_ptr<ChatModel> weak = model_;
    burn_ = seen_->until(
        [weak]() -> messaging::chat::SeenWait {
          auto m = weak.lock();
          if (!m || !m->mounted()) return std::nullopt;
          return m->burnWait();
        },
        [weak](bool back) {
          if (auto m = weak.lock()) m->burnTick(back);
        });
    std::function<bool()> alive = still();
    auto n = n_;
    reads_ = std::make_unique<messaging::chat::ReadBurns>(messaging::chat::ReadBurnsCalls{
        .mayLight = [n] { return !n->lockShut() && !n->quietContainer(); },
        .anchors = [this, alive](const std::string& id) -> BuildContext* {
          return alive() ? anchors_->nodeOf(id) : nullptr;
        },
        .light = [weak](std::vector<std::string> ids) -> Task<std::map<std::string, std::int64_t>> {
          auto m = weak.lock();
          if (!m || !m->mounted()) return rt::ready(std::map<std::string, std::int64_t>{});
          return m->lightRead(std::move(ids));
        },
        .seen = [this, alive, n] {
          return alive() && seen_->running() && claimed_ && !n->lockShut() && !n->quietContainer();
        },
        .waiting = [weak] {
          std::vector<std::string> ids;
          if (auto m = weak.lock())
            for (const MsgPtr& r : m->messages)
              if (r->msgUid && r->burnWaits() && !r->burnt && !r->leaving) ids.push_back(*r->msgUid);
          return ids;
        },
        .afterFrame = [this, alive](std::function<void()> fn) {
          if (!alive() || !mounted()) return;
          View* v = context().view();
          v->addPostFrameCallback(std::move(fn));
          v->requestFrame();
        }});
    reads_->keepTime(*seen_);
  }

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
      n->trace("chat: contact read failed (" + rt::errorTypeName(e) + ")");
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
    // The landing starts once the frame that builds the new rows is laid out.
    model_->list.jumpTo = [this, alive](const std::string& uid) {
      if (!alive() || !mounted()) return;
      View* v = context().view();
      v->addPostFrameCallback([this, alive, uid] {
        if (alive()) landOn(uid);
      });
      v->requestFrame();
    };
    listen_ = model_->changed.addListener([this] {
      if (!mounted()) return;
      setState();
      modelMoved();
    });
    startBurns();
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
      n->trace("chat: load failed (" + rt::errorTypeName(e) + ")");
    }
    if (!alive()) co_return;
    placeDivider();
    setState();
    markReadNow();
    modelMoved();
    appStateMoved();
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
      n->trace("chat: bar read (" + rt::errorTypeName(e) + ")");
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
        return keyed(it.key, anchored(it.key, padding(EdgeInsets::symmetric(0, CM::eventPad),
                                                      center(text(it.label, WremType::sans({.color = WremColors::text3(),
                                                                                            .size = CM::eventSize}))))));
      case ChatItem::Kind::bubble:
        break;
    }
    return keyed(it.key, anchored(it.key, bubble(it)));
  }

  // A row registered under its key while it is built (landing and the read clocks find it).
  El anchored(const std::string& id, El child) {
    return make<controls::RowAnchor>({.anchors = anchors_, .id = id, .child = std::move(child)});
  }

  El bubble(const ChatItem& it) {
    const Msg& r = *it.row;
    const bool mine = r.out();
    if (auto media = chatMediaFace(it.row, model_->messages, ChatMediaMetrics::width)) {
      return padding(EdgeInsets::fromLTRB(0, it.runStart ? CM::runGap : CM::rowGap, 0, 0),
                     align(mine ? Alignment::centerRight : Alignment::centerLeft, std::move(*media)));
    }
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
    // The desktop message menu: a secondary click, the Menu key or Shift+F10.
    std::function<void()> onMenu;
    if (!r.welcome && !r.leaving) {
      std::weak_ptr<bool> a = alive_;
      MsgPtr row = it.row;
      onMenu = [this, a, row] {
        if (auto p = a.lock(); p && *p) openMenu(row);
      };
      tappable = make<GestureDetector>({.onSecondaryTap = onMenu, .child = tappable});
      tappable = make<controls::DeskMenuFocus>({.onMenu = onMenu, .child = tappable});
      tappable = make<controls::DeskMenuKeys>({.onMenu = onMenu, .child = tappable});
    }
    El bubble = make<Semantics>({.label = r.text + ", " + meta, .container = true, .child = tappable});
    if (!r.reactions.empty()) bubble = withReactions(it.row, std::move(bubble));
    return padding(EdgeInsets::fromLTRB(0, it.runStart ? CM::runGap : CM::rowGap, 0, 0),
                   make<LayoutBuilder>({.builder = [mine, bubble](BuildContext&, const BoxConstraints& c) {
                     return align(mine ? Alignment::centerRight : Alignment::centerLeft,
                                  make<ConstrainedBox>({.constraints = BoxConstraints(0, c.maxWidth * CM::bubbleMaxShare,
                                                                                      0, kInfinity),
                                                        .child = bubble}));
                   }}));
  }

  // The row's reaction chips hang over the bubble's lower edge, in from the
  // sender's side, in the room kept under it. A tap on a chip toggles the
  // user's own reaction with that emoji where reacting is allowed.
  El withReactions(const MsgPtr& row, El bubble) {
    const bool mine = row->out();
    const bool reacts = model_->canReact() && !row->welcome && row->msgUid;
    std::vector<El> chips;
    for (const ReactionFace& f : reactionFacesOf(row->reactions)) {
      std::function<void()> onTap;
      if (reacts) {
        std::weak_ptr<ChatModel> weak = model_;
        onTap = [weak, row, emoji = f.emoji] {
          if (auto m = weak.lock()) rt::detach(m->toggleReaction(row, emoji), "chat: reaction chip");
        };
      }
      chips.push_back(keyed(f.emoji, make<controls::ReactionChip>({.emoji = f.emoji,
                                                                    .count = f.count,
                                                                    .mine = f.mine,
                                                                    .popKey = row->msgUid.value_or("") + ":" + f.emoji,
                                                                    .onTap = std::move(onTap)})));
    }
    El strip = make<Wrap>({.spacing = CM::reactionGap, .children = std::move(chips)});
    Positioned::Props at{.bottom = 0.0, .child = std::move(strip)};
    if (mine) at.end = CM::reactionIn;
    else at.start = CM::reactionIn;
    return make<Stack>({.clip = false,
                        .children = {padding(EdgeInsets::fromLTRB(0, 0, 0, CM::reactionRoom), std::move(bubble)),
                                     make<Positioned>(std::move(at))}});
  }

  El bottom() {
    const ChatStanding st = standing();
    const std::string bar = st.settled ? bottomBarOf(st) : "bar_wait";
    if (bar == "bar_composer") {
      if (!model_ || !model_->quote) return composer();
      return Column({.mainAxisSize = MainAxisSize::min,
                     .crossAxisAlignment = CrossAxisAlignment::stretch,
                     .children = {quoteBar(model_->quote), composer()}});
    }
    if (bar == "bar_blocked") return plainBar(bar, loc::l10n().chatYouBlockedThisContact(), loc::l10n().commonUnblock());
    if (bar == "bar_request")
      return plainBar(bar, loc::l10n().chatAcceptToReplyThey(), loc::l10n().commonAccept());
    if (bar == "bar_locked") return plainBar(bar, loc::l10n().chatWaitingForThemTo(), {});
    if (bar == "bar_wait") return shrink();
    return plainBar(bar, loc::l10n().chatTheyNeedToAccept(), {});
  }

  // The message the next one replies to, with the cross that drops it.
  El quoteBar(const MsgPtr& q) {
    const std::string who = q->out() ? loc::l10n().chatReplyingToYourself() : loc::l10n().chatReplyingTo();
    El words = Column({.mainAxisSize = MainAxisSize::min,
                       .crossAxisAlignment = CrossAxisAlignment::start,
                       .spacing = CM::quoteGap,
                       .children = {text(who, WremType::sans({.color = WremColors::amberText(),
                                                              .size = CM::barText,
                                                              .weight = FontWeight::medium})),
                                    make<Text>(Text::Props{.text = q->text,
                                                           .style = WremType::sans({.color = WremColors::text2(),
                                                                                    .size = CM::barText}),
                                                           .overflow = TextOverflow::ellipsis,
                                                           .maxLines = 1})}});
    El cross = make<controls::PressScale>(
        {.child = sizedBox(CM::backSize, CM::backSize,
                           center(make<controls::StrokeIcon>({.paths = quoteClosePaths(),
                                                              .size = CM::quoteClose,
                                                              .colour = WremColors::text2(),
                                                              .stroke = CM::backStroke}))),
         .onTap = [this] { dropQuote(); },
         .label = loc::l10n().commonCancel()});
    BoxDecoration d;
    d.border = Border{.top = BorderSide{WremColors::line(), CM::hairline},
                      .left = BorderSide{WremColors::amber(), CM::quoteEdge}};
    return make<Container>("quote_bar", {.padding = EdgeInsets::fromLTRB(CM::composerSide, CM::quotePadY, CM::headSide,
                                                                         CM::quotePadY),
                                         .decoration = d,
                                         .child = Row({.crossAxisAlignment = CrossAxisAlignment::center,
                                                       .spacing = CM::barGap,
                                                       .children = {Expanded(words), cross}})});
  }

  // The composer takes the keyboard focus once the menu that asked has closed.
  void focusComposerSoon() {
    std::function<bool()> alive = still();
    View* v = context().view();
    v->addPostFrameCallback([this, alive] {
      if (alive() && mounted()) focus_.requestFocus();
    });
    v->requestFrame();
  }

  // Whether a pop may close the page. It may not while a quote is set for a
  // peer who is not blocked: that pop clears the quote, keeps the draft and
  // gives the composer the focus again.
  bool escLets() {
    if (!mounted() || !model_ || !model_->quote || model_->blocked) return true;
    dropQuote();
    focusComposerSoon();
    return false;
  }

  void dropQuote() {
    if (!model_ || !model_->quote) return;
    model_->quote.reset();
    model_->draftReplyTo.reset();
    setState();
  }

  // ---- the message menu ------------------------------------------------------------------------------------------

  void openMenu(const MsgPtr& row) {
    if (!model_ || !mounted() || row->leaving) return;
    const Msg& r = *row;
    controls::HeldMessage held;
    held.mine = r.out();
    held.hasText = !r.text.empty();
    held.sticker = r.sticker.has_value();
    held.picture = r.mediaPath.has_value();
    held.file = r.filePath.has_value();
    held.fileNamed = r.fileName.has_value();
    held.secure = r.secure;
    held.pinned = r.pinned;
    held.saved = r.saved;
    held.sendingMedia = r.out() && r.sending && (r.mediaPath || r.filePath);
    std::weak_ptr<ChatModel> weak = model_;
    std::weak_ptr<bool> a = alive_;
    controls::HeldDeeds deeds;
    if (held.hasText && !held.sticker) deeds.copy = [text = r.text] { ui::clipboard::setText(text); };
    if (held.mine && !held.picture && !held.file && !held.sticker && r.msgUid)
      deeds.edit = [this, a, row] {
        if (auto p = a.lock(); p && *p) rt::detach(editRow(row), "chat: edit");
      };
    if (held.mine && r.msgUid)
      deeds.unsend = [this, a, row, sendingMedia = held.sendingMedia] {
        if (auto p = a.lock(); !p || !*p) return;
        if (sendingMedia) {
          if (model_) rt::detach(model_->stopSending(row), "chat: stop sending");
          return;
        }
        rt::detach(unsendRow(row), "chat: unsend");
      };
    controls::HeldDeskMenu menu{.actions = controls::chatHeldActions(held, deeds)};
    if (!model_->blocked && !model_->incomingRequest)
      menu.onReply = [this, a, row] {
        if (auto p = a.lock(); !p || !*p || !model_) return;
        model_->replyWith(row);
        setState();
        focusComposerSoon();
      };
    if (model_->canReact() && r.msgUid) {
      std::optional<std::string> mine;
      if (auto it = r.reactions.find(""); it != r.reactions.end() && !it->second.empty()) mine = it->second;
      menu.reactions = controls::DeskReactions{.current = mine, .onPick = [weak, row](const std::string& emoji) {
                                                 if (auto m = weak.lock(); m && m->mounted())
                                                   rt::detach(m->toggleReaction(row, emoji), "chat: reaction");
                                               }};
    }
    rt::detach(controls::showHeldDeskMenu(context(), std::move(menu)), "chat: message menu");
  }

  Task<void> editRow(MsgPtr row) {
    auto alive = still();
    auto model = model_;
    auto shown = controls::showInputSheet(context(), {.title = loc::l10n().chatEditMessage(),
                                                      .initial = row->text,
                                                      .multiline = true});
    const std::optional<std::string> typed = co_await shown;
    if (!typed || !alive() || !model) co_return;
    const std::size_t b = typed->find_first_not_of(" \t\r\n");
    if (b == std::string::npos) co_return;
    const std::string trimmed = typed->substr(b, typed->find_last_not_of(" \t\r\n") - b + 1);
    if (trimmed == row->text) co_return;
    co_await model->editMessage(row, trimmed);
  }

  Task<void> unsendRow(MsgPtr row) {
    auto alive = still();
    auto model = model_;
    focus_.unfocus();
    auto asked = controls::showConfirmSheet(context(), {.line = loc::desktopFlag()
                                                                    ? loc::l10n().chatItDisappearsWithNoDesk()
                                                                    : loc::l10n().chatItDisappearsWithNo(),
                                                        .title = loc::l10n().chatUnsendMessage(),
                                                        .confirm = loc::l10n().chatUnsend()});
    const bool yes = co_await asked;
    if (!yes || !alive() || !model) co_return;
    co_await model->unsendMessage(row);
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
  std::string peer_;
  std::shared_ptr<ChatModel> model_;
  rt::ListenerId listen_{};
  std::vector<rt::Timer> timers_;
  std::unique_ptr<messaging::chat::SeenTimers> seen_;
  std::shared_ptr<messaging::chat::SeenJob> burn_;
  std::unique_ptr<messaging::chat::ReadBurns> reads_;
  std::shared_ptr<controls::RowAnchors> anchors_ = std::make_shared<controls::RowAnchors>();
  rt::Subscription lifeSub_, stateSub_;
  std::shared_ptr<rt::ValueNotifier<bool>> ticker_;
  rt::ListenerHandle tickerListen_, scrollListen_;
  bool claimed_ = false;
  Route* guarded_ = nullptr;
  std::uint64_t guardId_ = 0;
  bool readWhenUnlocked_ = false;
  bool pageQueued_ = false;
  std::int64_t readUpTo_ = 0;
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
