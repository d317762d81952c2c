#pragma once
// The search page: the field in the top row (flown in from the home head's
// search door), the filter chips, the index fill line and a body that shows
// an introduction, an empty state or the results (chats found by name, chat
// cards of message hits, the people found by public handle). Everything but
// the handle question runs on this device.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "screens/search_model.h"
#include "screens/search_ports.h"
#include "ui/element.h"
#include "ui/navigator.h"

namespace velmo::screens {

class SearchScreen final : public ui::StatefulElement {
 public:
  struct Props {
    std::shared_ptr<SearchNeighbours> n;
  };
  explicit SearchScreen(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// The route of the search page: a fade of 300 ms in and 260 ms back over the
// first 45 % of the way (150 ms, linear and without the flight under reduced
// motion).
ui::RoutePtr searchRoute(ui::BuildContext& ctx, std::shared_ptr<SearchNeighbours> n);

// The search door of the home head: a 38-point circle with a magnifier that
// flies into the field.
class SearchDoor final : public ui::StatelessElement {
 public:
  struct Props {
    std::function<void()> onTap;
  };
  explicit SearchDoor(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// The drawing the door and the flight share: t 0 is the door, 1 the field.
class SearchMorph final : public ui::StatelessElement {
 public:
  struct Props {
    double t = 0;
    std::string text;
    bool focused = false;
  };
  explicit SearchMorph(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// The row of filter chips with the highlight that slides to the chosen one.
class SearchFilters final : public ui::StatefulElement {
 public:
  struct Props {
    SearchKind selected = SearchKind::all;
    std::function<void(SearchKind)> onPick;
  };
  explicit SearchFilters(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// The hero tag of the door and the field.
inline constexpr const char* kSearchHeroTag = "home-search";

// The label of a chip.
std::string searchKindLabel(SearchKind k);

// ---- The body's parts (search_results.cpp)

struct SearchOpen {
  std::optional<std::string> groupId, peer, uid;
};
using SearchOpenFn = std::function<void(SearchOpen)>;

struct PeopleActions {
  std::function<void()> ask;
  std::function<void(const PersonFound&)> open;
  std::function<void()> another;  // add another way (the needs-Tor notice)
};

// The people section, or null when the text gives no people query.
ui::El peopleSection(const SearchFlow& flow, const PeopleActions& act, bool still);

struct ResultsInputs {
  std::shared_ptr<const std::vector<SearchName>> names;
  std::shared_ptr<const std::vector<SearchChat>> chats;
  std::string query;
  SearchKind shown = SearchKind::all;
  SearchOpenFn open;
  ui::El people;
  bool peopleFirst = false;
  SearchNeighbours* n = nullptr;
  bool desktop = true;
};
ui::El searchResults(const ResultsInputs& in);

// The introduction and the empty state.
ui::El searchIntro();
ui::El searchNothing();

// The highlighted text of a hit or a name.
ui::El litText(const std::string& text, const std::string& query, const ui::TextStyle& base, bool snippet,
               int maxLines);

// The person sheet's content.
ui::El personSheet(PersonFound person, std::shared_ptr<SearchNeighbours> n);

}  // namespace velmo::screens
