#pragma once
// Reads Project Wycheproof vector files where they stand.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runtime/encoding.h"

namespace velmo::testing {

inline nlohmann::json wycheproof(const std::string& file) {
  std::ifstream in(std::string(VELMO_TESTDATA) + "/wycheproof/" + file);
  if (!in) throw std::runtime_error("missing test vectors " + file);
  return nlohmann::json::parse(in);
}

inline std::vector<std::uint8_t> unhex(const nlohmann::json& v) {
  auto b = rt::fromHex(v.get<std::string>());
  if (!b) throw std::runtime_error("bad hex in vectors");
  return *b;
}

// Calls fn(group, test) for every test of the file; counts them.
template <class Fn>
int eachVector(const nlohmann::json& doc, Fn fn) {
  int n = 0;
  for (const auto& g : doc["testGroups"]) {
    for (const auto& t : g["tests"]) {
      fn(g, t);
      ++n;
    }
  }
  return n;
}

}  // namespace velmo::testing
