// The search's runs and its people question (SearchFlow), and the search's
// neighbours as they stand until each lands.
#include <exception>
#include <memory>
#include <vector>

#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "runtime/error_type.h"
#include "screens/search_ports.h"

namespace velmo::screens {

namespace {

bool startsWithAt(const std::string& text) {
  const auto from = text.find_first_not_of(" \t\r\n\f\v");
  return from != std::string::npos && text[from] == '@';
}

}  // namespace

// ---- SearchFlow ----------------------------------------------------------------------------------------------------

SearchFlow::SearchFlow(std::shared_ptr<SearchNeighbours> n, std::function<void()> changed)
    : n_(std::move(n)), changed_(std::move(changed)) {
  ready_ = n_->servicesReady();
}

SearchFlow::~SearchFlow() {
  *alive_ = false;
  debounce_.cancel();
  peopleDebounce_.cancel();
  slowTimer_.cancel();
}

void SearchFlow::publish() {
  if (changed_) changed_();
}

void SearchFlow::textChanged(std::string text) {
  text_ = std::move(text);
  std::weak_ptr<bool> alive = alive_;
  debounce_ = rt::Timer::once(SearchMetrics::debounceMs, [this, alive] {
    auto a = alive.lock();
    if (a && *a) rt::detach(run(), "search run");
  });
  peopleDebounce_.cancel();
  if (startsWithAt(text_) && n_->peopleQuery(text_)) {
    peopleDebounce_ = rt::Timer::once(SearchMetrics::peopleDebounceMs, [this, alive] {
      auto a = alive.lock();
      if (a && *a) rt::detach(askPeople(), "people ask");
    });
  }
  publish();
}

bool SearchFlow::pick(SearchKind kind) {
  if (kind == selected_) return false;
  selected_ = kind;
  rt::detach(run(), "search run");
  publish();
  return true;
}

rt::Task<void> SearchFlow::run() {
  const std::string text = text_;
  const SearchKind kind = selected_;
  const std::int64_t mine = ++generation_;
  std::shared_ptr<bool> alive = alive_;
  auto n = n_;
  std::optional<std::string> match = db::ftsMatch(text);
  if (!match && kind == SearchKind::all) {
    names_ = std::make_shared<const std::vector<SearchName>>();
    chats_ = std::make_shared<const std::vector<SearchChat>>();
    searched_ = false;
    shown_ = kind;
    publish();
    co_return;
  }
  db::Rows rows;
  try {
    rows = co_await n->searchMessages(match, kind);
  } catch (...) {
    // The earlier results stay; the screen goes on.
    if (*alive) n->trace("search: the message search failed (" + rt::errorTypeName(std::current_exception()) + ")");
    co_return;
  }
  if (!*alive || mine != generation_) co_return;
  const SearchFacts facts = n->facts();
  const SearchHelpers helpers = n->helpers();
  names_ = std::make_shared<const std::vector<SearchName>>(
      kind == SearchKind::all ? nameHits(text, facts, helpers, rt::appClock().nowMs()) : std::vector<SearchName>{});
  chats_ = std::make_shared<const std::vector<SearchChat>>(groupRows(rows, facts, helpers));
  searched_ = true;
  shown_ = kind;
  publish();
}

std::optional<std::string> SearchFlow::peopleQueryNow() const { return n_->peopleQuery(text_); }

bool SearchFlow::peopleBlock() const { return shown_ == SearchKind::all && peopleQueryNow().has_value(); }

bool SearchFlow::peopleFirst() const { return startsWithAt(text_); }

PeopleFacts SearchFlow::peopleFacts() const {
  const auto q = peopleQueryNow();
  return {.asked = q && asked_ == q,
          .busy = busy_,
          .slow = slow_,
          .torMissing = !ready_,
          .found = people_.size(),
          .error = error_};
}

SearchBody SearchFlow::body() const {
  return bodyFor(text_, selected_, searched_, !names_->empty(), !chats_->empty(), peopleBlock());
}

rt::Task<void> SearchFlow::askPeople() {
  const std::optional<std::string> q = n_->peopleQuery(text_);
  if (!q) co_return;
  if (busy_ && asked_ == q) co_return;
  slowTimer_.cancel();
  std::shared_ptr<bool> alive = alive_;
  auto n = n_;
  if (!n->servicesReady()) {
    ready_ = false;
    asked_ = q;
    busy_ = slow_ = false;
    people_.clear();
    error_ = PeopleError::offline;
    publish();
    co_return;
  }
  std::weak_ptr<bool> weak = alive_;
  slowTimer_ = rt::Timer::once(SearchMetrics::slowMs, [this, weak, q] {
    auto a = weak.lock();
    if (!a || !*a || asked_ != q) return;
    slow_ = true;
    publish();
  });
  asked_ = q;
  busy_ = true;
  slow_ = false;
  publish();
  // The decoy's post in the quiet container, so the question never leaves
  // under the main identity there.
  PeoplePost post = [n](std::string url, std::string body) {
    return n->quiet() ? n->decoyTorPost(std::move(url), std::move(body))
                      : n->searchPost(std::move(url), std::move(body));
  };
  PeopleAnswer answer;
  try {
    answer = co_await n->searchPeople(*q, std::move(post));
  } catch (...) {
    answer = {.error = PeopleError::unreachable};
  }
  if (!*alive || asked_ != q) co_return;
  slowTimer_.cancel();
  busy_ = slow_ = false;
  people_ = std::move(answer.people);
  error_ = answer.error;
  publish();
}

void SearchFlow::stateMoved() {
  const bool now = n_->servicesReady();
  if (now == ready_) return;
  ready_ = now;
  publish();
  if (now && peopleQueryNow() == asked_ && asked_ && !busy_ && error_ != PeopleError::none)
    rt::detach(askPeople(), "people ask");
}

// ---- NeutralSearchNeighbours ---------------------------------------------------------------------------------------

SearchFacts NeutralSearchNeighbours::facts() {
  asked("facts");
  return {};
}
SearchHelpers NeutralSearchNeighbours::helpers() {
  asked("helpers");
  return {};
}
rt::Subscription NeutralSearchNeighbours::listenState(std::function<void()>) {
  asked("listenState");
  return {};
}
bool NeutralSearchNeighbours::servicesReady() {
  asked("servicesReady");
  return false;
}
bool NeutralSearchNeighbours::quiet() {
  asked("quiet");
  return false;
}
bool NeutralSearchNeighbours::desktop() { return true; }
rt::Task<db::Rows> NeutralSearchNeighbours::searchMessages(std::optional<std::string>, SearchKind) {
  asked("searchMessages");
  return rt::ready(db::Rows{});
}
std::optional<std::string> NeutralSearchNeighbours::peopleQuery(const std::string&) {
  asked("peopleQuery");
  return std::nullopt;
}
rt::Task<PeopleAnswer> NeutralSearchNeighbours::searchPeople(std::string, PeoplePost) {
  asked("searchPeople");
  return rt::ready(PeopleAnswer{.error = PeopleError::unreachable});
}
rt::Task<std::string> NeutralSearchNeighbours::searchPost(std::string, std::string) {
  asked("searchPost");
  return rt::ready(std::string("error: not yet"));
}
rt::Task<std::string> NeutralSearchNeighbours::decoyTorPost(std::string, std::string) {
  asked("decoyTorPost");
  return rt::ready(std::string("error: not yet"));
}
rt::Task<PersonAdded> NeutralSearchNeighbours::addPerson(PersonFound) {
  return rt::failedWith<PersonAdded>(refused("addPerson"));
}
rt::Task<bool> NeutralSearchNeighbours::openChatAt(ui::BuildContext&, std::string, std::optional<std::string>,
                                                   std::optional<std::string>) {
  asked("openChatAt");
  return rt::ready(false);
}
void NeutralSearchNeighbours::showAddContact(ui::BuildContext&, controls::LinkPlace) { asked("showAddContact"); }
void NeutralSearchNeighbours::toast(ui::BuildContext&, const std::string&) { asked("toast"); }
std::string NeutralSearchNeighbours::mediaTileLabel(std::int64_t writtenMs, std::optional<std::string> sender, bool) {
  const loc::LocalTime t = loc::LocalTime::fromEpochMs(writtenMs);
  const std::string when = loc::dayMonthMaybeYear(t) + " " + loc::hourMinute(t);
  return sender ? *sender + ", " + when : when;
}
ui::El NeutralSearchNeighbours::picture(const std::string&, double) {
  asked("picture");
  return nullptr;
}
void NeutralSearchNeighbours::trace(const std::string&) {}

}  // namespace velmo::screens
