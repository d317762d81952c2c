#pragma once
// The type scale: every text is drawn in one of three faces (sans, serif,
// mono), and each style asked for follows the script of the interface
// language. Persian and Arabic take the Arabic faces with the Latin ones as
// first fallbacks; Vietnamese takes its own sans face; letter spacing and
// italics are dropped for the joined scripts (Persian, Arabic) and for Hindi,
// whose lines are also never set tighter than 1.3. The language is read at
// every call, never cached, so a language change shows at the next build.
#include <optional>
#include <string>
#include <vector>

#include "controls/theme_colors.h"
#include "ui/element.h"
#include "ui/text.h"

namespace velmo::controls {

// The interface language is written in a joined script ("fa", "ar").
bool joinedScript();
// The interface language is written in Devanagari ("hi").
bool devanagari();

// The letter spacing to use: 0 in the joined scripts and Devanagari, else as given.
double track(double letter);
// The emphasis font style: upright in the joined scripts and Devanagari, else italic.
ui::FontStyle slant();

// What a style is asked for with (designated initialisers; the rest default).
struct SansStyle {
  std::optional<Color> color;  // WremColors::text() when none
  double height = 1.5;
  double letter = 0;
  double size = 13;
  int weight = ui::FontWeight::normal;
};
struct SerifStyle {
  std::optional<Color> color;
  double height = 1.05;
  bool italic = false;
  double letter = -0.015;
  int weight = ui::FontWeight::normal;
};
struct MonoStyle {
  std::optional<Color> color;
  double letter = 0.12;
  int weight = ui::FontWeight::medium;
};

class WremType {
 public:
  using Sans = SansStyle;
  using Serif = SerifStyle;
  using Mono = MonoStyle;

  static ui::TextStyle sans(const Sans& s = {});
  static ui::TextStyle serif(double size, const Serif& s = {});
  static ui::TextStyle mono(double size, const Mono& m = {});

  // The families of the interface language's script and their fallbacks, in order.
  static const std::string& sansFamily();
  static const std::string& serifFamily();
  static const std::string& monoFamily();
  static const std::vector<std::string>& sansFallbackNow();
  static const std::vector<std::string>& serifFallbackNow();
  static const std::vector<std::string>& monoFallbackNow();

  // A line height as set: raised to 1.3 in Devanagari when below it.
  static double lineHeight(double height);

  // The page title: serif 18, italic (as slant gives it), in text.
  static ui::TextStyle pageTitle();
  // A message body: sans 14 at the given line height, in onAmber on the
  // accent (the own bubbles without media), else in text.
  static ui::TextStyle message(bool onAccent, double height = 1.4);
};

// A section heading above a settings card: its title in the section style,
// a heading for screen readers, 28 above and 10 below, 12 at the start and the
// end (none at the sides when flush). Built in controls/rows.cpp.
class WremSection final : public ui::StatelessElement {
 public:
  struct Props {
    std::string title;
    bool flush = false;
  };
  explicit WremSection(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;

  // A section head: sans 14, weight 600 (also on the variable weight axis), in
  // amberText, line height 1.3, letter spacing 0.1.
  static ui::TextStyle style();
};

}  // namespace velmo::controls
