#pragma once
// The Tor sheet: opened from the connection status, it explains it. Under the
// handle, "Tor", the warm-up graph at the connection's status, its status line
// (a live region that speaks the line without the percent), and when there is
// one the fuller explanation with, below it, the note on the other modes. It
// has no buttons and follows the connection while it is open.
//
// The controls cannot see the connection view of the engine, so the sheet
// reads what it shows as a `TorSheetView`, which the application derives from
// the view at each build; it rebuilds when `changes` notifies and, through the
// toolkit's LinkViewBuilder, when the view is due to change by itself.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "controls/tor_warmup.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::controls {

struct TorSheetView {
  WarmupInputs graph;  // status, percent, hold and readiness as the graph takes them
  std::string line;        // the status line shown
  std::string spokenLine;  // what a screen reader says of it
  std::optional<std::string> detail;
  bool offerModes = false;  // the note on the other modes under the detail
  std::optional<std::int64_t> changesAt;  // ms since the epoch; none when it does not change by itself
  bool operator==(const TorSheetView&) const = default;
};

struct TorSheetProps {
  std::function<TorSheetView()> view;
  rt::Notifier* changes = nullptr;
};

// The sheet's body (the design page draws it, the sheet shows it).
ui::El torSheetBody(TorSheetProps p);
// Opens the sheet over ctx's navigator; completes when it closes.
rt::Task<void> showTorSheet(ui::BuildContext& ctx, TorSheetProps p);

}  // namespace velmo::controls
