#include "controls/design_links.h"

#include <memory>
#include <string>
#include <utility>

#include "controls/design_kit.h"
#include "controls/desk_selectable.h"
#include "controls/link_text.h"
#include "controls/theme.h"
#include "runtime/clock.h"
#include "runtime/not_yet.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

namespace velmo::controls::design {

// The page's parts keep to a namespace of their own (the design page's helpers
// share this folder's unity build).
namespace links_parts {
namespace {

using namespace ui;

constexpr double kSide = 28;
constexpr double kBubbleWidth = 420;
constexpr double kBubbleRadius = 18;
constexpr double kWordsSize = 15;

const char* const kSpecimenHead = "velmo://share?id=";

// The specimen links' reader while no application reads links: a share link
// names its id; nothing is ever added, joined or previewed.
class SpecimenLinks final : public LinkFollowPort {
 public:
  std::optional<std::string> contactLinkId(const std::string& link) override {
    if (link.rfind(kSpecimenHead, 0) != 0 || link.size() == std::string(kSpecimenHead).size()) return std::nullopt;
    return link.substr(std::string(kSpecimenHead).size());
  }
  rt::Task<LinkKinAnswer> linkKinOf(std::string link) override { return rt::ready(LinkKinAnswer{LinkKin::kept, link}); }
  rt::Task<std::string> handleWremUri(std::string, bool) override { return rt::ready(std::string()); }
  bool linkedComputer() override { return false; }
  std::string sessionId() override { return {}; }
  std::string containerId() override { return {}; }
  rt::Task<bool> roomHere(std::string) override { return rt::ready(false); }
  rt::Task<bool> roomDoorMovable(groups::RoomLink) override { return rt::ready(false); }
  void takeDoor(const groups::RoomLink&) override {}
  rt::Task<bool> showRoomPreviewSheet(BuildContext&, groups::RoomLink, bool) override { return rt::ready(false); }
};

std::string specimenRoom() {
  return groups::RoomLink{.id = "r-design",
                          .name = "Book club",
                          .expiresAt = rt::appClock().nowMs() + 5 * 3'600'000,  // five hours from now
                          .pub = std::string(64, 'a'),
                          .fc = std::string(64, 'b')}
      .encode();
}

// A message bubble: the raised surface, or the accent for one's own.
El bubble(El child, bool mine) {
  BoxDecoration d;
  d.color = mine ? WremColors::amber() : WremColors::surface2();
  d.border = mine ? Border() : Border::all(WremColors::line2(), 1);
  d.borderRadius = BorderRadius::circular(kBubbleRadius);
  return align(Alignment::centerLeft,
               make<ConstrainedBox>({.constraints = BoxConstraints{0, kBubbleWidth, 0, kInfinity},
                                     .child = make<Container>({.padding = EdgeInsets::symmetric(14, 10),
                                                               .decoration = d,
                                                               .child = std::move(child)})}));
}

El linkWords(std::string text, bool mine) {
  const TextStyle words = WremType::sans({.color = mine ? WremColors::onAmber() : WremColors::text(), .size = kWordsSize});
  return bubble(make<VelmoLinkText>({.text = std::move(text),
                                     .style = words,
                                     .linkColour = mine ? WremColors::onAmber() : WremColors::amber(),
                                     .onAccent = mine,
                                     .onLink = [](const std::string&) {}}),
                mine);
}

class DesignLinksPage final : public StatefulElement {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

class DesignLinksPageState final : public State<DesignLinksPage> {
 public:
  void initState() override {
    if (rt::isNotYet(linkFollowPort())) {
      specimen_ = std::make_shared<SpecimenLinks>();
      installLinkFollowPort(specimen_);
    }
  }
  void dispose() override {
    if (specimen_ && &linkFollowPort() == specimen_.get()) installLinkFollowPort(nullptr);
  }

  El build(BuildContext&) override {
    El header = Column({.crossAxisAlignment = CrossAxisAlignment::start,
                        .spacing = 6,
                        .children = {designLabel(kLinksPageLabel, WremType::serif(34)),
                                     designLabel("CONTACT LINKS · ROOM LINKS · DIRECTION MARKS · SELECTABLE WORDS",
                                                 WremType::mono(10.5, {.color = WremColors::text2()}))}});
    const TextStyle words = WremType::sans({.color = WremColors::text(), .size = kWordsSize});
    El selectable = bubble(make<DeskSelectable>({.child = text(kSelectableWords, words),
                                                 .onMenu = [] {},
                                                 .onTap = [] {},
                                                 .selectable = true}),
                           false);
    El body = Column(
        {.crossAxisAlignment = CrossAxisAlignment::stretch,
         .spacing = 28,
         .children = {header,
                      designSection(kContactLinkLabel,
                                    Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                                            .spacing = 10,
                                            .children = {linkWords("Here is my friend " + std::string(kSpecimenHead) +
                                                                       "alice and she is lovely",
                                                                   false),
                                                         linkWords("Add him: " + std::string(kSpecimenHead) + "bob", true)}})),
                      designSection(kRoomLinkLabel, linkWords("  " + specimenRoom() + "\n", false)),
                      designSection(kMarkLinkLabel,
                                    linkWords(std::string(kSpecimenHead) + "dana\u200F\u05E9\u05DC\u05D5\u05DD \u05DC\u05DB\u05D5\u05DD",
                                              false)),
                      designSection(kSelectableLabel, selectable)}});
    return semanticsLabel(kLinksPageLabel,
                          coloredBox(WremColors::surface(),
                                     make<SingleChildScrollView>({.physics = WremScrollBehavior::physics(),
                                                                  .padding = EdgeInsets::all(kSide),
                                                                  .child = std::move(body)})));
  }

 private:
  std::shared_ptr<LinkFollowPort> specimen_;
};

std::unique_ptr<StateBase> DesignLinksPage::createState() const { return std::make_unique<DesignLinksPageState>(); }

}  // namespace
}  // namespace links_parts

using namespace ui;

El designLinksPage() { return wremThemed(buildWremTheme(), create<links_parts::DesignLinksPage>()); }

El designLinksApp() {
  return make<Navigator>(
      {.initialRoutes = {pageRoute([](BuildContext&) { return designLinksPage(); }, {kLinksPageName})}});
}

}  // namespace velmo::controls::design
