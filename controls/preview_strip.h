#pragma once
// The strip above the composer that offers, for the first link typed, to
// fetch a preview of it over Tor ("Add preview"), shows that the fetch runs,
// and then shows the preview (its title and domain) with a way to drop it.
// It eases its height as it changes and takes no height without a link. The
// conversation screen decides when a link is offered and what the actions do.
#include <functional>
#include <optional>
#include <string>

#include "ui/element.h"

namespace velmo::controls {

// A fetched preview as the strip shows it.
struct PreviewShown {
  std::string title;   // "" when the preview has none
  std::string domain;  // the messaging layer's domainOf of the preview's "url"
  bool operator==(const PreviewShown&) const = default;
};

class PreviewStrip final : public ui::StatelessElement {
 public:
  struct Props {
    std::optional<std::string> link;  // the link found in the composer
    std::optional<PreviewShown> preview;
    bool fetching = false;
    std::function<void()> onAdd, onDrop;
  };
  explicit PreviewStrip(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

}  // namespace velmo::controls
