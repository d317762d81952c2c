#pragma once
// The toolkit gallery: one page that shows the toolkit's parts (text in
// several scripts, shadows and glows, effects, a switcher and a spring in
// motion, a pressable button with a tooltip) so that a person can check the
// toolkit by eye. The gallery program shows it in a window or writes it as a
// picture.
#include "ui/element.h"

namespace velmo::ui::gallery {

// Semantics labels the gallery's own checks look for.
inline constexpr const char* kPageLabel = "Toolkit gallery";
inline constexpr const char* kButtonLabel = "Press me";

El galleryPage();

}  // namespace velmo::ui::gallery
