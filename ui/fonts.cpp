#include "ui/fonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <unordered_map>

#include "runtime/files.h"

namespace velmo::ui::fonts {
namespace {

bool isDir(const std::string& p) { return !p.empty() && rt::typeOf(p) == rt::EntityType::directory; }

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

std::string programDir() {
  const std::string p = rt::ownProgramPath();
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

struct Registry {
  bool registered = false;
  std::set<std::string> families;  // lower case
  bool listed = false;
};
Registry& reg() {
  static auto* r = new Registry();
  return *r;
}

void listFamilies() {
  auto& r = reg();
  r.families.clear();
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoFontFamily** fams = nullptr;
  int n = 0;
  pango_font_map_list_families(map, &fams, &n);
  for (int i = 0; i < n; ++i) r.families.insert(lower(pango_font_family_get_name(fams[i])));
  g_free(fams);
  r.listed = true;
}

// Families the type scale names that are installed under another name.
const std::unordered_map<std::string, std::string>& aliases() {
  static const auto* m = new std::unordered_map<std::string, std::string>{
      {"noto sans cyrillic", "Noto Sans"},
      {"noto serif cyrillic", "Noto Serif"},
      {"noto sans vietnamese", "Noto Sans"},
      {"noto sans sc", "Noto Sans CJK SC"},
      {"noto sans tc", "Noto Sans CJK TC"},
  };
  return *m;
}

}  // namespace

std::vector<std::string> appFontDirs() {
  std::vector<std::string> dirs;
  if (const char* env = std::getenv("VELMO_FONT_DIR"); env && *env) {
    std::string all(env);
    std::size_t start = 0;
    while (start <= all.size()) {
      const auto colon = all.find(':', start);
      const std::string d = all.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      if (isDir(d)) dirs.push_back(d);
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  if (auto p = programDir(); !p.empty() && isDir(p + "/data/fonts")) dirs.push_back(p + "/data/fonts");
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
    const std::string d = std::string(pw->pw_dir) + "/.local/share/fonts/velmo";
    if (isDir(d) && std::find(dirs.begin(), dirs.end(), d) == dirs.end()) dirs.push_back(d);
  }
  return dirs;
}

void ensureRegistered() {
  auto& r = reg();
  if (r.registered) return;
  r.registered = true;
  bool added = false;
  FcConfig* cfg = FcConfigGetCurrent();
  for (const auto& d : appFontDirs()) {
    if (FcConfigAppFontAddDir(cfg, reinterpret_cast<const FcChar8*>(d.c_str()))) added = true;
  }
  if (added) {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
  }
  listFamilies();
}

bool hasFamily(const std::string& family) {
  ensureRegistered();
  return reg().families.count(lower(family)) > 0;
}

std::optional<std::string> aliasOf(const std::string& family) {
  if (auto it = aliases().find(lower(family)); it != aliases().end()) return it->second;
  return std::nullopt;
}

const std::string& defaultFamily() {
  static const std::string f = "Noto Sans";
  return f;
}

std::string resolveFamilies(const std::string& family, const std::vector<std::string>& fallback) {
  ensureRegistered();
  std::vector<std::string> out;
  auto add = [&](const std::string& name) {
    if (name.empty()) return;
    std::string use;
    if (hasFamily(name)) {
      use = name;
    } else if (auto it = aliases().find(lower(name)); it != aliases().end() && hasFamily(it->second)) {
      use = it->second;
    } else {
      return;
    }
    for (const auto& o : out) {
      if (lower(o) == lower(use)) return;
    }
    out.push_back(use);
  };
  add(family);
  for (const auto& f : fallback) add(f);
  add(defaultFamily());
  std::string list;
  for (const auto& f : out) {
    list += f;
    list += ',';
  }
  list += "sans-serif";
  return list;
}

PangoContext* context(bool rtl) {
  static PangoContext* ctx[2] = {nullptr, nullptr};
  PangoContext*& c = ctx[rtl ? 1 : 0];
  if (!c) {
    ensureRegistered();
    c = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_cairo_context_set_resolution(c, 96);
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(c, fo);
    cairo_font_options_destroy(fo);
    pango_context_set_round_glyph_positions(c, FALSE);
    pango_context_set_base_dir(c, rtl ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
    pango_context_set_language(c, pango_language_get_default());
  }
  return c;
}

}  // namespace velmo::ui::fonts
