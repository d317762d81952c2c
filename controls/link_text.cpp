#include "controls/link_text.h"

#include <atomic>
#include <utility>

#include "app/db/bidi_marks.h"
#include "controls/link_stub.h"
#include "controls/text_helpers.h"
#include "l10n/l10n.h"
#include "runtime/task.h"
#include "ui/text_view.h"

namespace velmo::controls {
namespace {

std::atomic<std::size_t>& linkTapsAlive() {
  static std::atomic<std::size_t> n{0};
  return n;
}

ui::TextStyle labelStyle(ui::Color colour) {
  ui::TextStyle s;
  s.color = colour;
  s.fontWeight = ui::FontWeight::semiBold;
  s.decoration = ui::TextDecoration::underlined();
  s.decorationColor = colour;
  return s;
}

}  // namespace

LinkTap::LinkTap(std::function<void()> onTap) : onTap_(std::move(onTap)) { ++linkTapsAlive(); }
LinkTap::~LinkTap() { --linkTapsAlive(); }
void LinkTap::tap() const {
  if (onTap_) onTap_();
}
std::size_t LinkTap::alive() { return linkTapsAlive().load(); }

RoomInviteCardBuilder& roomInviteCardBuilder() {
  static auto* b = new RoomInviteCardBuilder(roomInviteCard);
  return *b;
}

std::string velmoLinkLabel(const std::string& link) {
  const auto& l = loc::l10n();
  if (auto room = groups::RoomLink::parse(link)) return l.velmoLinkTextJoin(room->name);
  // The id comes from the link: its direction marks go, so that encoded
  // controls cannot turn the label around.
  const std::string id = db::unmarked(linkFollowPort().contactLinkId(link).value_or(""));
  if (!id.empty()) return l.velmoLinkTextAdd2(id);
  return l.velmoLinkTextVelmoLink();
}

std::vector<LinkTextPiece> linkTextPieces(const std::string& text) {
  std::vector<LinkTextPiece> out;
  std::size_t at = 0;
  for (const auto& m : groups::velmoLinksIn(text)) {
    if (m.start > at) out.push_back({text.substr(at, m.start - at), std::nullopt});
    out.push_back({velmoLinkLabel(m.text), m.text});
    at = m.end();
  }
  if (at < text.size()) out.push_back({text.substr(at), std::nullopt});
  return out;
}

std::unique_ptr<ui::StateBase> VelmoLinkText::createState() const { return std::make_unique<VelmoLinkTextState>(); }

VelmoLinkTextState::~VelmoLinkTextState() { dropTaps(); }

void VelmoLinkTextState::dispose() {
  dropTaps();
  alive_.reset();
}

void VelmoLinkTextState::dropTaps() {
  for (auto& t : taps_) t->dispose();
  taps_.clear();
}

void VelmoLinkTextState::follow(const std::string& link) {
  const auto& p = element().props;
  if (p.onLink) {
    p.onLink(link);
    return;
  }
  rt::detach(followVelmoLink(placeOf(*this, alive_), link), "follow link");
}

ui::El VelmoLinkTextState::build(ui::BuildContext&) {
  dropTaps();
  const auto& p = element().props;
  const auto dir = writtenDirection(p.text);
  if (p.text.find("velmo://") == std::string::npos) {
    return ui::make<ui::Text>({.text = p.text, .style = p.style, .direction = dir});
  }
  std::weak_ptr<bool> alive = alive_;
  if (auto room = groups::RoomLink::parse(p.text)) {
    const std::string t = groups::firstVelmoLink(p.text).value_or(p.text);
    return roomInviteCardBuilder()(*room, t, p.onAccent, [this, alive, t] {
      if (!alive.expired()) follow(t);
    });
  }
  ui::TextSpan root;
  for (auto& piece : linkTextPieces(p.text)) {
    if (!piece.link) {
      root.children.push_back({.text = std::move(piece.text)});
      continue;
    }
    auto tap = std::make_shared<LinkTap>([this, alive, link = *piece.link] {
      if (!alive.expired()) follow(link);
    });
    std::weak_ptr<LinkTap> weak = tap;
    taps_.push_back(std::move(tap));
    root.children.push_back({.text = std::move(piece.text),
                             .style = labelStyle(p.linkColour),
                             .onTap =
                                 [weak] {
                                   if (auto t = weak.lock()) t->tap();
                                 },
                             .cursor = ui::MouseCursor::click()});
  }
  return ui::make<ui::Text>({.style = p.style, .direction = dir, .span = std::move(root)});
}

}  // namespace velmo::controls
