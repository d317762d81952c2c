// The fixture table of the readers (make_fixtures.sh), every picture through the
// send gate and checked from outside: exiftool lists only tags of an allow-list
// per format, ImageMagick sees the same pixels and the same orientation, our
// reader reads nothing, and a second pass gives the output back unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "meta/image_strip.h"
#include "meta/meta_reader.h"
#include "runtime/files.h"
#include "tests/meta/outside_tools.h"

namespace {

using velmo::meta::Picture;
using velmo::metatest::shellOut;
using stripjson = nlohmann::json;

// What a cleaned picture may still show: facts of the file, the format's own
// structure, the JFIF and Adobe essentials, the one orientation and the colour
// profile (checked on its own below).
bool allowedTag(const std::string& key) {
  static const std::set<std::string> groups = {"ExifTool", "System", "File", "Composite", "PNG-pHYs", "RIFF",
                                               "GIF", "JFIF", "Adobe", "ICC-header", "ICC_Profile", "ICC-meas",
                                               "ICC-view", "ICC-chrm", "ICC-clrt"};
  static const std::set<std::string> keys = {"SourceFile", "IFD0:Orientation", "PNG:ImageWidth", "PNG:ImageHeight",
                                             "PNG:BitDepth", "PNG:ColorType", "PNG:Compression", "PNG:Filter",
                                             "PNG:Interlace", "PNG:Gamma", "PNG:SRGBRendering", "PNG:WhitePointX",
                                             "PNG:WhitePointY", "PNG:RedX", "PNG:RedY", "PNG:GreenX", "PNG:GreenY",
                                             "PNG:BlueX", "PNG:BlueY", "PNG:BackgroundColor", "PNG:ProfileName",
                                             "PNG:Transparency", "PNG:SignificantBits", "PNG:Palette",
                                             "PNG:PixelsPerUnitX", "PNG:PixelsPerUnitY", "PNG:PixelUnits"};
  if (keys.count(key)) return true;
  const auto colon = key.find(':');
  return colon != std::string::npos && groups.count(key.substr(0, colon));
}

}  // namespace

TEST(StripFixtures, EveryPictureThroughTheGate) {
  const char* dirEnv = std::getenv("META_FIXTURES");
  const char* scriptEnv = std::getenv("META_FIXTURE_SCRIPT");
  if (!dirEnv || !scriptEnv) GTEST_SKIP() << "run through ctest";
  if (std::system("command -v exiftool >/dev/null && command -v compare >/dev/null && command -v ffmpeg >/dev/null"))
    GTEST_SKIP() << "exiftool, ImageMagick or ffmpeg missing (scripts/setup.sh installs them)";
  const std::string dir = std::string(dirEnv) + "_strip";
  velmo::rt::plainFileSystem()->directory(dir)->create(true);
  ASSERT_EQ(std::system(("bash '" + std::string(scriptEnv) + "' '" + dir + "' >/dev/null").c_str()), 0);

  std::vector<std::string> names;
  {
    std::ifstream table(dir + "/table.tsv");
    for (std::string line; std::getline(table, line);) names.push_back(line.substr(0, line.find('\t')));
  }
  ASSERT_GE(names.size(), 14u);
  std::string outs;
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const auto in = velmo::meta::pictureOf(velmo::rt::file(dir + "/" + name)->readAsBytes());
    const Picture out = velmo::meta::photoToSend(in);
    ASSERT_TRUE(out);
    const Picture again = velmo::meta::photoToSend(out);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *out) << "a second pass changes the output";
    velmo::meta::MemorySource src(std::span<const std::uint8_t>(out->data(), out->size()));
    EXPECT_EQ(velmo::meta::readMetaStrict(src).status, velmo::meta::MetaStatus::nothing);
    const std::string outPath = dir + "/out_" + name;
    velmo::rt::file(outPath)->writeAsBytes(*out);
    outs += " '" + outPath + "'";

    // The same pixels, frame by frame, and the same orientation.
    const std::string frames = shellOut("identify -format '%n\\n' '" + dir + "/" + name + "' | head -1");
    const int count = std::max(1, std::atoi(frames.c_str()));
    for (int f = 0; f < count; ++f) {
      const std::string ae = shellOut("compare -metric AE '" + dir + "/" + name + "[" + std::to_string(f) + "]' '" +
                                      outPath + "[" + std::to_string(f) + "]' null: 2>&1");
      EXPECT_EQ(std::atof(ae.c_str()), 0.0) << "frame " << f << ": " << ae;
    }
    const auto turn = [&](const std::string& p) { return shellOut("exiftool -s3 -n -IFD0:Orientation '" + p + "'"); };
    EXPECT_EQ(turn(outPath), turn(dir + "/" + name));
  }

  stripjson all = stripjson::parse(shellOut("exiftool -q -a -G1 -j" + outs));
  ASSERT_EQ(all.size(), names.size());
  for (const auto& j : all) {
    const std::string source = j["SourceFile"];
    SCOPED_TRACE(source);
    for (const auto& [key, value] : j.items()) EXPECT_TRUE(allowedTag(key)) << key << " = " << value.dump();
    // A profile left is either scrubbed or a well-known one, whole.
    if (j.contains("ICC_Profile:ProfileDescription")) {
      const std::string desc = j["ICC_Profile:ProfileDescription"].dump();
      const bool scrubbed = j.value("ICC-header:ProfileDateTime", "") == "0000:00:00 00:00:00" &&
                            j.value("ICC-header:DeviceManufacturer", "x").empty() &&
                            j.value("ICC-header:DeviceModel", "x").empty() && j.value("ICC-header:ProfileID", 1) == 0;
      EXPECT_TRUE(scrubbed || desc.find("sRGB") != std::string::npos) << desc;
      EXPECT_EQ(desc.find("Camera"), std::string::npos) << desc;
    }
  }
}
