#include "controls/text_helpers.h"

#include <array>
#include <utility>

#include "l10n/l10n.h"
#include "l10n/marked.h"

namespace velmo::controls {

std::optional<ui::TextDirection> writtenDirection(std::string_view text) {
  switch (loc::writtenDir(text)) {
    case loc::TextDir::rtl:
      return ui::TextDirection::rtl;
    case loc::TextDir::ltr:
      return ui::TextDirection::ltr;
    case loc::TextDir::none:
      break;
  }
  return std::nullopt;
}

// ---- OwnedText --------------------------------------------------------------------------------------------------

namespace {

class OwnedTextState final : public ui::State<OwnedText> {
 public:
  void initState() override { ctrl_ = std::make_unique<ui::TextEditingController>(element().props.initial); }
  void dispose() override { ctrl_.reset(); }
  ui::El build(ui::BuildContext& ctx) override {
    const auto& b = element().props.builder;
    return b ? b(ctx, *ctrl_) : nullptr;
  }

 private:
  std::unique_ptr<ui::TextEditingController> ctrl_;
};

}  // namespace

std::unique_ptr<ui::StateBase> OwnedText::createState() const { return std::make_unique<OwnedTextState>(); }

// ---- WrittenDir -------------------------------------------------------------------------------------------------

std::unique_ptr<ui::StateBase> WrittenDir::createState() const { return std::make_unique<WrittenDirState>(); }

void WrittenDirState::initState() {
  ui::TextEditingController* c = element().props.controller;
  dir_ = c ? writtenDirection(c->text()) : std::nullopt;
  listen(c);
}

void WrittenDirState::didUpdateElement(const WrittenDir& old) {
  if (old.props.controller == element().props.controller) return;
  listen(element().props.controller);
  // The new controller's text decides at once (this build is under way already).
  ui::TextEditingController* c = element().props.controller;
  dir_ = c ? writtenDirection(c->text()) : std::nullopt;
}

void WrittenDirState::dispose() { listen(nullptr); }

void WrittenDirState::listen(ui::TextEditingController* c) {
  if (listening_) listening_->removeListener(id_);
  listening_ = c;
  id_ = c ? c->addListener([this] { check(); }) : 0;
}

void WrittenDirState::check() {
  if (!listening_) return;
  const auto next = writtenDirection(listening_->text());
  if (next == dir_) return;
  setState([&] { dir_ = next; });
}

ui::El WrittenDirState::build(ui::BuildContext&) {
  const auto& b = element().props.builder;
  return b ? b(dir_) : nullptr;
}

// ---- Language names ---------------------------------------------------------------------------------------------

std::string languageNameHere(std::string_view code) {
  using Name = std::string (loc::AppLocalizations::*)() const;
  struct Row {
    std::string_view code;
    Name name;
  };
  static const std::array<Row, 17> kRows = {{
      {"en", &loc::AppLocalizations::languageNameEn},
      {"de", &loc::AppLocalizations::languageNameDe},
      {"fr", &loc::AppLocalizations::languageNameFr},
      {"es", &loc::AppLocalizations::languageNameEs},
      {"pt", &loc::AppLocalizations::languageNamePt},
      {"it", &loc::AppLocalizations::languageNameIt},
      {"pl", &loc::AppLocalizations::languageNamePl},
      {"ru", &loc::AppLocalizations::languageNameRu},
      {"uk", &loc::AppLocalizations::languageNameUk},
      {"tr", &loc::AppLocalizations::languageNameTr},
      {"zh", &loc::AppLocalizations::languageNameZh},
      {"zh_Hant", &loc::AppLocalizations::languageNameZhHant},
      {"vi", &loc::AppLocalizations::languageNameVi},
      {"id", &loc::AppLocalizations::languageNameId},
      {"hi", &loc::AppLocalizations::languageNameHi},
      {"fa", &loc::AppLocalizations::languageNameFa},
      {"ar", &loc::AppLocalizations::languageNameAr},
  }};
  for (const Row& r : kRows) {
    if (r.code == code) return (loc::l10n().*r.name)();
  }
  return std::string(code);
}

}  // namespace velmo::controls
