#pragma once
// The blur store's road to the sealed-file layer: the process file-system
// override reads and writes the ".blur" siblings sealed like their media
// files. Whether a path lies in a sealed area is told by the desktop layer
// through blurSealedPlace(); while nobody tells it, no path is sealed and the
// store makes, reads and keeps nothing.
#include <functional>
#include <string>

#include "media/blur_store.h"

namespace velmo::app {

class SealedLayerBlurFiles final : public media::BlurFiles {
 public:
  bool sealedAt(const std::string& path) override;
  bool exists(const std::string& path) override;
  media::BlurFileRead read(const std::string& path, std::optional<std::size_t> maxBytes) override;
  void write(const std::string& path, std::span<const std::uint8_t> bytes) override;
};

// Filled by the desktop layer: true when the sealed areas place the path.
std::function<bool(const std::string& path)>& blurSealedPlace();

// Points the blur store at the sealed layer and hooks it into the shutting of
// the pictures (stop, then forget) and into the shredder (a shredded file's
// blur is forgotten).
void installBlurStore();

}  // namespace velmo::app
