#pragma once
// What the search screen takes from its neighbours: the application state's
// chat lists and its changes, the database session's message search, the
// people search of the contact logic with the engine's two posts, the adding
// of a found person, the opening of a chat at a message, the add-contact
// sheet, the toast and the media's thumbnails. NeutralSearchNeighbours is
// what stands until each neighbour lands; tests pass fakes.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "controls/link_follow.h"
#include "runtime/not_yet.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "screens/search_model.h"
#include "ui/element.h"

namespace velmo::screens {

// A post over Tor: the reply body, or a text beginning "error".
using PeoplePost = std::function<rt::Task<std::string>(std::string url, std::string body)>;

struct PeopleAnswer {
  PeopleError error = PeopleError::none;
  std::vector<PersonFound> people;
};

// The answer of an add: the message for the user and whether the contact was added.
struct PersonAdded {
  std::string message;
  bool added = false;
};

class SearchNeighbours {
 public:
  virtual ~SearchNeighbours() = default;

  // ---- the application state
  virtual SearchFacts facts() = 0;
  virtual SearchHelpers helpers() = 0;
  [[nodiscard]] virtual rt::Subscription listenState(std::function<void()> changed) = 0;
  virtual bool servicesReady() = 0;
  // The session runs in the quiet (decoy) container.
  virtual bool quiet() = 0;
  virtual bool desktop() = 0;

  // ---- the database session (up to 300 rows, newest first); fails when the read fails
  virtual rt::Task<db::Rows> searchMessages(std::optional<std::string> match, SearchKind kind) = 0;

  // ---- people
  virtual std::optional<std::string> peopleQuery(const std::string& text) = 0;
  virtual rt::Task<PeopleAnswer> searchPeople(std::string text, PeoplePost post) = 0;
  virtual rt::Task<std::string> searchPost(std::string url, std::string body) = 0;
  virtual rt::Task<std::string> decoyTorPost(std::string url, std::string body) = 0;
  // Adds the person the sheet showed; the add is refused when the key the
  // handle resolves to is not the one whose fingerprint was shown.
  virtual rt::Task<PersonAdded> addPerson(PersonFound shown) = 0;

  // ---- pages, sheets and pictures
  virtual rt::Task<bool> openChatAt(ui::BuildContext& ctx, std::string peer, std::optional<std::string> groupId,
                                    std::optional<std::string> uid) = 0;
  virtual void showAddContact(ui::BuildContext& ctx, controls::LinkPlace place) = 0;
  virtual void toast(ui::BuildContext& ctx, const std::string& text) = 0;
  // The screen-reader label of a photo or video tile.
  virtual std::string mediaTileLabel(std::int64_t writtenMs, std::optional<std::string> sender, bool video) = 0;
  // The stored picture of a media path at a side, or null while it cannot be shown.
  virtual ui::El picture(const std::string& mediaPath, double side) = 0;
  virtual void trace(const std::string& line) = 0;
};

// The stand-ins: no chats, an empty search, no people query (so nothing
// leaves the device), no add (refused), a chat never opened, no pictures,
// thumbnails labelled with their sender and time. Each traces once.
class NeutralSearchNeighbours : public SearchNeighbours, public rt::NotYet {
 public:
  NeutralSearchNeighbours() : rt::NotYet("SearchNeighbours") {}
  SearchFacts facts() override;
  SearchHelpers helpers() override;
  rt::Subscription listenState(std::function<void()> changed) override;
  bool servicesReady() override;
  bool quiet() override;
  bool desktop() override;
  rt::Task<db::Rows> searchMessages(std::optional<std::string> match, SearchKind kind) override;
  std::optional<std::string> peopleQuery(const std::string& text) override;
  rt::Task<PeopleAnswer> searchPeople(std::string text, PeoplePost post) override;
  rt::Task<std::string> searchPost(std::string url, std::string body) override;
  rt::Task<std::string> decoyTorPost(std::string url, std::string body) override;
  rt::Task<PersonAdded> addPerson(PersonFound shown) override;
  rt::Task<bool> openChatAt(ui::BuildContext& ctx, std::string peer, std::optional<std::string> groupId,
                            std::optional<std::string> uid) override;
  void showAddContact(ui::BuildContext& ctx, controls::LinkPlace place) override;
  void toast(ui::BuildContext& ctx, const std::string& text) override;
  std::string mediaTileLabel(std::int64_t writtenMs, std::optional<std::string> sender, bool video) override;
  ui::El picture(const std::string& mediaPath, double side) override;
  void trace(const std::string& line) override;
};

// The search's state and its runs: the debounced message search with its run
// generation (only the last started run reaches the screen), the name hits,
// the people question with its 600 ms wait, its 10 s slow mark and its
// re-asking when the services become ready. `changed` asks for a rebuild.
class SearchFlow {
 public:
  SearchFlow(std::shared_ptr<SearchNeighbours> n, std::function<void()> changed);
  ~SearchFlow();
  SearchFlow(const SearchFlow&) = delete;
  SearchFlow& operator=(const SearchFlow&) = delete;

  // The field's text changed.
  void textChanged(std::string text);
  // A chip was chosen: answers true (and runs at once) when the kind changed.
  bool pick(SearchKind kind);
  // One message and name search of the current text and selected kind.
  rt::Task<void> run();
  // Asks the registry for the current people query.
  rt::Task<void> askPeople();
  // The application state changed.
  void stateMoved();

  const std::string& text() const { return text_; }
  SearchKind selected() const { return selected_; }
  SearchKind shown() const { return shown_; }
  std::int64_t generation() const { return generation_; }
  bool searched() const { return searched_; }
  const std::vector<SearchName>& names() const { return *names_; }
  const std::vector<SearchChat>& chats() const { return *chats_; }
  // The same hits, shared with the views built from them, so a rebuild at
  // every keystroke copies none of them.
  const std::shared_ptr<const std::vector<SearchName>>& sharedNames() const { return names_; }
  const std::shared_ptr<const std::vector<SearchChat>>& sharedChats() const { return chats_; }

  // The people block exists while the shown kind is all and the text gives a people query.
  std::optional<std::string> peopleQueryNow() const;
  bool peopleBlock() const;
  bool peopleFirst() const;
  PeopleFacts peopleFacts() const;
  const std::vector<PersonFound>& people() const { return people_; }
  PeopleError peopleError() const { return error_; }
  const std::optional<std::string>& asked() const { return asked_; }
  bool servicesReady() const { return ready_; }

  SearchBody body() const;

 private:
  void publish();
  std::shared_ptr<SearchNeighbours> n_;
  std::function<void()> changed_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::string text_;
  SearchKind selected_ = SearchKind::all, shown_ = SearchKind::all;
  std::int64_t generation_ = 0;
  bool searched_ = false;
  std::shared_ptr<const std::vector<SearchName>> names_ = std::make_shared<const std::vector<SearchName>>();
  std::shared_ptr<const std::vector<SearchChat>> chats_ = std::make_shared<const std::vector<SearchChat>>();
  rt::Timer debounce_, peopleDebounce_, slowTimer_;
  std::optional<std::string> asked_;
  bool busy_ = false, slow_ = false, ready_ = false;
  std::vector<PersonFound> people_;
  PeopleError error_ = PeopleError::none;
};

}  // namespace velmo::screens
