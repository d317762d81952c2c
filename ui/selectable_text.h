#pragma once
// Read-only text that the mouse can select: a selection area makes the texts
// below it selectable with a primary drag (across several paragraphs, in
// their order on screen, over text of either direction), copies the selection
// with Ctrl+C (or copySelection), selects all with Ctrl+A, and offers a
// context-menu builder for a secondary press. It listens to raw pointer
// events without joining the gesture arena, so taps and secondary taps still
// reach the detectors of the content (a message bubble keeps its tap and its
// menu); a press that only clicks leaves no selection behind.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/element.h"
#include "ui/focus.h"
#include "ui/text_view.h"

namespace velmo::ui {

class SelectionAreaState;

struct SelectedContent {
  std::string plainText;
};

class SelectionArea final : public StatefulElement {
 public:
  struct Props {
    FocusNode* focusNode = nullptr;  // one of its own when absent
    // Builds the menu for a secondary press (shown at the pointer); null shows nothing.
    std::function<El(BuildContext&, SelectionAreaState&)> contextMenuBuilder;
    // After each change: the selected content, or nothing when the selection went.
    std::function<void(const std::optional<SelectedContent>&)> onSelectionChanged;
    Color selectionColor = Color(0x663D8BFF);
    El child;
  };
  explicit SelectionArea(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class SelectionAreaState final : public State<SelectionArea> {
 public:
  // The selected text (paragraphs joined by line breaks); empty without a selection.
  std::string selectedText();
  bool hasSelection();
  void selectAll();
  void clearSelection();
  // Puts the selection on the clipboard; answers false when nothing is selected.
  bool copySelection();
  // Where the last secondary press happened (window coordinates).
  std::optional<Offset> menuPosition() const { return menuAt_; }
  FocusNode& focusNode();

  void initState() override;
  void dispose() override;
  El build(BuildContext& ctx) override;

 private:
  struct Spot {
    int para = -1;
    int byte = 0;
    bool operator==(const Spot&) const = default;
  };
  std::vector<RenderParagraph*> paragraphs();
  Spot spotAt(const std::vector<RenderParagraph*>& ps, Offset window);
  void apply();
  void changed();
  void down(const PointerEvent& e);
  void move(const PointerEvent& e);
  void up(const PointerEvent& e);
  std::optional<Spot> anchor_, extent_;
  bool selecting_ = false;
  std::string lastReported_;
  std::optional<Offset> menuAt_;
  std::unique_ptr<FocusNode> own_;
};

// The standard buttons for a selection area's menu: Copy and Select all.
El selectionToolbar(SelectionAreaState& area);

}  // namespace velmo::ui
