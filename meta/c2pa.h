#pragma once
// Content credentials (manifests in JUMBF boxes): not parsed in full, only
// searched for the product that made the picture, an AI-made declaration and
// a position in an Exif assertion.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "meta/meta_reader.h"

namespace velmo::meta {

struct Credentials {
  bool found = false;  // the bytes are a credentials store
  std::optional<std::string> generator;
  bool aiMade = false;
  std::optional<double> lat;
  std::optional<double> lon;
};

Credentials readCredentials(std::span<const std::uint8_t> bytes);
// Copies the findings; setting hasCredentials is the caller's decision.
void takeCredentials(const Credentials& c, MetaReport& report);

// The text of a CBOR text string whose head is at `at` (1 to 200 bytes, UTF-8
// with bad sequences replaced, trimmed), or absent.
std::optional<std::string> cborTextAt(std::span<const std::uint8_t> bytes, std::size_t at);

}  // namespace velmo::meta
