// No colour outside the theme definition: the design system's controls, the
// screens, the wide layout and the screens of the application core and the
// desktop start read their colours from the theme. A source scan finds what
// would hold a colour of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The source without its comments and the contents of its string and
// character literals (so a colour named in a comment or a text is not one).
std::string codeOnly(const std::string& src) {
  std::string out;
  out.reserve(src.size());
  std::size_t i = 0;
  while (i < src.size()) {
    const char c = src[i];
    const char next = i + 1 < src.size() ? src[i + 1] : '\0';
    if (c == '/' && next == '/') {
      while (i < src.size() && src[i] != '\n') ++i;
    } else if (c == '/' && next == '*') {
      const std::size_t end = src.find("*/", i + 2);
      i = end == std::string::npos ? src.size() : end + 2;
      out += ' ';
    } else if (c == 'R' && next == '"') {
      // A raw string: R"delim( ... )delim"
      const std::size_t open = src.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string close = ")" + src.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = src.find(close, open);
      i = end == std::string::npos ? src.size() : end + close.size();
      out += "\"\"";
    } else if (c == '"' || (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(src[i - 1]))))) {
      // A string or character literal (a digit separator such as 1'000 is not one).
      ++i;
      while (i < src.size() && src[i] != c && src[i] != '\n') i += src[i] == '\\' ? 2 : 1;
      ++i;
      out += c;
      out += c;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// What counts as a colour literal:
//   - an ARGB constant written as eight hex digits with a non-zero alpha
//     (0xFF112233, 0x24F59E0B); masks such as 0x00FF0000 are not colours;
//   - a colour made from numbers: Color(...) or Color{...} of a literal,
//     fromARGB / fromRGBO of literals;
//   - the rgb(...), rgba(...) and argb(...) helpers.
std::vector<std::string> colourLiterals(const std::string& source) {
  static const std::regex kPatterns[] = {
      std::regex(R"(\b0[xX](?!00)[0-9A-Fa-f]{8}(?![0-9A-Fa-f'])[uUlL]*)"),
      std::regex(R"(\bColor\s*[({]\s*(0[xX][0-9A-Fa-f']+|[0-9][0-9']*)[uUlL]*\s*[)}])"),
      std::regex(R"(\b(fromARGB|fromRGBO)\s*\(\s*[0-9.])"),
      std::regex(R"(\b(rgb|rgba|argb)\s*\()"),
  };
  const std::string code = codeOnly(source);
  std::vector<std::string> found;
  for (const auto& re : kPatterns) {
    for (std::sregex_iterator it(code.begin(), code.end(), re), end; it != end; ++it) found.push_back(it->str());
  }
  return found;
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool isSource(const fs::path& p) {
  const auto ext = p.extension().string();
  return ext == ".cpp" || ext == ".h" || ext == ".inc";
}

// The theme definition: the only files that hold colours.
bool isThemeDefinition(const std::string& rel) { return rel.rfind("controls/theme", 0) == 0; }

// A file of the application core or the desktop start is a screen when it
// builds elements: it includes the toolkit or the design system.
bool buildsScreens(const std::string& source) {
  static const std::regex kToolkit(R"(#include\s+"(ui|controls)/)");
  return std::regex_search(source, kToolkit);
}

}  // namespace

TEST(ColourLiterals, WhatCountsAsAColour) {
  struct Case {
    const char* code;
    bool colour;
  };
  const Case cases[] = {
      {"ui::Color surface = ui::Color(0xFF2B2621);", true},
      {"constexpr std::uint32_t kBg = 0xFF112233u;", true},
      {"return {0x24F59E0B, 0x1FA55F06};", true},
      {"Color c{0x80FFFFFF};", true},
      {"Color(4278190080)", true},
      {"Color::fromARGB(255, 10, 20, 30)", true},
      {"Color::fromRGBO(10, 20, 30, 0.5)", true},
      {"paint.color = rgb(12, 34, 56);", true},
      {"auto c = rgba(0, 0, 0, 0.4);", true},
      {"Color(WremColors::surface())", false},
      {"WremColors::ink().withAlpha(0xCC)", false},
      {"redMask = 0x00FF0000;", false},
      {"constexpr long kMagic = 0x0102;", false},
      {"std::uint64_t big = 0x0123456789ABCDEF;", false},
      {"// the old ground was 0xFF0F1012", false},
      {"/* Color(0xFF000000) */ int x = 1;", false},
      {"trace(\"colour 0xFF112233 refused\");", false},
      {"R\"(Color(0xFF000000))\"", false},
      {"Color(color)", false},
      {"int n = 1'000'000;", false},
      {"groupColor(3)", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!colourLiterals(c.code).empty(), c.colour) << c.code;
  }
}

TEST(ColourLiterals, NoneOutsideTheThemeDefinition) {
  const char* root = std::getenv("VELMO_SOURCE");
  ASSERT_TRUE(root) << "VELMO_SOURCE is not set";
  const fs::path src(root);
  struct Folder {
    const char* name;
    bool screensOnly;  // only the files that build elements
  };
  const Folder folders[] = {{"controls", false}, {"screens", false}, {"wide", false}, {"app", true}, {"desktop", true}};
  int scanned = 0;
  std::string offenders;
  for (const auto& folder : folders) {
    const fs::path dir = src / folder.name;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file() || !isSource(entry.path())) continue;
      const std::string rel = fs::relative(entry.path(), src).generic_string();
      if (isThemeDefinition(rel)) continue;
      const std::string source = readAll(entry.path());
      if (folder.screensOnly && !buildsScreens(source)) continue;
      ++scanned;
      for (const auto& lit : colourLiterals(source)) offenders += "\n  " + rel + ": " + lit;
    }
  }
  EXPECT_GT(scanned, 0) << "no sources found under " << src;
  EXPECT_TRUE(offenders.empty()) << "colours outside the theme definition (take them from WremColors):" << offenders;
}
