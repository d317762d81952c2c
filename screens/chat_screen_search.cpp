#include "screens/chat_screen_search.h"

#include "controls/search_lit.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"

namespace velmo::screens::chat {

namespace {

std::string searchTrimmed(const std::string& s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t a = 0, b = s.size();
  while (a < b && blank(s[a])) ++a;
  while (b > a && blank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// The matches of the query, with finds(query, row) saying whether a row's words hold it.
template <class Finds>
std::vector<std::size_t> searchMatchesWith(const MsgList& rows, const std::string& query,
                                           const std::function<bool(const Msg&)>& heldBack, Finds finds) {
  std::vector<std::size_t> out;
  const controls::SearchQuery q(searchTrimmed(query));
  if (q.empty()) return out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Msg& r = *rows[i];
    if (r.sticker || r.welcome || r.unreadable || r.text.empty()) continue;
    if (heldBack && heldBack(r)) continue;
    if (finds(q, rows[i])) out.push_back(i);
  }
  return out;
}

}  // namespace

std::vector<std::size_t> chatSearchMatches(const MsgList& rows, const std::string& query,
                                           const std::function<bool(const Msg&)>& heldBack) {
  return searchMatchesWith(rows, query, heldBack,
                           [](const controls::SearchQuery& q, const MsgPtr& r) { return q.findsIn(r->text); });
}

std::optional<std::string> searchCountLine(const std::string& fieldText, std::size_t count, std::size_t position) {
  if (searchTrimmed(fieldText).empty()) return std::nullopt;
  if (count == 0) return loc::l10n().chatNoMatches();
  return loc::l10n().chatOf(std::int64_t(count), std::int64_t(position));
}

ChatSearch::ChatSearch(std::shared_ptr<ChatModel> model) : model_(std::move(model)) {
  // Each load while the search is open brings the matches in line with the rows.
  loadedId_ = model_->reloaded.addListener([this] {
    if (model_->searching && !query_.empty()) onQueryChanged(field_);
  });
}

ChatSearch::~ChatSearch() { model_->reloaded.removeListener(loadedId_); }

void ChatSearch::openSearch() {
  if (model_->searching) return;
  model_->searching = true;
  changed.notifyListeners();
  rt::detach(model_->loadMessages(), "chat: search load");
}

void ChatSearch::closeSearch() {
  model_->searching = false;
  field_.clear();
  query_.clear();
  matches_.clear();
  matchSet_.clear();
  foldings_.clear();
  matchAt_ = 0;
  changed.notifyListeners();
}

const controls::SearchFolding& ChatSearch::foldingOf(const MsgPtr& row) {
  KeptFolding& kept = foldings_[row.get()];
  if (!kept.row || kept.text != row->text) {
    kept.row = row;
    kept.text = row->text;
    kept.folding = controls::searchFolding(row->text);
  }
  return kept.folding;
}

void ChatSearch::onQueryChanged(const std::string& text) {
  field_ = text;
  query_ = searchTrimmed(text);
  matches_ = searchMatchesWith(model_->messages, query_, heldBack, [this](const controls::SearchQuery& q, const MsgPtr& r) {
    return q.findsIn(r->text, foldingOf(r));
  });
  // The foldings of rows no longer shown go once they outnumber the rows.
  if (foldings_.size() > 2 * model_->messages.size() + 64)
    std::erase_if(foldings_, [](const auto& kept) { return kept.second.row.use_count() == 1; });
  matchSet_.clear();
  for (std::size_t i : matches_) matchSet_.insert(model_->messages[i].get());
  matchAt_ = matches_.empty() ? 0 : matches_.size() - 1;
  changed.notifyListeners();
  scrollToCurrent();
}

void ChatSearch::gotoMatch(int step) {
  if (matches_.empty()) return;
  const auto n = static_cast<long long>(matches_.size());
  long long at = (static_cast<long long>(matchAt_) + step) % n;
  if (at < 0) at += n;
  matchAt_ = static_cast<std::size_t>(at);
  changed.notifyListeners();
  scrollToCurrent();
}

MsgPtr ChatSearch::current() const {
  if (matches_.empty() || matchAt_ >= matches_.size()) return nullptr;
  const std::size_t i = matches_[matchAt_];
  return i < model_->messages.size() ? model_->messages[i] : nullptr;
}

bool ChatSearch::isMatch(const Msg& row) const { return matchSet_.count(&row) > 0; }

bool ChatSearch::isCurrent(const Msg& row) const {
  const MsgPtr c = current();
  return c && c.get() == &row;
}

void ChatSearch::scrollToCurrent() {
  if (const MsgPtr c = current()) scrollTo(rowKey(*c));
}

}  // namespace velmo::screens::chat
