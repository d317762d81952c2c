#pragma once
// The parts every page of the design system is written with: a one-line
// label, and a section (its head in the section style, then its content,
// named for screen readers by its head).
#include <optional>
#include <string>

#include "ui/element.h"
#include "ui/text_view.h"

namespace velmo::controls::design {

ui::El designLabel(const std::string& s, ui::TextStyle st, std::optional<ui::TextDirection> dir = std::nullopt);
ui::El designLabel(const std::string& s, ui::TextStyle st, ui::TextAlign align);
ui::El designSection(const char* head, ui::El content);

}  // namespace velmo::controls::design
