#pragma once
// Fixed patterns over Latin-1 texts (PCRE2, byte mode: each byte one character),
// compiled once. PCRE2 keeps its backtracking on the heap, so a 1 MiB text
// cannot overflow the stack.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::meta {

class Pattern {
 public:
  // Throws std::logic_error when the pattern does not compile (a fault of ours).
  explicit Pattern(std::string_view pattern, bool anchoredToEnd = false);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // The first match at or after `from`: the groups, 0 the whole match; a group
  // that took no part is absent.
  std::optional<std::vector<std::optional<std::string_view>>> find(std::string_view text,
                                                                   std::size_t from = 0) const;
  bool matches(std::string_view text) const { return find(text).has_value(); }

  // The text with the pattern characters escaped, to match it literally.
  static std::string quote(std::string_view literal);

 private:
  void* code_ = nullptr;
};

}  // namespace velmo::meta
