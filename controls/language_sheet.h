#pragma once
// The interface language: one bottom sheet that lists a choice to follow the
// system and the seventeen interface languages, each under its own name with
// a sample letter of its script (pickLanguage opens it and applies the
// choice), the text the settings show for the current choice
// (languageValue), and the welcome screen's language button (LanguageRow).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controls/entrance.h"
#include "controls/stroke_icon.h"
#include "runtime/task.h"
#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::controls {

// Opens the sheet and, when a value comes back that differs from the stored
// choice, applies it (and only then is the preference written).
rt::Task<void> pickLanguage(ui::BuildContext& ctx, bool fromSettings = true);
// The current choice as the settings show it: the native name of the current
// language, or "Match system (<name>)" (the phone's wording off the desktop).
std::string languageValue();
// The native name of an offered code; the code itself for any other.
std::string nativeLanguageName(const std::string& code);
// The sample glyph of a code and whether it is drawn italic (the code itself,
// upright, for a code without one).
struct LanguageSample {
  std::string glyph;
  bool italic = false;
};
LanguageSample languageSample(const std::string& code);

// The globe of the sheet's head and of the language button.
const StrokePaths& languageGlobePaths();

class LanguageSheet final : public ui::StatefulElement {
 public:
  struct Props {
    bool fromSettings = true;
    // Where the choice goes: closes the sheet with the value when absent.
    std::function<void(const std::string&)> onChosen;
  };
  explicit LanguageSheet(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;

  // Where row n (0 the system row, then 1 to 17) starts in the entrance.
  static double rowStart(int n);
  // Row n's progress at the entrance controller's value v (0 to 1, eased).
  static double rowProgress(int n, double v);
  // The subtitle of a language row: its name in the interface language, none
  // when that equals the native name apart from letter case.
  static std::optional<std::string> subtitleOf(const std::string& code);
};

class LanguageSheetState final : public ui::State<LanguageSheet> {
 public:
  void initState() override;
  void didChangeDependencies() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;

  // A row's action (the first of quick taps only).
  void choose(const std::string& value);
  const std::string& picked() const { return picked_; }
  const std::string& opened() const { return opened_; }
  bool busy() const { return busy_; }
  const ui::Controller& entrance() const { return in_; }
  // The row of the choice stored when the sheet opened.
  const ui::GlobalKey& openedRow() const { return openedRow_; }

 private:
  ui::El row(int n, ui::El leading, std::string title, std::optional<std::string> subtitle, const std::string& value);
  std::string picked_, opened_;
  bool busy_ = false;
  ui::Controller in_;
  Entrance entrance_;
  ui::GlobalKey openedRow_{"language opened row"};
  rt::ListenerHandle tick_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// One row of the sheet: the leading box, the title with its subtitle, the radio.
class LanguageSheetRow final : public ui::StatelessElement {
 public:
  struct Props {
    ui::El leading;
    std::string title;
    std::optional<std::string> subtitle;
    bool selected = false;
    std::function<void()> onTap;
  };
  explicit LanguageSheetRow(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
  // What a screen reader reads: the title, or the title, ", " and the subtitle.
  static std::string spoken(const std::string& title, const std::optional<std::string>& subtitle);
};

class LanguageRadio final : public ui::StatelessElement {
 public:
  struct Props {
    bool selected = false;
  };
  explicit LanguageRadio(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// A language's sample letter, always left to right and never scaled by the
// platform's text size.
class LanguageGlyph final : public ui::StatelessElement {
 public:
  struct Props {
    std::string code;
    bool selected = false;
  };
  explicit LanguageGlyph(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// The welcome screen's language button: opens the sheet (not from settings).
class LanguageRow final : public ui::StatelessElement {
 public:
  LanguageRow() = default;
  ui::El build(ui::BuildContext& ctx) const override;
};

}  // namespace velmo::controls
