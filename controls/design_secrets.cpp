#include "controls/design_secrets.h"

#include <string>
#include <vector>

#include "controls/language_sheet.h"
#include "controls/lock_rules.h"
#include "controls/pass_pad.h"
#include "controls/pin_pad.h"
#include "controls/press_scale.h"
#include "controls/secret_field.h"
#include "controls/theme.h"
#include "controls/tool_parts.h"
#include "controls/type.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

namespace velmo::controls::design::secrets {

namespace {

using namespace ui;

constexpr double kSecretsSide = 28;
constexpr double kSecretsCellGap = 36;
constexpr double kSecretsPadWidth = 360;
constexpr double kSecretsFieldWidth = 320;
constexpr double kSecretsSheetWidth = 420;
constexpr double kSecretsSheetHeight = 560;
constexpr double kSecretsToolWidth = 340;
constexpr double kSecretsDotsBelow = 18;

// The specimens' rules: everything printable is taken, whatever rules are installed.
class SpecimenRules final : public LockRules {
 public:
  std::string typed(std::string_view text) const override {
    std::string out;
    for (char c : text)
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out.push_back(c);
    return out;
  }
  bool usable(std::string_view text) const override { return !text.empty() && text.size() <= 256; }
  std::optional<bool> pinFits(std::string_view) const override { return true; }
  int strength(std::string_view) const override { return 0; }
};
const SpecimenRules& specimenRules() {
  static const SpecimenRules r;
  return r;
}

El secretsText(const std::string& s, TextStyle st) {
  return make<Text>({.text = s, .style = std::move(st), .overflow = TextOverflow::ellipsis, .maxLines = 1});
}

El secretsCaption(const std::string& s) {
  return excludeSemantics(secretsText(s, WremType::mono(10, {.color = WremColors::text2()})));
}

El secretsSpecimen(const std::string& name, El drawing, const std::string& caption) {
  return semanticsLabel(name, Column({.mainAxisSize = MainAxisSize::min,
                                      .crossAxisAlignment = CrossAxisAlignment::center,
                                      .spacing = 10,
                                      .children = {std::move(drawing), secretsCaption(caption)}}));
}

El secretsSection(const char* head, std::vector<El> cells) {
  return semanticsLabel(head, Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                      .spacing = 14,
                                      .children = {excludeSemantics(secretsText(head, WremSection::style())),
                                                   Row({.crossAxisAlignment = CrossAxisAlignment::start,
                                                        .spacing = kSecretsCellGap,
                                                        .children = std::move(cells)})}}));
}

// The pad to try: it holds its entry and mode and shows the entry's dots.
class TryPad final : public StatefulElement {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

class TryPadState final : public State<TryPad> {
 public:
  void dispose() override { rt::secureZero(entry_); }
  El build(BuildContext&) override {
    El pad = make<PassPad>({.letters = letters_,
                            .onMode =
                                [this](bool l) {
                                  setState([&] {
                                    letters_ = l;
                                    rt::secureZero(entry_);
                                  });
                                },
                            .onDigit = [this](const std::string& d) { setState([&] { entry_ += d; }); },
                            .onDelete =
                                [this] {
                                  setState([&] {
                                    if (!entry_.empty()) entry_.pop_back();
                                  });
                                },
                            .onChanged = [this](const std::string& t) { setState([&] { entry_ = t; }); },
                            .entry = entry_,
                            .onSubmit = [this] { setState([&] { rt::secureZero(entry_); }); },
                            .canSubmit = entry_.size() >= 4,
                            .rules = &specimenRules()});
    return Column({.mainAxisSize = MainAxisSize::min,
                   .children = {make<PinDots>({.count = int(entry_.size()),
                                               .colour = WremColors::amber(),
                                               .minimum = 4,
                                               .letters = letters_}),
                                vgap(kSecretsDotsBelow), sizedBox(kSecretsPadWidth, std::nullopt, pad)}});
  }

 private:
  std::string entry_;
  bool letters_ = false;
};
std::unique_ptr<StateBase> TryPad::createState() const { return std::make_unique<TryPadState>(); }

El pads() {
  auto none = [] {};
  El letters = make<PassPad>({.letters = true,
                              .onMode = [](bool) {},
                              .onDigit = [](const std::string&) {},
                              .onDelete = none,
                              .onChanged = [](const std::string&) {},
                              .entry = "",
                              .onSubmit = none,
                              .canSubmit = false,
                              .rules = &specimenRules()});
  return secretsSection(kPadLabel, {secretsSpecimen(kTryLabel, create<TryPad>(), "digits · try it"),
                                    secretsSpecimen(kLettersLabel, sizedBox(kSecretsPadWidth, std::nullopt, letters),
                                                    "letters")});
}

// Two fields with their own text, one shown and one hidden.
class FieldsSpecimen final : public StatefulElement {
 public:
  std::unique_ptr<StateBase> createState() const override;
};
class FieldsSpecimenState final : public State<FieldsSpecimen> {
 public:
  void initState() override {
    shownText_.setText("correct horse battery");
    hiddenText_.setText("correct horse battery");
  }
  El build(BuildContext&) override {
    auto field = [&](const char* name, SecretEditingController* c, bool shown) {
      return secretsSpecimen(name,
                             sizedBox(kSecretsFieldWidth, std::nullopt,
                                      make<SecretField>({.label = "Backup passphrase",
                                                         .controller = c,
                                                         .shown = shown,
                                                         .onToggle = [] {},
                                                         .hint = "At least 12 characters"})),
                             shown ? "shown" : "hidden");
    };
    return Column({.mainAxisSize = MainAxisSize::min,
                   .crossAxisAlignment = CrossAxisAlignment::start,
                   .spacing = 18,
                   .children = {field(kShownLabel, &shownText_, true), field(kHiddenLabel, &hiddenText_, false)}});
  }

 private:
  SecretEditingController shownText_, hiddenText_;
};
std::unique_ptr<StateBase> FieldsSpecimen::createState() const { return std::make_unique<FieldsSpecimenState>(); }

El language() {
  BoxDecoration d;
  d.color = WremColors::surface2();
  d.borderRadius = BorderRadius::circular(WremMetrics::buttonRadius);
  El sheet = make<Container>({.decoration = d,
                              .width = kSecretsSheetWidth,
                              .height = kSecretsSheetHeight,
                              .clip = true,
                              .child = make<LanguageSheet>({.onChosen = [](const std::string& code) {
                                if (code != loc::rememberedChoice()) rt::detach(loc::setAppLocale(code), "design language");
                              }})});
  El pick = builder([](BuildContext& ctx) {
    BuildContext* at = &ctx;
    return make<PressScale>(
        {.child = secretsText(kPickLabel, WremType::sans({.color = WremColors::amberText(), .size = 13})),
         .onTap = [at] { rt::detach(pickLanguage(*at), "design language"); },
         .label = kPickLabel});
  });
  return secretsSection(kLanguageLabel,
                        {Column({.mainAxisSize = MainAxisSize::min,
                                 .crossAxisAlignment = CrossAxisAlignment::start,
                                 .spacing = 16,
                                 .children = {secretsSpecimen("language sheet as it opens", sheet, "sheet"),
                                              sizedBox(kSecretsSheetWidth, std::nullopt, create<LanguageRow>()), pick}})});
}

El tools() {
  auto none = [] {};
  static const StrokePaths kSweep = strokePaths({"M4 7h16", "M9 7V4h6v3", "M6 7l1 13h10l1-13"});
  auto toolBox = [](El e) { return sizedBox(kSecretsToolWidth, std::nullopt, e); };
  std::vector<El> bars{
      toolBox(make<ToolBar>({.title = "holiday.jpg", .subtitle = "2.4 MB · JPEG",
                             .thumb = make<ToolThumb>({.noPicture = true, .size = 38})})),
      toolBox(make<ToolBar>({.title = "Clean a picture"}))};
  std::vector<El> buttons{
      toolBox(make<ToolWideButton>({.iconPaths = kSweep, .label = "Remove the details", .primary = true, .onTap = none})),
      toolBox(make<ToolWideButton>({.iconPaths = kSweep, .label = "Remove the details", .primary = true})),
      toolBox(make<ToolWideButton>({.label = "Choose another", .onTap = none})),
      toolBox(make<ToolWideButton>({.label = "Choose another"}))};
  std::vector<El> picks{
      toolBox(make<PickRow>({.id = "k7q2xwmb", .name = "Mira", .avatarSeed = "k7q2xwmb", .picked = true, .onTap = none})),
      toolBox(make<PickRow>({.id = "p4t9zr2c", .avatarSeed = "p4t9zr2c", .onTap = none}))};
  auto column = [](const char* name, std::vector<El> kids) {
    return secretsSpecimen(name, Column({.mainAxisSize = MainAxisSize::min, .spacing = 10, .children = std::move(kids)}),
                           name);
  };
  El barsAndPicks = Column({.mainAxisSize = MainAxisSize::min,
                            .spacing = 24,
                            .children = {column("tool bars", std::move(bars)), column("pick rows", std::move(picks))}});
  return secretsSection(kToolsLabel, {barsAndPicks, column("wide buttons", std::move(buttons))});
}

El secretsBack() {
  return builder([](BuildContext& ctx) {
    BoxDecoration d;
    d.color = WremColors::amber();
    d.borderRadius = BorderRadius::circular(WremMetrics::buttonRadius);
    return make<PressScale>(
        {.child = make<Container>(
             {.padding = EdgeInsets::symmetric(22, 12),
              .decoration = d,
              .child = secretsText(kBackLabel, WremType::sans({.color = WremColors::onAmber(), .size = 14, .weight = 600}))}),
         .onTap = [&ctx] { Navigator::of(ctx).maybePop(); },
         .label = kBackLabel,
         .radius = WremMetrics::buttonRadius});
  });
}

El secretsBody() {
  return builder([](BuildContext&) {
    El header = Row({.crossAxisAlignment = CrossAxisAlignment::center,
                     .children = {Expanded(Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                                   .spacing = 6,
                                                   .children = {excludeSemantics(secretsText(kPageLabel, WremType::serif(34))),
                                                                secretsCaption("PASS PAD · SECRET FIELD · LANGUAGE · TOOLS")}})),
                                  secretsBack()}});
    El top = Row({.crossAxisAlignment = CrossAxisAlignment::start,
                  .spacing = kSecretsCellGap,
                  .children = {pads(), secretsSection(kFieldsLabel, {create<FieldsSpecimen>()})}});
    El body = Column({.crossAxisAlignment = CrossAxisAlignment::start,
                      .spacing = 28,
                      .children = {header, top,
                                   Row({.crossAxisAlignment = CrossAxisAlignment::start,
                                        .spacing = kSecretsCellGap,
                                        .children = {language(), tools()}})}});
    return semanticsLabel(kPageLabel, coloredBox(WremColors::surface(),
                                                 make<SingleChildScrollView>({.physics = WremScrollBehavior::physics(),
                                                                              .padding = EdgeInsets::all(kSecretsSide),
                                                                              .child = std::move(body)})));
  });
}

}  // namespace

El secretsPage() {
  // The page follows the interface language, its direction included, as the
  // application's root does: a choice made on the language sheet redraws it.
  return make<ListenableBuilder>({.listenables = {&loc::localeRevision()}, .builder = [](BuildContext&, const El&) {
    const bool rtl = loc::isRightToLeftLanguage(loc::l10nLocale().language);
    return directionality(rtl ? TextDirection::rtl : TextDirection::ltr,
                          keyed(Key::of(loc::localeRevision().value()), wremThemed(buildWremTheme(), secretsBody())));
  }});
}

El secretsApp() {
  return make<Navigator>({.initialRoutes = {pageRoute([](BuildContext&) { return secretsPage(); }, {kPageName})}});
}

}  // namespace velmo::controls::design::secrets
