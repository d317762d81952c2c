// The fixture table (make_fixtures.sh, made into the build tree at test time):
// every file is read through a FileSource and compared with exiftool's view of
// it, and shows the findings of its row; every clean twin reads `nothing`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "meta/file_source.h"
#include "meta/meta_reader.h"

using namespace velmo::meta;
using json = nlohmann::json;

namespace {

std::optional<std::string> firstOf(const json& j, std::initializer_list<const char*> keys) {
  for (const char* k : keys) {
    if (!j.contains(k)) continue;
    const json& v = j[k];
    return v.is_string() ? v.get<std::string>() : v.dump();
  }
  return std::nullopt;
}

bool anyGroup(const json& j, std::initializer_list<const char*> prefixes) {
  for (const auto& [k, v] : j.items())
    for (const char* p : prefixes)
      if (k.rfind(p, 0) == 0) return true;
  return false;
}

bool has(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

MetaReport readFile(const std::string& path) {
  auto src = FileSource::open(path);
  try {
    MetaReport r = readMetaStrict(*src);
    src->close();
    return r;
  } catch (...) {
    src->close();
    throw;
  }
}

}  // namespace

TEST(MetaFixtures, AgainstExiftool) {
  const char* dirEnv = std::getenv("META_FIXTURES");
  const char* scriptEnv = std::getenv("META_FIXTURE_SCRIPT");
  if (!dirEnv || !scriptEnv) GTEST_SKIP() << "run through ctest";
  if (std::system("command -v exiftool >/dev/null && command -v convert >/dev/null && command -v ffmpeg >/dev/null"))
    GTEST_SKIP() << "exiftool, ImageMagick or ffmpeg missing (scripts/setup.sh installs them)";
  const std::string dir = dirEnv;
  ASSERT_EQ(std::system(("bash '" + std::string(scriptEnv) + "' '" + dir + "'").c_str()), 0);

  std::vector<std::pair<std::string, std::vector<std::string>>> rows;
  {
    std::ifstream table(dir + "/table.tsv");
    std::string line;
    while (std::getline(table, line)) {
      const auto tab = line.find('\t');
      std::istringstream words(line.substr(tab + 1));
      std::vector<std::string> tokens;
      for (std::string w; words >> w;) tokens.push_back(w);
      rows.emplace_back(line.substr(0, tab), tokens);
    }
  }
  ASSERT_GE(rows.size(), 14u);
  std::string files;
  for (const auto& [name, tokens] : rows) files += " '" + dir + "/" + name + "'";
  ASSERT_EQ(std::system(("exiftool -q -j -n -G1 -a" + files + " > '" + dir + "/exiftool.json'").c_str()), 0);
  json all;
  std::ifstream(dir + "/exiftool.json") >> all;
  std::map<std::string, json> tool;
  for (const auto& j : all) {
    const std::string source = j["SourceFile"];
    tool[source.substr(source.rfind('/') + 1)] = j;
  }

  for (const auto& [name, tokens] : rows) {
    SCOPED_TRACE(name);
    const MetaReport r = readFile(dir + "/" + name);
    const json& e = tool.at(name);
    const auto want = [&](const char* t) { return has(tokens, t); };

    // Our reader against exiftool: the position, the texts and the flags.
    const auto lat = firstOf(e, {"Composite:GPSLatitude", "XMP-exif:GPSLatitude"});
    const auto lon = firstOf(e, {"Composite:GPSLongitude", "XMP-exif:GPSLongitude"});
    ASSERT_EQ(r.gps.has_value(), lat && lon);
    if (r.gps) {
      EXPECT_NEAR(r.gps->lat, std::stod(*lat), 1e-6);
      EXPECT_NEAR(r.gps->lon, std::stod(*lon), 1e-6);
    }
    EXPECT_EQ(r.make, firstOf(e, {"IFD0:Make", "XMP-tiff:Make"}));
    EXPECT_EQ(r.model, firstOf(e, {"IFD0:Model", "XMP-tiff:Model"}));
    EXPECT_EQ(r.software, firstOf(e, {"IFD0:Software", "XMP-xmp:CreatorTool"}));
    EXPECT_EQ(r.taken, firstOf(e, {"ExifIFD:DateTimeOriginal", "IFD0:ModifyDate", "ExifIFD:CreateDate"}));
    EXPECT_EQ(r.offsetTime,
              firstOf(e, {"ExifIFD:OffsetTime", "ExifIFD:OffsetTimeOriginal", "ExifIFD:OffsetTimeDigitized"}));
    EXPECT_EQ(r.owner, firstOf(e, {"IFD0:Artist", "ExifIFD:OwnerName"}));
    EXPECT_EQ(r.copyright, firstOf(e, {"IFD0:Copyright"}));
    EXPECT_EQ(r.hasXmp, anyGroup(e, {"XMP-"}));
    EXPECT_EQ(r.hasIptc, anyGroup(e, {"IPTC:", "Photoshop:"}));
    EXPECT_EQ(r.hasComment, e.contains("File:Comment") || e.contains("ExifIFD:UserComment"));
    EXPECT_EQ(r.exifThumbBytes > 0, e.contains("IFD1:ThumbnailImage"));
    EXPECT_EQ(r.hasSecondPicture, anyGroup(e, {"MPF"}));
    std::string desc = firstOf(e, {"ICC_Profile:ProfileDescription"}).value_or("");
    std::transform(desc.begin(), desc.end(), desc.begin(), [](unsigned char c) { return std::tolower(c); });
    const bool namedProfile = !desc.empty() && desc != "srgb" && desc != "srgb iec61966-2.1" && desc != "display p3";
    EXPECT_EQ(has(r.also, "colour profile name"), namedProfile);

    // The findings of the row.
    EXPECT_EQ(r.status, want("nothing") ? MetaStatus::nothing : MetaStatus::found);
    if (want("nothing")) {
      EXPECT_FALSE(r.anything());
    }
    EXPECT_EQ(r.gps.has_value(), want("gps"));
    EXPECT_EQ(r.make.has_value(), want("make"));
    EXPECT_EQ(r.model.has_value(), want("model"));
    EXPECT_EQ(r.lens, want("lens") ? std::optional<std::string>("VX Lens 35mm") : std::nullopt);
    EXPECT_EQ(r.serialNumber, want("serial") ? std::optional<std::string>("SN-0042") : std::nullopt);
    EXPECT_EQ(r.software.has_value(), want("software"));
    EXPECT_EQ(r.taken.has_value(), want("taken"));
    EXPECT_EQ(r.offsetTime.has_value(), want("offset"));
    EXPECT_EQ(r.owner.has_value(), want("owner"));
    EXPECT_EQ(r.copyright.has_value(), want("copyright"));
    EXPECT_EQ(r.hasXmp, want("xmp"));
    EXPECT_EQ(r.hasIptc, want("iptc"));
    EXPECT_EQ(r.hasComment, want("comment"));
    EXPECT_EQ(r.exifThumbBytes > 0, want("thumb"));
    EXPECT_EQ(has(r.also, "colour profile name"), want("icc"));
    EXPECT_EQ(!r.textFields.empty(), want("texts"));
    EXPECT_EQ(r.aiFields, want("ai") ? std::vector<std::string>{"parameters"} : std::vector<std::string>{});
    EXPECT_EQ(r.hasSaveTime, want("savetime"));
    EXPECT_EQ(has(r.also, "chunk prVt"), want("chunk"));
    EXPECT_EQ(r.trailingBytes > 0, want("trailing"));
    EXPECT_EQ(r.hasMotionVideo, want("motion"));
    if (r.gps) {
      EXPECT_NEAR(*r.gps->altitude, 35, 1e-9);
    }
  }
}
