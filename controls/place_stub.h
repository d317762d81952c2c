#pragma once
// The strip under a message that carries a place (a map link or
// coordinates): the place's name, or "Location", above its coordinates, with a
// pin in an accent circle; a tap opens the place's map link outside (only a
// map link in the place reader's own form ever leaves). The screens pass the
// messaging layer's place as plain values.
#include <memory>
#include <optional>
#include <string>

#include "ui/element.h"

namespace velmo::controls {

class PlaceStub final : public ui::StatefulElement {
 public:
  struct Props {
    std::optional<std::string> label;  // the place's own label
    std::string coords;                // "lat, lng" (Place.coords)
    std::string uri;                   // the place's map link
    bool mine = false;                 // in the user's own (accent) bubble
  };
  explicit PlaceStub(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
  // The label shown: the place's own, or the word for a location.
  static std::string labelOf(const Props& p);
};

}  // namespace velmo::controls
