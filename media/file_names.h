#pragma once
// File names that come from peers, cleaned before they are shown, saved or
// handed on; the type suffix of the application's own stored copies; and the
// names under which the application writes files for the user.
//
// A shown name loses what could hide, reorder or disguise parts of it
// (direction marks, invisible code points, joiners outside joining scripts)
// and has its decomposed letters composed. A clean name also loses the
// characters file systems refuse, has inner extensions defused (report.pdf.exe
// becomes report_pdf.exe) and is cut to 200 bytes of UTF-8 at a character
// boundary.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::media {

inline constexpr std::size_t kNameBudget = 200;

// The name as shown: direction marks and hidden code points out, joiners kept
// only between joining scripts, composed, trimmed; "file" when nothing is left.
std::string shownFileName(const std::optional<std::string>& name);

// The cleaned name. forcedExt (without the dot) replaces the extension unless
// mayStay answers true for the lower-cased extension; the replaced one joins
// the base after "_".
std::string cleanFileName(const std::optional<std::string>& name, const std::optional<std::string>& forcedExt,
                          const std::function<bool(const std::string&)>& mayStay);

// Canonical composition without reordering: Hangul by rule, pairs from the
// table (generated from the Unicode Character Database).
std::u32string composed(std::u32string_view cps);

// The code points that never show (controls, format fillers, variation
// selectors, tags) and the combining marks (categories Mn and Me).
bool hiddenCodePoint(char32_t cp);
bool markCodePoint(char32_t cp);
// The text without its combining marks.
std::string noMarks(std::string_view text);

// "." and the lower-cased last extension when the name ends in "." and 1 to 8
// ASCII letters or digits; empty otherwise.
std::string typeLeaf(std::string_view name);

// UTF-8 text from bytes that may not be UTF-8: every byte that does not begin a
// whole, well-formed character becomes U+FFFD.
std::string lossyUtf8(std::string_view bytes);

// Names of the files the application saves for the user. plain: the launcher
// icon is disguised, so the names carry no trace of the product. Local time.
std::string nameStamp(const std::tm& local);  // yyyyMMdd_HHmmss
std::string cameraName(bool plain, bool video, std::int64_t nowMs);
std::string backupName(bool plain, std::int64_t nowMs);
std::string cardName(std::string_view ext, std::string_view name, bool plain);
std::string notesName(std::string_view day, std::string_view ext, bool plain);
// The same at the application clock's current time.
std::string cameraNameNow(bool plain, bool video);
std::string backupNameNow(bool plain);

// The size of the built-in composition table (for its generator's check).
std::size_t compositionPairs();

}  // namespace velmo::media
