#pragma once
// The search page as the application serves it: the application state's chat
// lists, the database session's message search, the people search of the
// contacts layer over the engine's posts (the decoy's in the quiet container),
// the add of a found handle through the link intake, and a result opened as
// the chat page in the pane. Pictures, the room helpers and the developers
// chat's archive flag stand at their neutral forms until their layers land.
#include <memory>
#include <optional>
#include <vector>

#include "app/ports.h"
#include "app/previews.h"
#include "screens/search_ports.h"

namespace velmo::app {

// The neighbours the application gives the search (one object for the process).
std::shared_ptr<screens::SearchNeighbours> appSearchNeighbours();

// The search page's own shares of the facts (exposed for tests).
screens::SearchFacts searchFactsOf(const std::vector<ContactPreview>& contacts,
                                   const std::vector<GroupPreview>& groups, const std::optional<DevRow>& dev);

}  // namespace velmo::app
