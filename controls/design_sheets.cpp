#include "controls/design_sheets.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "controls/press_scale.h"
#include "controls/sheet.h"
#include "controls/theme.h"
#include "controls/type.h"
#include "runtime/task.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

namespace velmo::controls::design {

namespace {

using namespace ui;

constexpr double kSheetsSide = 28;
constexpr double kSheetsButtonRadius = 12;
constexpr int kSheetsListRows = 200;
constexpr double kSheetsRowHeight = 44;

El sheetsText(const std::string& s, TextStyle st) { return make<Text>({.text = s, .style = std::move(st)}); }

El openButton(const char* label, std::function<void()> onTap) {
  BoxDecoration d;
  d.color = WremColors::surface3();
  d.border = Border::all(WremColors::line(), 1);
  d.borderRadius = BorderRadius::circular(kSheetsButtonRadius);
  return make<PressScale>({.child = make<Container>({.padding = EdgeInsets::symmetric(18, 12),
                                                     .decoration = d,
                                                     .child = sheetsText(label, WremType::sans({.size = 14}))}),
                           .onTap = std::move(onTap),
                           .label = std::string(label)});
}

El longList() {
  return make<ListView>({.itemCount = kSheetsListRows,
                         .itemBuilder = [](BuildContext&, int i) {
                           return sizedBox(std::nullopt, kSheetsRowHeight,
                                           padding(EdgeInsets::symmetric(20, 12),
                                                   sheetsText("Row " + std::to_string(i + 1),
                                                              WremType::sans({.size = 14}))));
                         },
                         .primary = true});
}

class DesignSheets final : public StatefulElement {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

class DesignSheetsState final : public State<DesignSheets> {
 public:
  El build(BuildContext& ctx) override {
    BuildContext* at = &ctx;
    auto answer = [this](std::string a) {
      if (!mounted()) return;
      setState([&] { answer_ = std::move(a); });
    };
    auto alive = alive_;
    auto yesNo = [answer, alive](rt::Task<bool> t) {
      t.then([answer, alive](const bool& v) {
        if (*alive) answer(v ? "true" : "false");
      });
    };
    auto text = [answer, alive](rt::Task<std::optional<std::string>> t) {
      t.then([answer, alive](const std::optional<std::string>& v) {
        if (*alive) answer(v ? "\"" + *v + "\"" : "none");
      });
    };
    std::vector<El> buttons{
        openButton(kSheetsOpenConfirm,
                   [at, yesNo] {
                     yesNo(showConfirmSheet(*at, {.line = "The chat and its files go from this device.",
                                                  .title = "Delete the chat?",
                                                  .confirm = "Delete",
                                                  .detail = "Your contact keeps their copy.",
                                                  .figure = "amber-fox-river",
                                                  .steps = {"Messages go.", "Files go.", "The contact stays."}}));
                   }),
        openButton(kSheetsOpenPlain,
                   [at, yesNo] {
                     yesNo(showConfirmSheet(*at, {.line = "The new look applies at once.",
                                                  .title = "Use the light palette?",
                                                  .confirm = "Use it",
                                                  .rose = false}));
                   }),
        openButton(kSheetsOpenNotice,
                   [at, answer] {
                     showNoticeSheet(*at, {.line = "The invite was sent.", .button = "OK", .title = "Sent"})
                         .then([answer] { answer("notice closed"); });
                   }),
        openButton(kSheetsOpenInput,
                   [at, text] {
                     text(showInputSheet(*at, {.title = "Name this chat", .hint = "A name", .initial = "abc"}));
                   }),
        openButton(kSheetsOpenInputLines,
                   [at, text] {
                     text(showInputSheet(*at, {.title = "A note", .hint = "Write a note",
                                               .line = "Only you see it.", .multiline = true}));
                   }),
        openButton(kSheetsOpenChoice,
                   [at, answer, alive] {
                     showChoiceSheet<int>(*at, {{0, "Off"}, {30, "30 seconds"}, {300, "5 minutes"}}, 30,
                                          "Messages vanish after they are read.", "Burn after reading")
                         .then([answer, alive](const std::optional<int>& v) {
                           if (*alive) answer(v ? std::to_string(*v) : "none");
                         });
                   }),
        openButton(kSheetsOpenChange,
                   [at, text] {
                     text(showChangeOrRemoveSheet(*at, "Change the PIN", "The hidden chats open with it.",
                                                  "Remove the PIN", "Hidden chats PIN", std::string("Show the chats")));
                   }),
        openButton(kSheetsOpenMore,
                   [at, text] {
                     text(showConfirmOrMoreSheet(*at, {.line = "They leave the room.",
                                                       .more = "Remove and reset the link",
                                                       .title = "Remove the member?",
                                                       .confirm = "Remove",
                                                       .detail = "A new link keeps them out."}));
                   }),
        openButton(kSheetsOpenList,
                   [at, answer] {
                     showWremSheetAny(*at, [](BuildContext&) { return longList(); }, {.scroll = true})
                         .then([answer](const std::any&) { answer("list closed"); });
                   }),
    };
    El body = Column({.crossAxisAlignment = CrossAxisAlignment::start,
                      .spacing = 20,
                      .children = {sheetsText(kSheetsPageLabel, WremType::serif(34)),
                                   make<Wrap>({.spacing = 14, .runSpacing = 14, .children = std::move(buttons)}),
                                   semanticsLabel(std::string(kSheetsAnswerLabel) + ": " + answer_,
                                                  sheetsText(std::string(kSheetsAnswerLabel) + ": " + answer_,
                                                             WremType::mono(12, {.color = WremColors::text2()})))}});
    return semanticsLabel(kSheetsPageLabel,
                          coloredBox(WremColors::surface(),
                                     make<SingleChildScrollView>({.physics = WremScrollBehavior::physics(),
                                                                  .padding = EdgeInsets::all(kSheetsSide),
                                                                  .child = std::move(body)})));
  }
  void dispose() override { *alive_ = false; }

 private:
  std::string answer_ = "none";
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<StateBase> DesignSheets::createState() const { return std::make_unique<DesignSheetsState>(); }

}  // namespace

El designSheetsPage() { return wremThemed(buildWremTheme(), create<DesignSheets>()); }

El designSheetsApp() {
  return make<Navigator>(
      {.initialRoutes = {pageRoute([](BuildContext&) { return designSheetsPage(); }, {kSheetsPageName})}});
}

}  // namespace velmo::controls::design
