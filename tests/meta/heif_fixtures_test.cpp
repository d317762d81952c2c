// The HEIF fixture table (make_heif_fixtures.sh, made at test time): every
// picture read through a FileSource and compared with exiftool and heif-info,
// then sent through the gate and checked from outside: exiftool lists only the
// structure of the picture items and a scrubbed profile, the decoded pixels
// (alpha included) are the input's, and a second clean changes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "meta/file_source.h"
#include "meta/image_strip.h"
#include "meta/meta_reader.h"
#include "runtime/files.h"
#include "tests/meta/outside_tools.h"

using namespace velmo::meta;
using namespace velmo::metatest;
using heifjson = nlohmann::json;

namespace {

bool heifTagAllowed(const std::string& key) {
  static const std::set<std::string> groups = {"SourceFile", "ExifTool", "System", "File", "QuickTime", "Meta",
                                               "Composite", "ICC-header", "ICC_Profile", "ICC-meas", "ICC-view"};
  const std::string group = key.substr(0, key.find(':'));
  if (!groups.count(group)) return false;
  if (group.rfind("ICC", 0) == 0 || group == "ExifTool") return true;
  for (const char* w : {"Thumbnail", "GPS", "Make", "Model", "Date", "Exif", "XMP"})
    if (key.find(w) != std::string::npos && group != "System" && group != "File") return false;
  return true;
}

}  // namespace

TEST(HeifFixtures, ReaderAgreesAndTheGateHolds) {
  const char* dirEnv = std::getenv("META_FIXTURES");
  const char* scriptEnv = std::getenv("META_HEIF_SCRIPT");
  if (!dirEnv || !scriptEnv) GTEST_SKIP() << "run through ctest";
  if (std::system("command -v heif-enc >/dev/null && command -v heif-convert >/dev/null && command -v exiftool >/dev/null "
                  "&& command -v compare >/dev/null"))
    GTEST_SKIP() << "heif-enc, exiftool or ImageMagick missing (scripts/setup.sh installs them)";
  const std::string dir = std::string(dirEnv) + "_heif";
  ASSERT_EQ(std::system(("bash '" + std::string(scriptEnv) + "' '" + dir + "'").c_str()), 0);
  std::vector<std::pair<std::string, std::vector<std::string>>> rows;
  {
    std::ifstream table(dir + "/heif.tsv");
    for (std::string line; std::getline(table, line);) {
      const auto tab = line.find('\t');
      std::istringstream words(line.substr(tab + 1));
      std::vector<std::string> tokens;
      for (std::string w; words >> w;) tokens.push_back(w);
      rows.emplace_back(line.substr(0, tab), tokens);
    }
  }
  ASSERT_GE(rows.size(), 3u);
  for (const auto& [name, tokens] : rows) {
    SCOPED_TRACE(name);
    const std::string in = dir + "/" + name;
    const auto want = [&](const char* t) { return std::find(tokens.begin(), tokens.end(), t) != tokens.end(); };
    auto src = FileSource::open(in);
    const MetaReport r = readMetaStrict(*src);
    src->close();
    const heifjson e = heifjson::parse(shellOut("exiftool -q -j -n -G1 -a '" + in + "'"))[0];

    EXPECT_EQ(r.kind, MetaKind::heif);
    EXPECT_EQ(r.status, want("nothing") ? MetaStatus::nothing : MetaStatus::found);
    const auto lat = firstKey(e, {"Composite:GPSLatitude"});
    ASSERT_EQ(r.gps.has_value(), lat.has_value());
    EXPECT_EQ(r.gps.has_value(), want("gps"));
    if (r.gps) { EXPECT_NEAR(r.gps->lat, std::stod(*lat), 1e-6); }
    EXPECT_EQ(r.make, firstKey(e, {"IFD0:Make"}));
    EXPECT_EQ(r.model, firstKey(e, {"IFD0:Model"}));
    EXPECT_EQ(r.taken, firstKey(e, {"ExifIFD:DateTimeOriginal"}));
    // libheif refuses a file with a movie appended: its picture is heic_plain's.
    const std::string reference = want("motion") ? dir + "/heic_plain.heic" : in;
    const std::string info = shellOut("heif-info '" + reference + "'");
    std::size_t thumbs = 0;
    for (std::size_t p = 0; (p = info.find("thumbnail:", p)) != std::string::npos; ++p) ++thumbs;
    // A thumbnail grid counts once for each of its items (the grid and its tiles).
    EXPECT_GE(r.thumbnails, static_cast<std::int64_t>(thumbs));
    EXPECT_EQ(r.thumbnails > 0, thumbs > 0);
    EXPECT_EQ(r.thumbnails > 0, want("thumb"));
    EXPECT_EQ(r.hasXmp, want("xmp"));
    EXPECT_EQ(r.hasMotionVideo, want("motion"));
    EXPECT_EQ(std::find(r.also.begin(), r.also.end(), "colour profile name") != r.also.end(), want("icc"));

    // Through the gate.
    const auto bytes = pictureOf(velmo::rt::file(in)->readAsBytes());
    const Picture out = photoToSend(bytes);
    ASSERT_TRUE(out);
    if (want("motion")) {
      EXPECT_LT(out->size(), bytes->size());
    } else {
      EXPECT_EQ(out->size(), bytes->size());
    }
    const Picture again = photoToSend(out);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *out);
    const std::string outPath = dir + "/sent_" + name;
    velmo::rt::file(outPath)->writeAsBytes(*out);
    const heifjson s = heifjson::parse(shellOut("exiftool -q -j -G1 -a '" + outPath + "'"))[0];
    for (const auto& [key, value] : s.items()) EXPECT_TRUE(heifTagAllowed(key)) << key << " = " << value.dump();
    if (s.contains("ICC-header:ProfileDateTime")) {
      EXPECT_EQ(s.value("ICC-header:ProfileDateTime", ""), "0000:00:00 00:00:00");
    }
    const std::string aux = s.value("QuickTime:AuxiliaryImageType", "");
    EXPECT_TRUE(aux.empty() || aux.find("alpha") != std::string::npos || aux == "urn:mpeg:hevc:2015:auxid:1") << aux;

    // The same pixels, alpha included.
    const std::string a = dir + "/dec_in.png";
    const std::string b = dir + "/dec_out.png";
    ASSERT_EQ(std::system(("heif-convert '" + reference + "' '" + a + "' >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system(("heif-convert '" + outPath + "' '" + b + "' >/dev/null 2>&1").c_str()), 0);
    const std::string ae = shellOut("compare -metric AE '" + a + "' '" + b + "' null: 2>&1");
    EXPECT_EQ(std::atof(ae.c_str()), 0.0) << ae;
    EXPECT_EQ(shellOut("identify -format '%A' '" + a + "'"), shellOut("identify -format '%A' '" + b + "'"));
  }
}
