#pragma once
// The search within an open chat: while it is open the whole history is
// loaded, every row whose words hold the query (letter case aside, accents
// kept) is a match, the newest match is current, and stepping wraps at
// either end. Stickers, the developers chat's welcome row and the pictures
// and files an incoming request still holds back are never matches. The
// page draws the search head from this state and passes its acts on.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "controls/search_lit.h"
#include "runtime/notifier.h"
#include "screens/chat_screen_model.h"

namespace velmo::screens::chat {

// The indexes into rows (oldest first) of the rows that match query, in
// order; heldBack says whether a row's media is held back from the user.
std::vector<std::size_t> chatSearchMatches(const MsgList& rows, const std::string& query,
                                           const std::function<bool(const Msg&)>& heldBack);

// The search head's count line: none while the query is blank, else
// "No matches" or the position out of the count.
std::optional<std::string> searchCountLine(const std::string& fieldText, std::size_t count, std::size_t position);

class ChatSearch {
 public:
  explicit ChatSearch(std::shared_ptr<ChatModel> model);
  ~ChatSearch();
  ChatSearch(const ChatSearch&) = delete;
  ChatSearch& operator=(const ChatSearch&) = delete;

  // Whether a row's media is held back (the page's standing decides).
  std::function<bool(const Msg&)> heldBack = [](const Msg&) { return false; };
  // Brings the row with the key into view (the page fills it in).
  std::function<void(const std::string& key)> scrollTo = [](const std::string&) {};
  // One rebuild of what shows the search.
  rt::Notifier changed;

  bool searching() const { return model_->searching; }
  // Opens the search and starts a load of the whole history.
  void openSearch();
  // Closes it: the query, the field and the matches are emptied; the rows
  // loaded for the search stay until the next load.
  void closeSearch();
  // The field's text changed (or the rows were loaded again).
  void onQueryChanged(const std::string& text);
  // One match older (-1) or newer (+1), wrapping.
  void gotoMatch(int step);

  const std::string& query() const { return query_; }
  const std::string& fieldText() const { return field_; }
  const std::vector<std::size_t>& matches() const { return matches_; }
  std::size_t matchAt() const { return matchAt_; }
  // The head's position: the current match counted from the oldest, from 1 (0 without matches).
  std::size_t position() const { return matches_.empty() ? 0 : matchAt_ + 1; }
  // The row of the current match, if any.
  MsgPtr current() const;
  // Whether the row is a match / the current match (the bubbles mark them).
  bool isMatch(const Msg& row) const;
  bool isCurrent(const Msg& row) const;

 private:
  void scrollToCurrent();

  std::shared_ptr<ChatModel> model_;
  rt::ListenerId loadedId_{};
  std::string field_, query_;
  std::vector<std::size_t> matches_;
  std::set<const Msg*> matchSet_;
  std::size_t matchAt_ = 0;
  // The folding of each row's words, kept while the search is open so that a
  // keystroke asks the kept foldings instead of folding every row again. The
  // entry holds its row (its address is not reused meanwhile) and the words
  // it was made from (an edited row is folded again).
  struct KeptFolding {
    MsgPtr row;
    std::string text;
    controls::SearchFolding folding;
  };
  const controls::SearchFolding& foldingOf(const MsgPtr& row);
  std::unordered_map<const Msg*, KeptFolding> foldings_;
};

}  // namespace velmo::screens::chat
