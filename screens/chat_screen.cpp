// The one-to-one chat page: its state over the model (the standing reads,
// the clock's jobs, the composer), the list entries and the drawing of the
// head, the bubbles, the markers and the bottom of the page.
#include "screens/chat_screen.h"
#include "screens/chat_screen_media.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "controls/chat_backdrop.h"
#include "controls/chat_parts.h"
#include "controls/desk_menu.h"
#include "controls/enter_sends.h"
#include "controls/held_menu.h"
#include "controls/link_text.h"
#include "controls/media_bubbles.h"
#include "controls/press_scale.h"
#include "controls/key_held.h"
#include "controls/reactions.h"
#include "controls/row_anchor.h"
#include "controls/say_hi_card.h"
#include "controls/search_lit.h"
#include "controls/sheet.h"
#include "controls/shift_tap_guard.h"
#include "controls/stroke_icon.h"
#include "controls/swaps.h"
#include "controls/theme_colors.h"
#include "controls/toast.h"
#include "controls/type.h"
#include "l10n/dates.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "messaging/chat/burns.h"
#include "messaging/chat/clocks.h"
#include "messaging/chat/forwarding.h"
#include "runtime/clock.h"
#include "runtime/error_type.h"
#include "screens/chat_screen_bars.h"
#include "screens/chat_screen_media.h"
#include "screens/chat_screen_registry.h"
#include "screens/chat_screen_tools.h"
#include "screens/key_verification_screen.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/clipboard.h"
#include "ui/focus.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/screen.h"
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
constexpr const char* kWaveText = "\xF0\x9F\x91\x8B";  // 👋
constexpr std::int64_t kInboxEveryMs = 1000;
constexpr std::int64_t kRetryEveryMs = 30'000;

bool sameLocalDay(const loc::LocalTime& a, const loc::LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

const controls::StrokePaths& chatBackPaths() {
  static const controls::StrokePaths p = controls::strokePaths({"M15 5l-7 7 7 7"});
  return p;
}

const controls::StrokePaths& chatLockPaths() {
  static const controls::StrokePaths p =
      controls::strokePaths({controls::svgRect(5, 11, 14, 10, 2.5), "M8 11V8a4 4 0 0 1 8 0v3"});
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
  std::reverse(out.begin(), out.end());
  return out;
}

std::optional<std::size_t> prependChatItems(std::vector<ChatItem>& items, const MsgList& rows, std::size_t added,
                                            const std::optional<std::string>& dividerKey, std::int64_t nowMs,
                                            std::vector<std::string>& removed) {
  if (added == 0 || added >= rows.size()) return std::nullopt;
  // The entry of the oldest row held sits near the end: only its day chip
  // and the divider above it can follow it.
  const std::string key = rowKey(*rows[added]);
  std::optional<std::size_t> cut;
  for (std::size_t i = items.size(); i-- > 0;) {
    if (items[i].row == rows[added] && items[i].key == key) {
      cut = i;
      break;
    }
    if (items[i].kind == ChatItem::Kind::bubble || items[i].kind == ChatItem::Kind::event) break;
  }
  if (!cut) return std::nullopt;
  std::vector<ChatItem> tail =
      chatItemsOf(MsgList(rows.begin(), rows.begin() + std::ptrdiff_t(added + 1)), dividerKey, nowMs);
  for (std::size_t i = *cut; i < items.size(); ++i) removed.push_back(items[i].key);
  items.erase(items.begin() + std::ptrdiff_t(*cut), items.end());
  items.reserve(items.size() + tail.size());
  std::move(tail.begin(), tail.end(), std::back_inserter(items));
  return cut;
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

class ChatScreenState final : public State<ChatScreen>, public OpenChatScreen {
 public:
  void initState() override {
    n_ = element().props.n;
    peer_ = element().props.peerId;
    if (auto s = n_->session()) chatKey_ = s->chatKey(peer_);
    openChats().add(peer_, this);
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
    // Ctrl+F in the wide pane opens the in-chat search (once: an open one stays as it is).
    std::weak_ptr<bool> findAlive = alive_;
    paneFind_.attach(context(), [this, findAlive] {
      if (auto a = findAlive.lock(); a && *a && mounted()) tools_.find();
    });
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
    openChats().remove(peer_, this);
    *alive_ = false;
    paneFind_.detach();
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
    media_.dispose();
    tools_.dispose();
    if (model_) {
      // The model may outlive the page (a started send finishes): it no longer reaches it.
      model_->changed.removeListener(listen_);
      model_->list = ChatListView{};
      model_->dispose();
    }
  }

  El build(BuildContext& ctx) override {
    El page = make<Container>(
        {.color = WremColors::surface(),
         .child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                          .children = {head(ctx), topPanel(ctx), Expanded(conversation(ctx)), bottom()}})});
    // Files dropped on the chat wait in its tray while the composer shows.
    return media_.dropAround(std::move(page), model_ && standing().composerShown());
  }

  // For tests and the window: the model in force (none before the contact is read).
  ChatModel* model() const { return model_.get(); }

  // ---- the open-chats list ---------------------------------------------------------------------------------------

  bool screenMounted() override { return mounted() && *alive_; }
  bool pageInFront() override { return screenMounted() && n_->pageInFront(context()); }
  bool pageOnTop() override {
    if (!screenMounted()) return false;
    const Route* route = routeOf(context());
    return route && route->navigator() && route->isCurrent();
  }
  std::string chatKey() override { return chatKey_; }
  void emptyComposer(bool withReply) override {
    if (withReply && model_) {
      model_->draftReplyTo.reset();
      if (model_->quote) {
        model_->quote.reset();
        setState();
      }
    }
    text_.clear();
  }
  void takeWords(const std::string& words) override {
    const std::string now = text_.text();
    const std::string next = messaging::composerWith(now, words);
    if (next != now) text_.setText(next);
    if (mounted()) focusComposerSoon();
  }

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

  // The application's state moved: the link may have come up, the lock
  // lifted, the chat changed behind the page's back, the peer answered.
  void appStateMoved() {
    if (!model_ || !mounted()) return;
    rt::detach(refreshRequestState(), "chat: request state");
    rt::detach(readKeyState(), "chat: key state");
    rt::detach(readAckLost(), "chat: acknowledgement");
    rt::detach(model_->retryFailedOnReconnect(), "chat: reconnect retry");
    if (model_->loaded) rt::detach(model_->catchUpWithRev(), "chat: catch up");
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
        // Only the rows built can be in view: those are looked up, not the whole history.
        .waiting = [this, alive, weak] {
          std::vector<std::string> ids;
          auto m = weak.lock();
          if (!m || !alive()) return ids;
          for (const std::string& id : anchors_->built()) {
            const auto it = m->byUid.find(id);
            if (it == m->byUid.end()) continue;
            const Msg& r = *it->second;
            if (r.burnWaits() && !r.burnt && !r.leaving) ids.push_back(id);
          }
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
    // The screen may go while the row is read: nothing of it is touched
    // until it is known to be still there.
    std::optional<db::Row> contact;
    try {
      auto reading = s->getContact(peer);
      contact = co_await reading;
    } catch (const std::exception& e) {
      if (alive()) n->trace("chat: contact read failed (" + rt::errorTypeName(e) + ")");
    }
    if (!alive()) co_return;
    if (contact) {
      const db::Row& row = *contact;
      if (row["onion"].isText()) open.onion = row["onion"].text();
      if (row["xpub"].isText()) open.xpub = row["xpub"].text();
      if (row["nickname"].isText()) nickname_ = row["nickname"].text();
      xpub_ = open.xpub;
    }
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
    // Rows arriving while the reader is scrolled up keep the row in view in
    // its place (the list already keeps keyed rows in place; the hold then
    // finds no shift and leaves the offset alone).
    model_->list.holdRowsInView = [this, alive] {
      if (alive() && mounted()) controls::holdRowsInView(alive, anchors_, scroll_);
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
    media_.start(model_, {.context = [this, alive]() -> BuildContext* {
                            return alive() && mounted() ? &context() : nullptr;
                          },
                          .text = &text_,
                          .focus = &focus_,
                          .rebuild = [this, alive] {
                            if (alive() && mounted()) setState();
                          }});
    startTools(alive);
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
      if (alive()) n->trace("chat: load failed (" + rt::errorTypeName(e) + ")");
    }
    if (!alive()) co_return;
    placeDivider();
    setState();
    markReadNow();
    modelMoved();
    appStateMoved();
  }

  // The standing reads the bars wait for: blocked, accepted, engaged, what
  // came and what went, and the key state. The vouches and the lost
  // acknowledgement come on their own.
  Task<void> readStanding() {
    auto alive = still();
    auto n = n_;
    auto s = n->session();
    const std::string peer = element().props.peerId;
    rt::detach(readVouches(), "chat: vouches");
    rt::detach(readAckLost(), "chat: acknowledgement");
    try {
      const bool blocked = co_await s->isBlocked(peer);
      const bool accepted = co_await s->isAccepted(peer);
      const bool engaged = co_await readEngaged(s, peer);
      const std::int64_t got = co_await s->countMessagesFrom(peer);
      const std::int64_t sent = co_await s->countMessagesTo(peer);
      if (!alive()) co_return;
      model_->blocked = blocked;
      accepted_ = accepted;
      model_->engaged = engaged;
      model_->gotCount = got;
      model_->sentCount = static_cast<int>(sent);
    } catch (const std::exception& e) {
      // (A page already gone, its database closing under it, says nothing.)
      if (alive()) n->trace("chat: bar read (" + rt::errorTypeName(e) + ")");
    }
    if (!alive()) co_return;
    co_await readKeyState();
    if (!alive()) co_return;
    settled_ = true;
    applyStanding();
  }

  // The peer has written to us, or asked first (a failure of that second read counts as not).
  static Task<bool> readEngaged(db::SessionPtr s, std::string peer) {
    bool engaged = co_await s->isBackPaired(peer);
    if (!engaged) {
      try {
        engaged = co_await s->theyAsked(peer);
      } catch (...) {
        engaged = false;
      }
    }
    co_return engaged;
  }

  // Again after a change of the application's state, until the standing can
  // no longer change back (accepted, engaged and written to).
  Task<void> refreshRequestState() {
    if (!model_ || !settled_ || (accepted_ && model_->engaged && model_->gotCount >= 1)) co_return;
    auto alive = still();
    auto s = n_->session();
    const std::string peer = peer_;
    // A read begun before the user answered the request is not applied.
    const int round = standingRound_;
    try {
      const bool accepted = co_await s->isAccepted(peer);
      const bool engaged = co_await readEngaged(s, peer);
      const std::int64_t got = co_await s->countMessagesFrom(peer);
      if (!alive() || !model_ || round != standingRound_) co_return;
      if (accepted == accepted_ && engaged == model_->engaged && got == model_->gotCount) co_return;
      accepted_ = accepted;
      model_->engaged = engaged;
      model_->gotCount = got;
      applyStanding();
      setState();
    } catch (...) {
      // The standing stays as it was.
    }
  }

  // Who vouched for the peer (their nicknames, else their ids).
  Task<void> readVouches() {
    auto alive = still();
    const std::string peer = peer_;
    try {
      const db::Rows rows = co_await n_->session()->vouchesFor(peer);
      if (!alive()) co_return;
      std::vector<std::string> names;
      for (const db::Row& r : rows)
        names.push_back(r["nickname"].isText() && !r["nickname"].text().empty() ? r["nickname"].text()
                                                                               : r["voucher_id"].text());
      vouches_ = std::move(names);
      applyStanding();
      setState();
    } catch (...) {
      // Read silently: the banners stay as they were.
    }
  }

  // The key state, one read at a time: a request during a read makes one more.
  Task<void> readKeyState() {
    if (keyReading_) {
      keyReadAgain_ = true;
      co_return;
    }
    keyReading_ = true;
    auto alive = still();
    auto n = n_;
    const std::string peer = peer_;
    do {
      keyReadAgain_ = false;
      const int round = keyRound_;
      try {
        auto s = n->session();
        const bool marked = co_await s->keyChanged(peer);
        const bool verified = co_await s->isVerified(peer);
        const bool held = co_await s->keyHeld(peer);
        std::optional<std::int64_t> heal;
        if (held) {
          const std::shared_ptr<TrustNeighbours> trust = n->trust();
          auto reading = healHoldShown(*trust, peer);
          heal = co_await reading;
        }
        if (!alive()) co_return;
        // A read begun before the mark was cleared is read again.
        if (round != keyRound_) keyReadAgain_ = true;
        const bool changed = marked && !keyClearing_;
        if (round == keyRound_ &&
            (changed != keyChanged_ || verified != verified_ || held != keyHeld_ || heal != healHold_)) {
          keyChanged_ = changed;
          verified_ = verified;
          keyHeld_ = held;
          healHold_ = heal;
          applyStanding();
          setState();
        }
      } catch (...) {
        // A failed read leaves the fields as they were.
      }
      if (!alive()) co_return;
    } while (keyReadAgain_);
    keyReading_ = false;
  }

  // Whether the peer may not know the request was accepted (never in the
  // quiet container). A read that began before a retry, or runs during one,
  // is dropped: the line stays folded until the retry's own read.
  Task<void> readAckLost() {
    auto alive = still();
    auto n = n_;
    const std::string peer = peer_;
    const int round = ackRound_;
    try {
      // (No co_await inside a conditional expression: the compiler mishandles the frame.)
      bool lost = false;
      if (!n->quietContainer()) lost = co_await n->session()->ackLost(peer);
      if (!alive() || round != ackRound_ || ackRetrying_ || lost == ackLost_) co_return;
      ackLost_ = lost;
      setState();
    } catch (...) {
      // Read silently.
    }
  }

  // ---- the answers of the banners and bars -----------------------------------------------------------------------

  // Closes the chat page (after a request was declined or blocked).
  void leave() {
    if (!mounted()) return;
    if (element().props.onBack) {
      element().props.onBack();
      return;
    }
    Navigator::maybePop(context());
  }

  Task<void> acceptRequest() {
    controls::haptic(controls::Haptic::selectionClick);
    auto alive = still();
    auto n = n_;
    const std::string peer = peer_;
    ++standingRound_;
    try {
      co_await n->session()->acceptRequest(peer);
    } catch (const std::exception& e) {
      n->trace("chat: request not accepted (" + rt::errorTypeName(e) + ")");
      co_return;
    }
    try {
      co_await n->afterAccept(peer);
    } catch (const std::exception& e) {
      // The contact is stored accepted; the hello and the acknowledgement go with the next retry.
      n->trace("chat: accepted, not answered (" + rt::errorTypeName(e) + ")");
    }
    if (!alive() || !model_) co_return;
    ++standingRound_;
    accepted_ = true;
    model_->engaged = true;
    applyStanding();
    setState();
  }

  Task<void> declineRequest() {
    controls::haptic(controls::Haptic::selectionClick);
    auto alive = still();
    auto n = n_;
    const std::string peer = peer_;
    try {
      co_await n->session()->declineRequest(peer);
    } catch (const std::exception& e) {
      n->trace("chat: request not declined (" + rt::errorTypeName(e) + ")");
      co_return;
    }
    n->refreshContacts();
    if (alive()) leave();
  }

  Task<void> blockRequest() {
    controls::haptic(controls::Haptic::selectionClick);
    auto alive = still();
    auto n = n_;
    const std::string peer = peer_;
    try {
      co_await n->block(peer);
    } catch (const std::exception& e) {
      n->trace("chat: request not blocked (" + rt::errorTypeName(e) + ")");
      co_return;
    }
    try {
      co_await n->session()->clearUnread(peer);
    } catch (const std::exception& e) {
      n->trace("chat: unread not cleared (" + rt::errorTypeName(e) + ")");
    }
    n->refreshContacts();
    if (alive()) leave();
  }

  Task<void> unblockContact() {
    auto alive = still();
    auto n = n_;
    try {
      co_await n->unblock(peer_);
    } catch (const std::exception& e) {
      n->trace("chat: not unblocked (" + rt::errorTypeName(e) + ")");
      co_return;
    }
    if (!alive() || !model_) co_return;
    model_->blocked = false;
    applyStanding();
    setState();
  }

  Task<void> dismissKeyChanged() {
    auto alive = still();
    auto n = n_;
    const std::string peer = peer_;
    // The banner folds away at once; a key read that saw the old mark while
    // it is cleared does not bring it back.
    keyChanged_ = false;
    keyClearing_ = true;
    ++keyRound_;
    setState();
    try {
      co_await n->session()->setKeyChanged(peer);
    } catch (const std::exception& e) {
      n->trace("chat: key mark not cleared (" + rt::errorTypeName(e) + ")");
    }
    if (!alive()) co_return;
    keyClearing_ = false;
    ++keyRound_;
    co_await readKeyState();
  }

  std::string peerName() const { return nickname_.empty() ? peer_ : nickname_; }

  // The safety-number page; afterwards a heal hold is let go and held messages leave.
  Task<void> openKeyVerification() {
    auto alive = still();
    auto n = n_;
    auto checking = checkTheNumber(context(), alive, n->trust(), peer_, peerName());
    co_await checking;
    if (alive()) co_await readKeyState();
  }

  Task<void> acceptNewKey() {
    auto alive = still();
    auto n = n_;
    auto asking = acceptNewKeyAsked(context(), n->trust(), peer_, peerName());
    bool accepted = false;
    try {
      accepted = co_await asking;
    } catch (const std::exception& e) {
      n->trace("chat: new key not accepted (" + rt::errorTypeName(e) + ")");
    }
    if (accepted && alive()) co_await readKeyState();
  }

  Task<void> keepChatting() {
    controls::haptic(controls::Haptic::mediumImpact);
    auto alive = still();
    auto n = n_;
    try {
      co_await n->trust()->releaseHealHold(peer_);
    } catch (const std::exception& e) {
      n->trace("chat: heal hold kept (" + rt::errorTypeName(e) + ")");
    }
    if (alive()) co_await readKeyState();
  }

  // The line folds away at once; it comes back when the acknowledgement is still lost.
  Task<void> retryAck() {
    controls::haptic(controls::Haptic::selectionClick);
    auto alive = still();
    ackLost_ = false;
    ++ackRound_;
    ackRetrying_ = true;
    setState();
    auto n = n_;
    try {
      co_await n->retryAck(peer_);
    } catch (const std::exception& e) {
      n->trace("chat: acknowledgement not sent again (" + rt::errorTypeName(e) + ")");
    }
    if (!alive()) co_return;
    ackRetrying_ = false;
    co_await readAckLost();
  }

  // The say-hi card's wave: the waving hand as the first message.
  void wave() {
    if (!model_ || !standing().sayHi()) return;
    rt::detach(model_->sendBody(kWaveText, {.fromComposer = false}), "chat: wave");
  }

  ChatStanding standing() const {
    ChatStanding st;
    st.settled = settled_;
    st.support = model_ && model_->open().support;
    st.accepted = accepted_;
    st.vouched = !vouches_.empty();
    st.keyHeld = keyHeld_;
    if (healHold_) st.healHoldShown = std::to_string(*healHold_);
    st.keyChanged = keyChanged_;
    st.ackLost = ackLost_;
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
    model_->mediaWaits = st.waitsAccept();
    model_->roomLeft = st.roomLeft();
    model_->composerShown = st.composerShown();
    model_->plainLinks = st.plainLinks();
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
    if (media_.trayHolds()) {
      media_.send([] {});
      return;
    }
    std::string t = text_.text();
    if (t.find_first_not_of(" \t\r\n") == std::string::npos) return;
    text_.clear();
    rt::detach(model_->sendBody(std::move(t)), "chat: send");
  }

  // The contact's page; on the way back the name is read again.
  Task<void> openContact() {
    auto alive = still();
    auto n = n_;
    const std::string peer = element().props.peerId;
    auto shown = n->openContactPage(context(), peer, xpub_,
                                    nickname_.empty() ? std::nullopt : std::optional<std::string>(nickname_));
    co_await shown;
    if (!alive() || !mounted()) co_return;
    try {
      auto reading = n->session()->getContact(peer);
      const std::optional<db::Row> row = co_await reading;
      if (!alive() || !mounted()) co_return;
      setState([&] { nickname_ = row && (*row)["nickname"].isText() ? (*row)["nickname"].text() : std::string(); });
    } catch (const std::exception& e) {
      n->trace("chat: contact read failed (" + rt::errorTypeName(e) + ")");
    }
    n->refreshContacts();
  }

  // ---- drawing -------------------------------------------------------------------------------------------------

  El head(BuildContext&) {
    if (tools_.searching()) return tools_.searchHead();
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
    // The name block opens the contact's page.
    kids.push_back(Expanded(make<controls::PressScale>(
        {.child = make<Semantics>({.label = name,
                                   .button = true,
                                   .header = true,
                                   .onTap = [this] { rt::detach(openContact(), "chat: contact page"); },
                                   .excludeSemantics = true,
                                   .child = align(Alignment::centerStart,
                                                  make<Text>(Text::Props{.text = name,
                                                                         .style = WremType::sans(
                                                                             {.size = CM::headName,
                                                                              .weight = FontWeight::semiBold}),
                                                                         .overflow = TextOverflow::ellipsis,
                                                                         .maxLines = 1}))}),
         .onTap = [this] { rt::detach(openContact(), "chat: contact page"); },
         .scale = CM::headPress})));
    if (model_) kids.push_back(tools_.headButtons());
    BoxDecoration d;
    d.border = Border{.bottom = BorderSide{WremColors::line(), CM::hairline}};
    return make<Container>({.padding = EdgeInsets::symmetric(CM::headSide, 0),
                            .decoration = d,
                            .height = CM::headHeight,
                            .child = Row({.crossAxisAlignment = CrossAxisAlignment::center, .children = kids})});
  }

  // The banners above the list, each folding open and shut: the request or
  // introduction banner, the lost acknowledgement and the changed security
  // code. The panel never takes more than the larger of 48 px and 0.3 of the
  // page's height; beyond that it scrolls inside itself.
  El topPanel(BuildContext& ctx) {
    const ChatStanding st = standing();
    const ScreenInfo info = screenInfoOf(ctx);
    const double height = info.size.height - info.viewInsets.bottom;
    const bool compact = height < CM::compactBelow;
    const std::string top = st.requestBanner();
    El banner = shrink();
    if (top == "request") banner = make<RequestBanner>({.compact = compact, .mediaLater = st.waitsAccept()});
    if (top == "intro") banner = make<IntroBanner>({.names = n_->vouchNames(vouches_)});
    std::weak_ptr<bool> a = alive_;
    auto act = [this, a](Task<void> (ChatScreenState::*step)(), const char* what) {
      return [this, a, step, what] {
        if (auto p = a.lock(); p && *p) rt::detach((this->*step)(), what);
      };
    };
    El ack = st.ackLostShown() ? make<AckLostLine>({.onRetry = act(&ChatScreenState::retryAck, "chat: retry ack")})
                               : shrink();
    El key = st.keyChangedShown()
                 ? make<KeyChangedBanner>({.name = peerName(),
                                           .onVerify = act(&ChatScreenState::openKeyVerification, "chat: verify"),
                                           .onOk = act(&ChatScreenState::dismissKeyChanged, "chat: key seen")})
                 : shrink();
    auto fold = [](const char* id, bool open, El child) {
      return keyed(id, make<controls::Unfold>({.open = open, .child = std::move(child), .duration = ChatBarMetrics::fold}));
    };
    El column = Column({.mainAxisSize = MainAxisSize::min,
                        .crossAxisAlignment = CrossAxisAlignment::stretch,
                        .children = {fold("top-request", top != "top-none", std::move(banner)),
                                     fold("top-ack", st.ackLostShown(), std::move(ack)),
                                     fold("top-key", st.keyChangedShown(), std::move(key))}});
    return make<ConstrainedBox>(
        {.constraints = BoxConstraints(0, kInfinity, 0, std::max(CM::topPanelFloor, CM::topPanelShare * height)),
         .child = make<SingleChildScrollView>({.physics = clampingPhysics(), .child = std::move(column)})});
  }

  // The conversation: the list once loaded, or the say-hi card of a new
  // chat, or the empty placeholder; the card's layer lets pointers through
  // while it is not offered.
  El conversation(BuildContext& ctx) {
    if (!model_ || !model_->loaded) return keyed("wait", shrink());
    const ChatStanding st = standing();
    El thread;
    if (!model_->messages.empty()) {
      thread = keyed("list", list(ctx));
    } else if (st.sayHi()) {
      thread = keyed("hi", shrink());
    } else if (st.settled) {
      thread = keyed("empty", make<controls::EmptyChat>(
                                  {.icon = make<controls::StrokeIcon>({.paths = chatLockPaths(),
                                                                       .size = CM::emptyIcon,
                                                                       .colour = WremColors::amber()}),
                                   .title = loc::l10n().chatSayHi(),
                                   .subtitle = loc::l10n().chatJustTheTwoOf()}));
    } else {
      thread = keyed("wait", shrink());
    }
    const bool hi = st.sayHi();
    std::weak_ptr<bool> a = alive_;
    El card = hi ? keyed("say-hi", make<controls::SayHiCard>({.onWave = [this, a](Rect, double) {
                    if (auto p = a.lock(); p && *p) wave();
                  }}))
                 : keyed("no-hi", shrink());
    const bool still = motionStill(ctx);
    El swap = make<AnimatedSwitcher>(
        {.child = std::move(card),
         .duration = still ? Duration(0) : CM::sayHiOut,
         .switchInCurve = std::make_shared<Threshold>(0.0),
         .switchOutCurve = std::make_shared<Interval>(0.0, CM::sayHiOutEase, curves::easeOutCubic),
         .transitionBuilder = [](El child, Anim v) -> El {
           return make<AnimatedBuilder>({.animation = v,
                                         .builder = [v](BuildContext&, const El& c) -> El {
                                           const double t = v->value();
                                           return opacity(t, Transform::scale(CM::sayHiShrink + (1 - CM::sayHiShrink) * t, c));
                                         },
                                         .child = std::move(child)});
         }});
    // The chat's wallpaper behind the list (or the wallpaper sheet's preview).
    El backdrop = make<IgnorePointer>(
        {.ignoring = true,
         .child = make<controls::ChatBackdrop>({.wall = tools_.wall(), .memoKey = element().props.peerId})});
    return make<Stack>({.fit = StackFit::expand,
                        .children = {std::move(backdrop), std::move(thread),
                                     make<IgnorePointer>({.ignoring = !hi, .child = std::move(swap)})}});
  }

  El list(BuildContext&) {
    if (!model_) return shrink();
    refreshItems();
    albums_.update(model_->messages);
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

  // The list's entries, made again only when the rows, the divider or the
  // day changed. Rows that only went in before the oldest held (an older
  // page) add their entries; the newer entries keep their places.
  void refreshItems() {
    const MsgList& rows = model_->messages;
    const std::int64_t now = rt::appClock().nowMs();
    const loc::LocalTime today = loc::LocalTime::fromEpochMs(now);
    const std::int64_t day = std::int64_t(today.year) * 10'000 + today.month * 100 + today.day;
    const bool sameTerms = itemsDay_ == day && itemsDivider_ == dividerKey_;
    const std::size_t held = itemRows_.size();
    if (sameTerms && rows.size() == held && sameItemRows(0)) return;
    if (sameTerms && held > 0 && rows.size() > held && sameItemRows(rows.size() - held) &&
        prependItems(rows.size() - held, now)) {
      keepItemRows(day);
      return;
    }
    items_ = chatItemsOf(rows, dividerKey_, now);
    indexOfKey_.clear();
    indexOfKey_.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) indexOfKey_[Key(items_[i].key)] = static_cast<int>(i);
    keepItemRows(day);
  }

  // The rows from `from` on are the ones the entries were made from (a row's
  // moment, direction and readability are set when it is read and stay; the
  // entries hold their rows, so no address is taken again while compared).
  bool sameItemRows(std::size_t from) const {
    const MsgList& rows = model_->messages;
    for (std::size_t i = 0; i < itemRows_.size(); ++i)
      if (rows[from + i].get() != itemRows_[i]) return false;
    return true;
  }
  void keepItemRows(std::int64_t day) {
    const MsgList& rows = model_->messages;
    const std::size_t added = rows.size() - std::min(rows.size(), itemRows_.size());
    if (itemRows_.size() + added == rows.size() && !itemRows_.empty() && sameItemRows(added)) {
      std::vector<const Msg*> front;
      front.reserve(added);
      for (std::size_t i = 0; i < added; ++i) front.push_back(rows[i].get());
      itemRows_.insert(itemRows_.begin(), front.begin(), front.end());
    } else {
      itemRows_.clear();
      itemRows_.reserve(rows.size());
      for (const MsgPtr& r : rows) itemRows_.push_back(r.get());
    }
    itemsDay_ = day;
    itemsDivider_ = dividerKey_;
  }

  // The older rows' entries in front of the held ones (see prependChatItems),
  // the keys' places with them; false when they must all be made again.
  bool prependItems(std::size_t added, std::int64_t now) {
    std::vector<std::string> removed;
    const auto cut = prependChatItems(items_, model_->messages, added, dividerKey_, now, removed);
    if (!cut) return false;
    for (const std::string& k : removed) indexOfKey_.erase(Key(k));
    for (std::size_t i = *cut; i < items_.size(); ++i) indexOfKey_[Key(items_[i].key)] = static_cast<int>(i);
    return true;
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
    // An album's other members fold into the row that draws it; an incoming
    // request's media stays hidden until it is accepted.
    const Msg& r = *it.row;
    if (albums_.hidden(it.row) ||
        standing().heldBack(r.out(), r.mediaPath.has_value() || r.filePath.has_value() || r.fileName.has_value()))
      return keyed(it.key, sizedBox(0, 0));
    return keyed(it.key, anchored(it.key, bubble(it)));
  }

  // A row registered under its key while it is built (landing and the read clocks find it).
  El anchored(const std::string& id, El child) {
    return make<controls::RowAnchor>({.anchors = anchors_, .id = id, .child = std::move(child)});
  }

  // A row's words: while the search is open with a query, its hits lit in
  // the text (links are not followed then); otherwise the words with their links.
  El litBody(const std::string& words, bool onAccent) {
    const std::string query = tools_.litQuery();
    if (query.empty())
      return make<controls::VelmoLinkText>({.text = words,
                                            .style = WremType::message(onAccent),
                                            .linkColour = onAccent ? WremColors::onAmber() : WremColors::amberText(),
                                            .onAccent = onAccent});
    TextSpan all;
    all.children = controls::searchLit(words, query, onAccent);
    return make<RichText>({.text = std::move(all), .style = WremType::message(onAccent)});
  }

  El bubble(const ChatItem& it) {
    const ChatAlbums::Run* run = albums_.runOf(it.row);
    // An album draws as the face of its members.
    const MsgPtr shownRow = run ? albumFace(run->present(), run->anchor()) : it.row;
    const Msg& r = *shownRow;
    const bool mine = r.out();
    if (auto media = chatMediaFace(it.row, model_->messages, ChatMediaMetrics::width)) {
      return padding(EdgeInsets::fromLTRB(0, it.runStart ? CM::runGap : CM::rowGap, 0, 0),
                     align(mine ? Alignment::centerRight : Alignment::centerLeft, std::move(*media)));
    }
    const bool failed = model_->sendLooksFailed(r);
    const bool withMedia = run || rowHasMedia(r);
    const Color fill = mine ? WremColors::amber() : WremColors::bubbleIn();
    const Color words = mine ? WremColors::onAmber() : WremColors::text();
    const std::string meta = metaWordsOf(r, failed);
    El body = litBody(r.text, mine);
    El metaLine = text(meta, WremType::mono(CM::metaSize, {.color = failed && !mine ? WremColors::rose()
                                                                                    : words.withOpacity(CM::metaAlpha)}));
    BoxDecoration d;
    d.color = fill;
    d.borderRadius = BorderRadius::circular(CM::bubbleRadius);
    std::vector<El> column{body, metaLine};
    if (r.replyTo) column.insert(column.begin(), bubbleQuote(r));
    El box = withMedia ? mediaBox(shownRow, run, failed, meta)
                       : make<Container>({.padding = EdgeInsets::symmetric(CM::bubblePadX, CM::bubblePadY),
                                          .decoration = d,
                                          .child = Column({.mainAxisSize = MainAxisSize::min,
                                                           .crossAxisAlignment = CrossAxisAlignment::end,
                                                           .spacing = CM::metaGap,
                                                           .children = std::move(column)})});
    std::function<void()> onTap;
    if (failed && mine) {
      std::weak_ptr<ChatModel> weak = model_;
      // An album retries each of its members that did not go.
      std::vector<MsgPtr> rows{it.row};
      if (run) rows = run->present();
      onTap = [weak, rows] {
        auto m = weak.lock();
        if (!m) return;
        for (const MsgPtr& row : rows)
          if (m->sendLooksFailed(*row)) rt::detach(m->tapRetry(row), "chat: retry tap");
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
    const std::string spoken = r.text.empty() ? meta : r.text + ", " + meta;
    El bubble = tools_.marked(*it.row, make<Semantics>({.label = spoken, .container = true, .child = tappable}));
    if (!r.reactions.empty()) bubble = withReactions(shownRow, std::move(bubble));
    // The upload share under an own media row in flight.
    if (withMedia && !run && mine && r.sending && r.msgUid)
      bubble = Column({.mainAxisSize = MainAxisSize::min,
                       .crossAxisAlignment = CrossAxisAlignment::end,
                       .spacing = ChatMediaMetrics::pillGap,
                       .children = {std::move(bubble), controls::sendProgressLabel(*r.msgUid)}});
    return padding(EdgeInsets::fromLTRB(0, it.runStart ? CM::runGap : CM::rowGap, 0, 0),
                   make<LayoutBuilder>({.builder = [mine, bubble](BuildContext&, const BoxConstraints& c) {
                     return align(mine ? Alignment::centerRight : Alignment::centerLeft,
                                  make<ConstrainedBox>({.constraints = BoxConstraints(0, c.maxWidth * CM::bubbleMaxShare,
                                                                                      0, kInfinity),
                                                        .child = bubble}));
                   }}));
  }

  // The box of a row with media: a picture, album or video without a caption
  // runs to its edges with no fill; with a caption it sits on the raised
  // surface; a file card or voice note keeps the side's fill and inset.
  El mediaBox(const MsgPtr& row, const ChatAlbums::Run* run, bool failed, const std::string& meta) {
    const Msg& r = *row;
    std::weak_ptr<bool> a = alive_;
    MediaBubbleAsk ask{.row = row,
                       .run = run,
                       .looksFailed = failed,
                       .metaWords = meta,
                       .context = [this, a]() -> BuildContext* {
                         auto p = a.lock();
                         return p && *p && mounted() ? &context() : nullptr;
                       },
                       .toast = [this, a](const std::string& line) {
                         if (auto p = a.lock(); p && *p && mounted()) controls::showWremToast(context(), line);
                       }};
    El inside = mediaBubbleBox(context(), ask);
    const bool led = mediaLed(r, run != nullptr);
    const bool framed = run || r.mediaPath || (led && r.filePath);
    BoxDecoration d;
    d.borderRadius = BorderRadius::circular(CM::bubbleRadius);
    if (!led) d.color = framed ? WremColors::surface2() : r.out() ? WremColors::amber() : WremColors::bubbleIn();
    El box = make<Container>({.padding = framed ? EdgeInsets::all(0) : EdgeInsets::symmetric(CM::bubblePadX, CM::bubblePadY),
                              .decoration = d,
                              .child = std::move(inside)});
    return framed ? clipRRect(BorderRadius::circular(CM::bubbleRadius), std::move(box)) : box;
  }

  // The quote of the message the row answers, at the top of its bubble: the
  // author and one line of it on the side's tint, a bar at its start; a tap
  // lands on the answered message when it is loaded.
  El bubbleQuote(const Msg& r) {
    const bool mine = r.out();
    const QuoteLine q = quoteLineOf(*r.replyTo, model_->byUid, [this](const Msg& m) {
      return standing().heldBack(m.out(), m.mediaPath || m.fileName);
    });
    const Color accent = mine ? WremColors::onAmber() : WremColors::amber();
    std::vector<El> words;
    if (q.who) words.push_back(text(*q.who, WremType::mono(CM::bubbleQuoteWho, {.color = accent})));
    words.push_back(make<Text>(Text::Props{.text = q.text,
                                           .style = WremType::sans({.color = mine ? WremColors::onAmber()
                                                                                  : WremColors::text(),
                                                                    .height = CM::bubbleQuoteLine,
                                                                    .size = CM::bubbleQuoteText}),
                                           .overflow = TextOverflow::ellipsis,
                                           .maxLines = 1}));
    BoxDecoration d;
    d.color = accent.withOpacity(mine ? CM::bubbleQuoteOwnTint : CM::bubbleQuoteTheirTint);
    d.borderRadius = BorderRadius::circular(CM::bubbleQuoteRadius);
    d.border = Border{.left = BorderSide{accent, CM::bubbleQuoteBar}};
    El block = make<Container>(
        {.padding = EdgeInsets::fromLTRB(CM::bubbleQuotePadX, CM::bubbleQuotePadY, CM::bubbleQuotePadX,
                                         CM::bubbleQuotePadY),
         .decoration = d,
         .child = Column({.mainAxisSize = MainAxisSize::min,
                          .crossAxisAlignment = CrossAxisAlignment::start,
                          .children = std::move(words)})});
    std::weak_ptr<bool> a = alive_;
    const std::string uid = *r.replyTo;
    return padding(EdgeInsets::fromLTRB(0, 0, 0, CM::bubbleQuoteGap - CM::metaGap),
                   make<controls::PressScale>({.child = std::move(block),
                                               .onTap = [this, a, uid] {
                                                 if (auto p = a.lock(); !p || !*p || !model_) return;
                                                 if (model_->byUid.count(uid)) landOn(uid);
                                               },
                                               .scale = CM::bubbleQuotePressed,
                                               .label = q.who ? *q.who + ": " + q.text : q.text}));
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
      // Above the composer: the transfers of the chat, the tray's strip and the quote.
      std::vector<El> column{media_.transferStrip(), media_.trayStrip()};
      if (model_ && model_->quote) column.push_back(quoteBar(model_->quote));
      column.push_back(media_.pasteAround(composer()));
      return Column({.mainAxisSize = MainAxisSize::min,
                     .crossAxisAlignment = CrossAxisAlignment::stretch,
                     .children = std::move(column)});
    }
    std::weak_ptr<bool> a = alive_;
    auto act = [this, a](Task<void> (ChatScreenState::*step)(), const char* what) {
      return [this, a, step, what] {
        if (auto p = a.lock(); p && *p) rt::detach((this->*step)(), what);
      };
    };
    if (bar == "bar_blocked")
      return make<BlockedBar>({.onUnblock = act(&ChatScreenState::unblockContact, "chat: unblock")});
    if (bar == "bar_request") {
      std::optional<std::string> names;
      if (!vouches_.empty()) names = n_->vouchNames(vouches_);
      return make<AcceptRequestBar>({.introducers = std::move(names),
                                     .onAccept = act(&ChatScreenState::acceptRequest, "chat: accept"),
                                     .onDecline = act(&ChatScreenState::declineRequest, "chat: decline"),
                                     .onBlock = act(&ChatScreenState::blockRequest, "chat: block")});
    }
    if (bar == "bar_locked") return keyed(bar, make<RequestLockBar>({}));
    if (bar == "bar_dev_stop") return keyed(bar, make<RequestLockBar>({.text = st.devStop}));
    if (bar == "bar_phone_only") return keyed(bar, make<RequestLockBar>({.text = st.phoneOnlyLine}));
    if (bar.rfind("bar_held_", 0) == 0) {
      return keyed(bar, make<controls::KeyHeldCard>(
                            {.name = peerName(),
                             .onCheck = act(&ChatScreenState::openKeyVerification, "chat: check the number"),
                             .onAccept = healHold_ ? act(&ChatScreenState::keepChatting, "chat: keep chatting")
                                                   : act(&ChatScreenState::acceptNewKey, "chat: accept new key"),
                             .margin = EdgeInsets::all(CM::heldMargin),
                             .heal = healHold_}));
    }
    return keyed("bar_wait", shrink());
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
    if (mounted() && media_.clearTray()) return false;
    if (!mounted() || !model_) return true;
    if (model_->quote && !model_->blocked) {
      dropQuote();
      focusComposerSoon();
      return false;
    }
    return !tools_.escapeSearch();
  }

  void dropQuote() {
    if (!model_ || !model_->quote) return;
    model_->quote.reset();
    model_->draftReplyTo.reset();
    setState();
  }

  // The search, pins, forwarding and the chat menu; the words handed in land in the composer.
  void startTools(const std::function<bool()>& alive) {
    tools_.start(model_, {.context = [this, alive]() -> BuildContext* { return alive() && mounted() ? &context() : nullptr; },
                          .rebuild = [this, alive] {
                            if (alive() && mounted()) setState();
                          },
                          .standing = [this] { return standing(); },
                          .name = [this] { return nickname_.empty() ? element().props.peerId : nickname_; },
                          .takeWords = [this, alive](const std::string& words) {
                            if (alive() && mounted()) takeWords(words);
                          },
                          .unfocus = [this] { focus_.unfocus(); },
                          .openContact = [this]() { return openContact(); },
                          .leave = [this, alive] {
                            if (alive()) leave();
                          },
                          .n = n_});
    if (const auto& words = element().props.initialText; words && !words->empty()) takeWords(*words);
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
    tools_.addDeeds(deeds, row);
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
    // An empty composer offers the microphone where attachments may be
    // offered; elsewhere the send button stays, smaller and without action.
    El idleSend = make<Semantics>(
        {.label = loc::l10n().commonSend(),
         .button = true,
         .enabled = false,
         .excludeSemantics = true,
         .child = make<Transform>({.transform = Matrix::scaling(CM::sendIdle, CM::sendIdle),
                                   .alignment = Alignment::center,
                                   .child = make<IgnorePointer>(
                                       {.ignoring = true, .child = opacity(CM::sendIdleAlpha, sendButton)})})});
    BoxDecoration d;
    d.border = Border{.top = BorderSide{WremColors::line(), CM::hairline}};
    return make<Container>("bar_composer",
                           {.padding = EdgeInsets::symmetric(CM::composerSide, CM::composerPadY),
                            .decoration = d,
                            .child = Row({.crossAxisAlignment = CrossAxisAlignment::end,
                                          .spacing = CM::composerGap,
                                          .children = {media_.attachButton(), Expanded(box),
                                                       media_.sendControl(sendButton, idleSend)}})});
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
  controls::HoldScrollController scroll_;
  std::string nickname_;
  std::string xpub_;
  bool accepted_ = true;
  bool settled_ = false;
  std::string chatKey_;
  std::vector<std::string> vouches_;
  bool keyChanged_ = false, verified_ = false, keyHeld_ = false, ackLost_ = false;
  // The retries of the acknowledgement: a read from before the last retry is dropped.
  int ackRound_ = 0;
  bool ackRetrying_ = false;
  // The same for the changed security code while its mark is cleared, and
  // for the request's standing once the user answered it.
  int standingRound_ = 0;
  int keyRound_ = 0;
  bool keyClearing_ = false;
  std::optional<std::int64_t> healHold_;
  bool keyReading_ = false, keyReadAgain_ = false;
  std::optional<std::string> dividerKey_;
  std::vector<ChatItem> items_;
  std::unordered_map<Key, int, KeyHash> indexOfKey_;
  ChatMediaPage media_;
  ChatToolsPage tools_;
  wide::PaneFind paneFind_;
  ChatAlbums albums_;
  // What items_ was made from (see refreshItems).
  std::vector<const Msg*> itemRows_;
  std::int64_t itemsDay_ = -1;
  std::optional<std::string> itemsDivider_;
};

}  // namespace

std::unique_ptr<StateBase> ChatScreen::createState() const { return std::make_unique<ChatScreenState>(); }

El chatScreenOf(const std::string& peerId, std::shared_ptr<ChatNeighbours> n) {
  return make<ChatScreen>({.peerId = peerId, .n = std::move(n)});
}

}  // namespace velmo::screens::chat
