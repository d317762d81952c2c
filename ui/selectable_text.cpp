#include "ui/selectable_text.h"

#include <algorithm>

#include "ui/basic.h"
#include "ui/clipboard.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/view.h"

namespace velmo::ui {

std::unique_ptr<StateBase> SelectionArea::createState() const { return std::make_unique<SelectionAreaState>(); }

namespace {

void collectParagraphs(RenderObject& ro, std::vector<RenderParagraph*>& out) {
  if (!ro.paintsChildren()) return;  // offstage text is not selectable
  if (auto* p = dynamic_cast<RenderParagraph*>(&ro)) {
    out.push_back(p);
    return;
  }
  ro.visitChildren([&](RenderObject& c) { collectParagraphs(c, out); });
}

int textLength(RenderParagraph* p) { return p->paragraph() ? int(p->paragraph()->plainText().size()) : 0; }

}  // namespace

void SelectionAreaState::initState() {
  if (!element().props.focusNode) own_ = std::make_unique<FocusNode>("selection area");
}

void SelectionAreaState::dispose() {
  for (auto* p : paragraphs()) p->clearSelection();
}

FocusNode& SelectionAreaState::focusNode() {
  FocusNode* n = element().props.focusNode;
  return n ? *n : *own_;
}

std::vector<RenderParagraph*> SelectionAreaState::paragraphs() {
  std::vector<RenderParagraph*> out;
  if (!mounted()) return out;
  if (RenderObject* ro = context().renderObject()) collectParagraphs(*ro, out);
  return out;
}

SelectionAreaState::Spot SelectionAreaState::spotAt(const std::vector<RenderParagraph*>& ps, Offset window) {
  for (int i = 0; i < int(ps.size()); ++i) {
    RenderParagraph* p = ps[std::size_t(i)];
    if (!p->paragraph() || !p->hasSize()) continue;
    const auto inv = p->localToWindow().inverted();
    if (!inv) continue;
    const Offset local = inv->apply(window);
    if (local.dy < 0) return {i, 0};  // above this text: before it
    if (local.dy < p->size().height) {
      if (local.dx < 0 && p->paragraph()->width() <= 0) return {i, 0};
      return {i, std::clamp(p->paragraph()->byteIndexAt(local), 0, textLength(p))};
    }
  }
  if (ps.empty()) return {};
  return {int(ps.size()) - 1, textLength(ps.back())};
}

void SelectionAreaState::apply() {
  const auto ps = paragraphs();
  const Color c = element().props.selectionColor;
  if (!anchor_ || !extent_ || *anchor_ == *extent_) {
    for (auto* p : ps) p->clearSelection();
    return;
  }
  Spot lo = *anchor_, hi = *extent_;
  if (hi.para < lo.para || (hi.para == lo.para && hi.byte < lo.byte)) std::swap(lo, hi);
  for (int i = 0; i < int(ps.size()); ++i) {
    RenderParagraph* p = ps[std::size_t(i)];
    if (i < lo.para || i > hi.para) {
      p->clearSelection();
      continue;
    }
    const int s = i == lo.para ? lo.byte : 0;
    const int e = i == hi.para ? hi.byte : textLength(p);
    if (e > s) {
      p->setSelection(s, e, c);
    } else {
      p->clearSelection();
    }
  }
}

std::string SelectionAreaState::selectedText() {
  std::string out;
  bool first = true;
  for (auto* p : paragraphs()) {
    const auto [s, e] = p->selection();
    if (e <= s || !p->paragraph()) continue;
    if (!first) out += '\n';
    first = false;
    out += p->paragraph()->plainText().substr(std::size_t(s), std::size_t(e - s));
  }
  return out;
}

bool SelectionAreaState::hasSelection() { return !selectedText().empty(); }

void SelectionAreaState::changed() {
  const std::string now = selectedText();
  if (now == lastReported_) return;
  lastReported_ = now;
  if (const auto& cb = element().props.onSelectionChanged) {
    if (now.empty()) {
      cb(std::nullopt);
    } else {
      cb(SelectedContent{now});
    }
  }
}

void SelectionAreaState::selectAll() {
  const auto ps = paragraphs();
  if (ps.empty()) return;
  anchor_ = Spot{0, 0};
  extent_ = Spot{int(ps.size()) - 1, textLength(ps.back())};
  apply();
  changed();
}

void SelectionAreaState::clearSelection() {
  anchor_.reset();
  extent_.reset();
  apply();
  changed();
}

bool SelectionAreaState::copySelection() {
  const std::string t = selectedText();
  if (t.empty()) return false;
  clipboard::setText(t);
  return true;
}

void SelectionAreaState::down(const PointerEvent& e) {
  if (e.device != PointerDevice::mouse) return;
  if (e.buttons & kSecondaryButton) {
    // The selection stays; the menu (when the area has one) opens at the pointer.
    menuAt_ = e.position;
    if (const auto& b = element().props.contextMenuBuilder) {
      if (El menu = b(context(), *this)) {
        MenuOptions o;
        o.position = e.position;
        o.builder = [menu](BuildContext&) { return menu; };
        rt::detach(showMenu(context(), std::move(o)), "selection menu");
      }
    }
    return;
  }
  if (!(e.buttons & kPrimaryButton)) return;
  const auto ps = paragraphs();
  if (ps.empty()) return;
  focusNode().requestFocus();
  anchor_ = spotAt(ps, e.position);
  extent_ = anchor_;
  selecting_ = true;
  apply();
  changed();
}

void SelectionAreaState::move(const PointerEvent& e) {
  if (!selecting_) return;
  extent_ = spotAt(paragraphs(), e.position);
  apply();
}

void SelectionAreaState::up(const PointerEvent& e) {
  if (!selecting_) return;
  selecting_ = false;
  extent_ = spotAt(paragraphs(), e.position);
  apply();
  changed();
}

El SelectionAreaState::build(BuildContext&) {
  Listener::Props l;
  l.onPointerDown = [this](const PointerEvent& e) { down(e); };
  l.onPointerMove = [this](const PointerEvent& e) { move(e); };
  l.onPointerUp = [this](const PointerEvent& e) { up(e); };
  l.onPointerCancel = [this](const PointerEvent&) { selecting_ = false; };
  l.behavior = HitTestBehavior::translucent;
  l.child = element().props.child;
  Focus::Props f;
  f.focusNode = &focusNode();
  f.debugLabel = "selection area";
  f.onKeyEvent = [this](FocusNode&, const KeyEvent& k) {
    if (k.action == KeyAction::up) return false;
    const bool ctrl = k.modifiers & kControl, alt = k.modifiers & kAlt;
    if (!ctrl || alt) return false;
    switch (k.logicalKey) {
      case 'c':
      case 'C':
        return copySelection();
      case 'a':
      case 'A':
        selectAll();
        return true;
      default:
        return false;
    }
  };
  f.child = make<Listener>(std::move(l));
  return make<Focus>(std::move(f));
}

El selectionToolbar(SelectionAreaState& area) {
  auto button = [](const std::string& label, std::function<void()> fn) {
    GestureDetector::Props g;
    g.onTap = std::move(fn);
    g.behavior = HitTestBehavior::opaque;
    g.child = padding(EdgeInsets{.left = 12, .top = 8, .right = 12, .bottom = 8},
                      text(label, TextStyle{.color = Color(0xFFF2EDE4), .fontSize = 13}));
    return make<Semantics>({.label = label, .button = true, .child = make<GestureDetector>(std::move(g))});
  };
  SelectionAreaState* a = &area;
  auto close = [a] {
    if (a->mounted()) Navigator::of(a->context(), true).maybePop();
  };
  El row = Row({.mainAxisSize = MainAxisSize::min,
                      .children = {button("Copy",
                                          [a, close] {
                                            if (a->mounted()) a->copySelection();
                                            close();
                                          }),
                                   button("Select all", [a, close] {
                                     if (a->mounted()) a->selectAll();
                                     close();
                                   })}});
  return make<Container>({.decoration = BoxDecoration{.color = Color(0xF0262320),
                                                       .borderRadius = BorderRadius::circular(8)},
                          .child = row});
}

}  // namespace velmo::ui
