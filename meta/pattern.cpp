#define PCRE2_CODE_UNIT_WIDTH 8
#include "meta/pattern.h"

#include <pcre2.h>

#include <memory>
#include <stdexcept>

namespace velmo::meta {

Pattern::Pattern(std::string_view pattern, bool anchoredToEnd) {
  int err = 0;
  PCRE2_SIZE at = 0;
  const std::uint32_t options = anchoredToEnd ? PCRE2_DOLLAR_ENDONLY : 0;
  auto* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &err, &at,
                             nullptr);
  if (!code) throw std::logic_error("pattern does not compile: " + std::string(pattern));
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // without JIT the interpreter runs
  code_ = code;
}

Pattern::~Pattern() { pcre2_code_free(static_cast<pcre2_code*>(code_)); }

std::optional<std::vector<std::optional<std::string_view>>> Pattern::find(std::string_view text,
                                                                          std::size_t from) const {
  if (from > text.size()) return std::nullopt;
  auto* code = static_cast<pcre2_code*>(code_);
  const std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> md(
      pcre2_match_data_create_from_pattern(code, nullptr), pcre2_match_data_free);
  if (!md) throw std::bad_alloc();
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, md.get(), nullptr);
  // The compiled form runs on a small stack of its own; when a text needs more,
  // the interpreter (which keeps its work on the heap) answers instead.
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
    rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, PCRE2_NO_JIT, md.get(),
                     nullptr);
  if (rc == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
  if (rc <= 0) return std::nullopt;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
  const std::uint32_t pairs = pcre2_get_ovector_count(md.get());
  std::vector<std::optional<std::string_view>> groups(pairs);
  for (std::uint32_t i = 0; i < pairs && i < static_cast<std::uint32_t>(rc); ++i) {
    if (ov[2 * i] == PCRE2_UNSET) continue;
    groups[i] = text.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]);
  }
  return groups;
}

std::string Pattern::quote(std::string_view literal) {
  std::string out;
  for (const char c : literal) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace velmo::meta
