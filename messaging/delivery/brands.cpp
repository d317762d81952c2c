// Phone makers and their guides.
#include "messaging/delivery/brands.h"

#include <algorithm>
#include <cctype>

#include "runtime/codec.h"

namespace velmo::messaging::delivery {

namespace {

std::string makerTidy(std::string_view s) {
  std::size_t a = 0;
  std::size_t b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  std::string out(s.substr(a, b - a));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct MakerWords {
  PhoneBrand brand;
  std::vector<std::string> words;
};

// In the order makers are tried.
const std::vector<MakerWords>& makerWords() {
  static const std::vector<MakerWords> table = {
      {PhoneBrand::xiaomi, {"xiaomi", "redmi", "poco"}},
      {PhoneBrand::huawei, {"huawei", "honor"}},
      {PhoneBrand::oneplus, {"oneplus"}},
      {PhoneBrand::oppo, {"oppo", "realme"}},
      {PhoneBrand::vivo, {"vivo", "iqoo"}},
      {PhoneBrand::samsung, {"samsung"}},
  };
  return table;
}

bool makerWordIn(const std::string& s, const std::vector<std::string>& words) {
  return std::find(words.begin(), words.end(), s) != words.end();
}

}  // namespace

std::string brandName(PhoneBrand brand) {
  switch (brand) {
    case PhoneBrand::xiaomi:
      return "xiaomi";
    case PhoneBrand::huawei:
      return "huawei";
    case PhoneBrand::oppo:
      return "oppo";
    case PhoneBrand::vivo:
      return "vivo";
    case PhoneBrand::samsung:
      return "samsung";
    case PhoneBrand::oneplus:
      return "oneplus";
    case PhoneBrand::other:
      return "other";
  }
  return "other";
}

PhoneBrand brandOf(std::string_view manufacturer, std::string_view brand) {
  const std::string m = makerTidy(manufacturer);
  const std::string b = makerTidy(brand);
  for (const MakerWords& maker : makerWords()) {
    if (makerWordIn(m, maker.words) || makerWordIn(b, maker.words)) return maker.brand;
  }
  return PhoneBrand::other;
}

std::optional<BrandGuide> brandGuide(PhoneBrand brand) {
  const std::string letRun = "miuiAutostartLetVelmoRunIn";
  switch (brand) {
    case PhoneBrand::xiaomi:
      return BrandGuide{"batteryGuideXiaomiTitle",
                        "batteryGuideXiaomi",
                        {"batteryGuideXiaomiStep1", "batteryGuideXiaomiStep2", "batteryGuideXiaomiStep3"},
                        "batteryGuideXiaomiAfter"};
    case PhoneBrand::huawei:
      return BrandGuide{letRun, "batteryGuideHuawei", {}, std::nullopt};
    case PhoneBrand::oppo:
      return BrandGuide{letRun, "batteryGuideOppo", {}, std::nullopt};
    case PhoneBrand::vivo:
      return BrandGuide{letRun, "batteryGuideVivo", {}, std::nullopt};
    case PhoneBrand::samsung:
      return BrandGuide{letRun, "batteryGuideSamsung", {}, std::nullopt};
    case PhoneBrand::oneplus:
      return BrandGuide{letRun, "batteryGuideOnePlus", {}, std::nullopt};
    case PhoneBrand::other:
      return std::nullopt;
  }
  return std::nullopt;
}

rt::Task<PhoneBrand> phoneBrand(const rt::MethodChannel& platform) {
  try {
    auto asking = platform.invokeMethod("phoneMaker");
    const codec::Value answer = co_await asking;
    auto textAt = [&answer](const char* key) {
      if (!answer.isMap()) return std::string();
      const codec::Value* v = answer.get(key);
      const std::string* s = v ? v->asString() : nullptr;
      return s ? *s : std::string();
    };
    co_return brandOf(textAt("manufacturer"), textAt("brand"));
  } catch (...) {
    co_return PhoneBrand::other;
  }
}

rt::Task<std::optional<BrandGuide>> makerGuide(const rt::MethodChannel& platform) {
  auto finding = phoneBrand(platform);
  const PhoneBrand brand = co_await finding;
  co_return brandGuide(brand);
}

}  // namespace velmo::messaging::delivery
