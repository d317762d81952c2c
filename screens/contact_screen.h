#pragma once
// The page of one contact: their face and name (renamed from here), the
// status line and note, the held-key card and the one-time compare card, the
// statistics, the switches (mute, pin, the screenshot rule), the photo set
// for them, archive and hiding, block or unblock and delete, and the bottom
// bar with "Message" and the safety number. Its decisions and reads are the
// ContactFlow's (contact_screen_ports.h).
#include <memory>

#include "screens/contact_screen_model.h"
#include "screens/contact_screen_ports.h"
#include "ui/element.h"
#include "ui/navigator.h"

namespace velmo::screens {

struct ContactScreenMetrics {
  static constexpr double face = 96, faceGap = 16, nameSize = 26, side = 16, gap = 12, statGap = 10;
  static constexpr double statHeight = 30, statPress = 0.96, namePress = 0.97, pencil = 14;
  static constexpr double facePopFrom = 0.9, faceRadius = 48;
  static constexpr int facePopMs = 300, vouchRowMs = 260;
};

class ContactScreen final : public ui::StatefulElement {
 public:
  struct Props {
    std::shared_ptr<ContactNeighbours> n;
    ContactInputs in;
  };
  explicit ContactScreen(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// The contact page the chat screen and the group information open for a peer.
ui::El contactScreen(std::shared_ptr<ContactNeighbours> n, ContactInputs in);
// Its page route.
ui::RoutePtr contactRoute(std::shared_ptr<ContactNeighbours> n, ContactInputs in);

// The body of the delete confirmation: on a computer linked to a phone the
// chat goes from this computer only.
std::string ownDeleteLine(bool linkedComputer);

}  // namespace velmo::screens
