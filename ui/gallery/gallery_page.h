#pragma once
// The toolkit gallery: a page that shows the toolkit's parts (text in
// several scripts, shadows and glows, effects, a switcher and a spring in
// motion, a pressable button with a tooltip) so that a person can check the
// toolkit by eye, and a second page with a long reversed list, a text field,
// a sheet and a toast. The gallery program shows it in a window or writes it as a
// picture.
#include <functional>
#include <string>
#include <vector>

#include "ui/element.h"

namespace velmo::ui::gallery {

// Semantics labels the gallery's own checks look for.
inline constexpr const char* kPageLabel = "Toolkit gallery";
inline constexpr const char* kButtonLabel = "Press me";
// The second page: a reversed list, a field, a sheet and a toast.
inline constexpr const char* kOpenPageLabel = "Open the navigation page";
inline constexpr const char* kNavPageLabel = "Navigation, sheets, toasts and lists";
inline constexpr const char* kBackLabel = "Back";
inline constexpr const char* kToastLabel = "Show a toast";
inline constexpr const char* kSheetLabel = "Open a sheet";
inline constexpr const char* kAddLabel = "Add a message";
inline constexpr const char* kFieldLabel = "Message";
inline constexpr int kListRows = 10000;

// A page of a layer above the toolkit that the first page opens (the program
// adds the design system's page this way): its name (the program's --page
// argument), the label of the pill that opens it, and the page.
struct GalleryLink {
  std::string name;
  std::string label;
  std::function<El()> page;
};

// The gallery: a navigator whose first page is the toolkit page, with a pill
// for each link; with `first` naming a link, that page is pushed over it at start.
El galleryPage(std::vector<GalleryLink> links = {}, const std::string& first = {});
// The second page on its own (tests and benchmarks push it).
El navigationPage();
// The text of the generated message with this id (1 is the oldest, kListRows the newest).
std::string messageText(int id);

}  // namespace velmo::ui::gallery
