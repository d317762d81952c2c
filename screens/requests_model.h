#pragma once
// The requests page's decisions, apart from its elements: what a card's line
// says, who introduced the person, and the page's state: its row set keyed by
// the peer id, the lines, introducers and findings kept per id (a card that
// folds away keeps its own), the debounced, single-flight reload, and the
// three answers with the card kept busy while one runs. Everything runs on
// the interface thread; a read or an answer that ends after the page went
// changes nothing.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "screens/requests_ports.h"
#include "screens/row_set.h"

namespace velmo::screens {

struct RequestsTiming {
  static constexpr std::int64_t debounceMs = 250;
};

// The card's line from the person's messages (oldest first) and whether
// anybody vouched: "Wants to connect" without messages; for the newest, the
// media warning when it carries a file and nobody vouched, else its text, or
// "Sent an attachment" when it has none.
std::string requestLineOf(const db::Rows& messages, bool vouched);

// The introducer of the vouch rows (oldest first); none without vouches. Each
// voucher is named by its nickname, else its id; verified only for exactly
// one voucher whose "verified" is 1.
std::optional<RequestIntroducer> requestIntroducerOf(const db::Rows& vouches,
                                                     const std::function<std::string(const std::vector<std::string>&)>& join);

// The words of the block question.
RequestConfirm blockRequestWords(const std::string& id);

// What the model asks of the page that shows it.
class RequestsView {
 public:
  virtual ~RequestsView() = default;
  virtual void rebuild() = 0;
  // The page is mounted.
  virtual bool onScreen() = 0;
  // The requests page is the current page of its navigator.
  virtual bool inFront() = 0;
  // Opens the chat over the list; completes when the chat page has closed.
  virtual rt::Task<void> openOver(RequestRow row) = 0;
  // Puts the chat in the requests page's place.
  virtual void replaceWith(RequestRow row) = 0;
  virtual void toast(const std::string& text) = 0;
  virtual rt::Task<bool> confirm(RequestConfirm words) = 0;
};

class RequestsModel {
 public:
  RequestsModel(std::shared_ptr<RequestsNeighbours> n, RequestsView& view);
  ~RequestsModel();
  RequestsModel(const RequestsModel&) = delete;
  RequestsModel& operator=(const RequestsModel&) = delete;

  // Listens to the application state and starts the first load.
  void start();
  // No more notices, timers or changes on screen.
  void dispose();

  // Single-flight: a load asked for while one runs makes the running one read
  // once more, and answers the running one.
  rt::Task<void> load();

  // The answers; each fails with the step that failed (the card is freed first).
  rt::Task<void> accept(std::string id);
  rt::Task<void> decline(std::string id);
  rt::Task<void> block(std::string id);
  // The chat over the list; when it closes, the chat list is refreshed and the requests read again.
  rt::Task<void> open(RequestRow row);
  rt::Task<void> dismissShield(std::string id);

  // What a tap runs: the answer, with a failure traced and, while the page
  // is on screen, answered by the "Try again" toast. Nothing fails past it.
  void tap(std::function<rt::Task<void>()> answer, const char* what);

  // ---- what the page draws
  bool first() const { return first_; }
  std::int64_t count() const { return count_; }
  const RowSet<RequestRow>& rows() const { return rows_; }
  std::string lineOf(const std::string& id) const;
  std::optional<RequestIntroducer> introducerOf(const std::string& id) const;
  std::optional<std::string> flagOf(const std::string& id) const;
  bool busy(const std::string& id) const { return busy_.count(id) > 0; }
  bool loading() const { return running_.has_value(); }
  // After the frame that drew the list.
  void built() { rows_.built(); }

 private:
  struct Read {
    std::vector<RequestRow> rows;
    std::map<std::string, std::string> lines;
    std::map<std::string, RequestIntroducer> introducers;
    std::map<std::string, std::string> flags;
  };
  rt::Task<void> loadLoop(std::shared_ptr<bool> alive);
  rt::Task<void> read(std::shared_ptr<bool> alive);
  void apply(Read r);
  void noticed();
  bool live() const { return *alive_ && view_.onScreen(); }
  std::optional<RequestRow> rowWith(const std::string& id) const;

  std::shared_ptr<RequestsNeighbours> n_;
  RequestsView& view_;
  RowSet<RequestRow> rows_;
  std::map<std::string, std::string> lines_;
  std::map<std::string, RequestIntroducer> introducers_;
  std::map<std::string, std::string> flags_;
  bool first_ = true;
  std::int64_t count_ = 0;
  rt::Timer debounce_;
  std::optional<rt::Task<void>> running_;
  bool again_ = false;
  std::set<std::string> busy_;
  rt::Subscription listen_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo::screens
