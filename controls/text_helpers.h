#pragma once
// Small text helpers the sheets and fields are made of: OwnedText (a sheet's
// own text controller, made with the sheet and let go with it), WrittenDir
// (a field that follows the direction of what is typed into it: the first
// letter decides) and languageNameHere (an interface language named in the
// interface language in force).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/element.h"
#include "ui/text.h"
#include "ui/text_input.h"

namespace velmo::controls {

// The writing direction of a text: right to left at a first letter of a
// right-to-left script, left to right at any other first letter, none when
// the text has no letter (the field then follows its surroundings).
std::optional<ui::TextDirection> writtenDirection(std::string_view text);

// A sheet's content built with a text controller of its own: the controller
// is made with `initial` when the sheet is first built, handed to every
// rebuild of `builder` (so what was typed stays), and disposed with the sheet.
class OwnedText final : public ui::StatefulElement {
 public:
  struct Props {
    std::string initial;
    std::function<ui::El(ui::BuildContext&, ui::TextEditingController&)> builder;
  };
  explicit OwnedText(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// Builds its content for the writing direction of the controller's text and
// builds again only when that direction changes (typing within one direction
// rebuilds nothing here). A new controller takes the listener over and the
// direction is found again at once. The controller belongs to the caller.
class WrittenDir final : public ui::StatefulElement {
 public:
  struct Props {
    ui::TextEditingController* controller = nullptr;
    std::function<ui::El(std::optional<ui::TextDirection>)> builder;
  };
  explicit WrittenDir(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class WrittenDirState final : public ui::State<WrittenDir> {
 public:
  void initState() override;
  void didUpdateElement(const WrittenDir& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  std::optional<ui::TextDirection> direction() const { return dir_; }

 private:
  void listen(ui::TextEditingController* c);
  void check();
  std::optional<ui::TextDirection> dir_;
  ui::TextEditingController* listening_ = nullptr;
  rt::ListenerId id_ = 0;
};

// The name of an interface language ("en", ..., "zh_Hant", "ar") in the
// interface language in force; the code is compared exactly, and any other
// code ("zh_hant", "sv") is given back as it is.
std::string languageNameHere(std::string_view code);

}  // namespace velmo::controls
