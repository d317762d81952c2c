#pragma once
// The properties every metadata fuzz target checks: a reader raises only the
// errors of a broken file, and every text it put into the report is clean
// (valid UTF-8, no U+0000..U+001F, no space at either end).
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "meta/meta_reader.h"
#include "runtime/utf8.h"

namespace velmo::fuzz {

inline void checkText(const std::string& s) {
  if (!rt::isValidUtf8(s)) std::abort();
  for (const unsigned char c : s)
    if (c < 0x20) std::abort();
  if (s.empty()) return;
  const auto spaceAt = [&](std::size_t i) { return s[i] == ' '; };
  if (spaceAt(0) || spaceAt(s.size() - 1)) std::abort();
  if (s.starts_with("\xc2\xa0") || s.ends_with("\xc2\xa0")) std::abort();
}

inline void checkReport(const meta::MetaReport& r) {
  for (const auto* t : {&r.make, &r.model, &r.software, &r.lens, &r.serialNumber, &r.owner, &r.copyright, &r.taken,
                        &r.offsetTime, &r.networkCountry, &r.liveId, &r.generator})
    if (*t) {
      if (t->value().empty()) std::abort();  // an empty text counts as absent
      checkText(**t);
    }
  for (const auto* l : {&r.textFields, &r.videoTags, &r.also, &r.sefNames, &r.aiFields, &r.tracks})
    for (const auto& s : *l) checkText(s);
}

// Runs one reader; the errors of a broken file are expected, anything else is a finding.
template <class F>
void expectOnlyBrokenFileErrors(F&& read) {
  try {
    read();
  } catch (const meta::Unreadable&) {
  } catch (const meta::IsoError&) {
  } catch (const std::out_of_range&) {
  } catch (const meta::MetaFormatError&) {
  } catch (const std::invalid_argument&) {
  } catch (const std::bad_alloc&) {
    std::abort();
  } catch (...) {
    std::abort();
  }
}

}  // namespace velmo::fuzz
