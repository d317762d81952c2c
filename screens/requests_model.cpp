#include "screens/requests_model.h"

#include <exception>
#include <utility>

#include "controls/press_scale.h"
#include "l10n/l10n.h"

namespace velmo::screens {

namespace {

// A column's text, plain or secret (the message texts may be read as secrets).
std::string requestTextOf(const db::Row& row, std::string_view col) {
  const db::Value& v = row[col];
  if (const rt::SecureBytes* s = v.secret()) {
    return std::string(reinterpret_cast<const char*>(s->data()), s->size());
  }
  return v.text();
}

bool requestColumnPresent(const db::Row& row, std::string_view col) {
  const db::Value* v = row.find(col);
  return v && !v->isNull();
}

}  // namespace

// ---- The row and its lines -----------------------------------------------------------------------------------------

RequestRow requestRowOf(const db::Row& row) {
  return {.id = row["wrem_id"].text(),
          .avatar = row.intOf("avatar"),
          .onion = row["onion"].text(),
          .xpub = row["xpub"].text(),
          .nickname = row.textOf("nickname")};
}

std::string requestLineOf(const db::Rows& messages, bool vouched) {
  const auto& l = loc::l10n();
  if (messages.empty()) return l.requestsWantsToConnect();
  const db::Row& newest = messages.back();
  const std::string text = requestColumnPresent(newest, "plaintext") ? requestTextOf(newest, "plaintext") : "";
  const bool media = requestColumnPresent(newest, "media_path") || requestColumnPresent(newest, "file_path") ||
                     requestColumnPresent(newest, "file_name");
  if (media && !vouched) return l.requestReceiverMediaLater();
  if (text.empty()) return l.requestsSentAnAttachment();
  return text;
}

std::optional<RequestIntroducer> requestIntroducerOf(
    const db::Rows& vouches, const std::function<std::string(const std::vector<std::string>&)>& join) {
  if (vouches.empty()) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(vouches.size());
  for (const db::Row& v : vouches) {
    std::optional<std::string> nick = v.textOf("nickname");
    names.push_back(nick ? *nick : v["voucher_id"].text());
  }
  const db::Row& first = vouches.front();
  return RequestIntroducer{.text = loc::l10n().vouchTextIntroducedBy(join(names)),
                           .voucherId = first["voucher_id"].text(),
                           .avatar = first.intOf("avatar"),
                           .verified = vouches.size() == 1 && first.intOf("verified") == 1};
}

RequestConfirm blockRequestWords(const std::string& id) {
  const auto& l = loc::l10n();
  return {.title = l.requestsBlock(id), .line = l.requestsNothingMoreFromThem(), .confirm = l.commonBlock()};
}

// ---- The model --------------------------------------------------------------------------------------------------

RequestsModel::RequestsModel(std::shared_ptr<RequestsNeighbours> n, RequestsView& view)
    : n_(std::move(n)), view_(view), rows_([](const RequestRow& r) { return r.id; }, [this] {
        if (live()) view_.rebuild();
      }) {}

RequestsModel::~RequestsModel() { dispose(); }

void RequestsModel::start() {
  listen_ = n_->listenState([this] { noticed(); });
  rt::detach(load(), "requests load");
}

void RequestsModel::dispose() {
  *alive_ = false;
  listen_ = {};
  debounce_.cancel();
  rows_.dispose();
}

void RequestsModel::noticed() {
  if (!*alive_) return;
  debounce_ = rt::Timer::once(RequestsTiming::debounceMs, [this] {
    if (live()) rt::detach(load(), "requests load");
  });
}

rt::Task<void> RequestsModel::load() {
  if (running_) {
    again_ = true;
    return *running_;
  }
  auto alive = alive_;
  again_ = true;
  rt::Task<void> t = loadLoop(alive);
  if (!t.done()) {
    running_ = t;
    t.onDone([this, alive] {
      if (*alive) running_.reset();
    });
  }
  return t;
}

rt::Task<void> RequestsModel::loadLoop(std::shared_ptr<bool> alive) {
  while (*alive && again_ && view_.onScreen()) {
    again_ = false;
    co_await read(alive);
  }
}

rt::Task<void> RequestsModel::read(std::shared_ptr<bool> alive) {
  auto n = n_;
  Read r;
  db::Rows inbox = co_await n->requestsInbox();
  auto join = [n](const std::vector<std::string>& names) { return n->vouchNames(names); };
  for (const db::Row& row : inbox) {
    RequestRow req = requestRowOf(row);
    std::optional<std::string> flag = co_await n->shieldLine(req.id);
    db::Rows vouches = co_await n->vouchesFor(req.id);
    db::Rows messages = co_await n->messagesFor(req.id);
    r.lines[req.id] = requestLineOf(messages, !vouches.empty());
    if (auto intro = requestIntroducerOf(vouches, join)) r.introducers[req.id] = std::move(*intro);
    if (flag) r.flags[req.id] = std::move(*flag);
    r.rows.push_back(std::move(req));
  }
  if (!*alive || !view_.onScreen()) co_return;
  apply(std::move(r));
}

void RequestsModel::apply(Read r) {
  count_ = static_cast<std::int64_t>(r.rows.size());
  if (first_) {
    rows_.start(r.rows);
  } else {
    rows_.update(r.rows, n_->quiet());
  }
  // What stays of the old entries belongs to rows still leaving: their cards keep their line, chip and note.
  std::set<std::string> fresh, shown;
  for (const RequestRow& row : r.rows) fresh.insert(row.id);
  for (const RequestRow& row : rows_.rows()) shown.insert(row.id);
  auto prune = [&](auto& map) {
    for (auto it = map.begin(); it != map.end();) {
      it = fresh.count(it->first) || !shown.count(it->first) ? map.erase(it) : std::next(it);
    }
  };
  prune(lines_);
  prune(introducers_);
  prune(flags_);
  lines_.merge(r.lines);
  introducers_.merge(r.introducers);
  flags_.merge(r.flags);
  first_ = false;
  view_.rebuild();
}

std::optional<RequestRow> RequestsModel::rowWith(const std::string& id) const {
  for (const RequestRow& r : rows_.rows()) {
    if (r.id == id) return r;
  }
  return std::nullopt;
}

std::string RequestsModel::lineOf(const std::string& id) const {
  auto it = lines_.find(id);
  return it == lines_.end() ? std::string() : it->second;
}

std::optional<RequestIntroducer> RequestsModel::introducerOf(const std::string& id) const {
  auto it = introducers_.find(id);
  if (it == introducers_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> RequestsModel::flagOf(const std::string& id) const {
  auto it = flags_.find(id);
  if (it == flags_.end()) return std::nullopt;
  return it->second;
}

// ---- The answers ------------------------------------------------------------------------------------------------

rt::Task<void> RequestsModel::accept(std::string id) {
  if (busy_.count(id)) co_return;
  busy_.insert(id);
  controls::haptic(controls::Haptic::selectionClick);
  const std::optional<RequestRow> row = rowWith(id);
  auto alive = alive_;
  auto n = n_;
  auto step = n->traceSteps("accept tap");
  std::exception_ptr failed;
  bool accepted = false;
  try {
    co_await n->acceptRequest(id);
    step("row written");
    accepted = true;
  } catch (...) {
    failed = std::current_exception();
  }
  if (accepted) {
    // The row stays accepted when what follows fails: the acknowledgement stays
    // owed and is sent again by the contacts layer, and held frames are let in
    // at the next start. The user hears of it through the failure.
    try {
      co_await n->afterAccept(id);
      step("accepted");
      if (*alive && view_.onScreen()) view_.toast(loc::l10n().requestsAccepted());
    } catch (...) {
      failed = std::current_exception();
      step("accept failed after the row was written");
    }
    try {
      if (*alive) co_await load();
      step("requests read");
    } catch (...) {
      if (!failed) failed = std::current_exception();
    }
  }
  if (*alive) busy_.erase(id);
  if (failed) std::rethrow_exception(failed);
  if (!*alive || !row || !view_.onScreen() || n->quiet() || !view_.inFront()) co_return;
  step("chat asked");
  if (count_ != 0) {
    co_await open(*row);
  } else {
    view_.replaceWith(*row);
  }
}

rt::Task<void> RequestsModel::decline(std::string id) {
  if (busy_.count(id)) co_return;
  busy_.insert(id);
  controls::haptic(controls::Haptic::selectionClick);
  auto alive = alive_;
  auto n = n_;
  std::exception_ptr failed;
  try {
    co_await n->declineRequest(id);
    co_await n->refreshContacts();
    if (*alive) co_await load();
  } catch (...) {
    failed = std::current_exception();
  }
  if (*alive) busy_.erase(id);
  if (failed) std::rethrow_exception(failed);
}

rt::Task<void> RequestsModel::block(std::string id) {
  auto alive = alive_;
  auto n = n_;
  const bool yes = co_await view_.confirm(blockRequestWords(id));
  if (!yes || !*alive || !view_.onScreen() || busy_.count(id)) co_return;
  busy_.insert(id);
  std::exception_ptr failed;
  try {
    co_await n->declineRequest(id);
    co_await n->block(id);
    co_await n->clearUnread(id);
    co_await n->refreshContacts();
    if (*alive) co_await load();
  } catch (...) {
    failed = std::current_exception();
  }
  if (*alive) busy_.erase(id);
  if (failed) std::rethrow_exception(failed);
}

rt::Task<void> RequestsModel::open(RequestRow row) {
  auto alive = alive_;
  auto n = n_;
  co_await view_.openOver(std::move(row));
  co_await n->refreshContacts();
  if (*alive) co_await load();
}

rt::Task<void> RequestsModel::dismissShield(std::string id) {
  auto alive = alive_;
  co_await n_->dismissShield(id);
  if (!*alive || !view_.onScreen()) co_return;
  flags_.erase(id);
  view_.rebuild();
}

void RequestsModel::tap(std::function<rt::Task<void>()> answer, const char* what) {
  auto alive = alive_;
  auto n = n_;
  rt::Task<void> t;
  try {
    t = answer();
  } catch (...) {
    t = rt::failedTask<void>(std::current_exception());
  }
  t.onDone([this, t, alive, n, what] {
    if (!t.failed()) return;
    n->trace(std::string("requests: ") + what + " failed: " + rt::errorText(t.error()));
    if (*alive && view_.onScreen()) view_.toast(loc::l10n().commonTryAgain());
  });
}

}  // namespace velmo::screens
