// The video fixture table (make_video_fixtures.sh, made at test time): every
// clip read through a FileSource and compared with exiftool and ffprobe, then
// stripped in place and checked from outside: exiftool finds no place, maker,
// software, tag value or date, ffmpeg sees the same packets of every kept
// stream, and the count of what is left is 0.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "meta/file_source.h"
#include "meta/meta_reader.h"
#include "meta/mp4_strip.h"
#include "runtime/files.h"
#include "tests/meta/outside_tools.h"

using namespace velmo::meta;
using namespace velmo::metatest;
using videojson = nlohmann::json;

namespace {

MetaReport videoRead(const std::string& path) {
  auto src = FileSource::open(path);
  MetaReport r = readMetaStrict(*src);
  src->close();
  return r;
}

std::string videoTime(std::chrono::system_clock::time_point t) {
  const auto secs = std::chrono::floor<std::chrono::seconds>(t);
  const auto day = std::chrono::floor<std::chrono::days>(secs);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss hms{secs - day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d:%02u:%02u %02ld:%02ld:%02ld", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()), long(hms.hours().count()), long(hms.minutes().count()), long(hms.seconds().count()));
  return buf;
}

// "<type>/<tag>" of every stream ffprobe lists.
std::vector<std::string> probeStreams(const std::string& path) {
  std::istringstream lines(shellOut("ffprobe -v error -show_entries stream=codec_type,codec_tag_string -of csv=p=0 '" +
                                      path + "'"));
  std::vector<std::string> out;
  for (std::string l; std::getline(lines, l);)
    if (!l.empty()) out.push_back(l);
  return out;
}

// The packet checksums of the picture and sound streams.
std::string packets(const std::string& path) {
  return shellOut("ffmpeg -v error -i '" + path + "' -map 0:v? -map 0:a? -c copy -f framemd5 - | grep -v '^#'");
}

bool videoTagAllowed(const std::string& key, const videojson& value) {
  const auto colon = key.find(':');
  const std::string group = key.substr(0, colon);
  const std::string tag = colon == std::string::npos ? "" : key.substr(colon + 1);
  if (group == "UserData" || group == "Keys" || group == "ItemList") return false;
  for (const char* w : {"GPS", "Make", "Model", "Software", "Encoder", "Author", "Comment", "Location"})
    if (tag.find(w) != std::string::npos) return false;
  if (tag.find("Date") != std::string::npos && group != "System")
    return value.is_string() && (value.get<std::string>().empty() || value.get<std::string>() == "0000:00:00 00:00:00");
  if (tag == "HandlerDescription" || tag == "CompressorName")
    return value.is_string() && value.get<std::string>().empty();
  return true;
}

}  // namespace

TEST(VideoFixtures, ReaderAgreesAndStrippingHolds) {
  const char* dirEnv = std::getenv("META_FIXTURES");
  const char* scriptEnv = std::getenv("META_VIDEO_SCRIPT");
  if (!dirEnv || !scriptEnv) GTEST_SKIP() << "run through ctest";
  if (std::system("command -v exiftool >/dev/null && command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null"))
    GTEST_SKIP() << "exiftool or ffmpeg missing (scripts/setup.sh installs them)";
  const std::string dir = std::string(dirEnv) + "_video";
  ASSERT_EQ(std::system(("bash '" + std::string(scriptEnv) + "' '" + dir + "'").c_str()), 0);

  std::vector<std::pair<std::string, std::vector<std::string>>> rows;
  {
    std::ifstream table(dir + "/videos.tsv");
    for (std::string line; std::getline(table, line);) {
      const auto tab = line.find('\t');
      std::istringstream words(line.substr(tab + 1));
      std::vector<std::string> tokens;
      for (std::string w; words >> w;) tokens.push_back(w);
      rows.emplace_back(line.substr(0, tab), tokens);
    }
  }
  ASSERT_GE(rows.size(), 7u);
  for (const auto& [name, tokens] : rows) {
    SCOPED_TRACE(name);
    const std::string in = dir + "/" + name;
    const auto want = [&](const char* t) { return std::find(tokens.begin(), tokens.end(), t) != tokens.end(); };
    const MetaReport r = videoRead(in);
    const videojson e = videojson::parse(shellOut("exiftool -q -j -n -G1 -a '" + in + "'"))[0];

    // Our reader against exiftool and ffprobe.
    EXPECT_EQ(r.kind, MetaKind::mp4);
    EXPECT_EQ(r.status, MetaStatus::found);
    const auto lat = firstKey(e, {"Composite:GPSLatitude"});
    const auto lon = firstKey(e, {"Composite:GPSLongitude"});
    ASSERT_EQ(r.gps.has_value(), lat && lon);
    EXPECT_EQ(r.gps.has_value(), want("gps"));
    if (r.gps) {
      EXPECT_NEAR(r.gps->lat, std::stod(*lat), 1e-6);
      EXPECT_NEAR(r.gps->lon, std::stod(*lon), 1e-6);
    }
    EXPECT_EQ(r.make, firstKey(e, {"UserData:Make", "Keys:Make"}));
    EXPECT_EQ(r.model, firstKey(e, {"UserData:Model", "Keys:Model"}));
    EXPECT_EQ(r.make.has_value(), want("make"));
    EXPECT_EQ(r.software.has_value(), want("software"));
    EXPECT_EQ(r.taken.has_value(), want("taken"));
    ASSERT_EQ(r.created.has_value(), want("created"));
    if (r.created) {
      EXPECT_EQ(videoTime(*r.created), firstKey(e, {"QuickTime:CreateDate"}).value_or(""));
    }
    EXPECT_TRUE(r.hasTimeStamps);
    EXPECT_TRUE(r.hasHandlerNames);
    const auto streams = probeStreams(in);
    const bool probedTimecode = std::any_of(streams.begin(), streams.end(), [](const std::string& s) {
      return s.find("tmcd") != std::string::npos;
    });
    EXPECT_EQ(r.hasTimecode, probedTimecode);
    EXPECT_EQ(r.hasTimecode, want("timecode"));
    ASSERT_EQ(r.tracks.size(), streams.size());
    for (std::size_t i = 0; i < streams.size(); ++i) {
      const std::string entry = r.tracks[i].substr(r.tracks[i].find('/') + 1);
      EXPECT_NE(streams[i].find(entry), std::string::npos) << streams[i] << " / " << r.tracks[i];
    }
    EXPECT_EQ(r.also.size(), static_cast<std::size_t>(want("box") + want("trailer")));

    // Stripped in place.
    const std::string out = dir + "/stripped_" + name;
    ASSERT_EQ(std::system(("cp '" + in + "' '" + out + "'").c_str()), 0);
    ASSERT_EQ(stripMp4Sync(out), std::optional<bool>(true));
    const std::int64_t inLength = velmo::rt::file(in)->length();
    const std::int64_t outLength = velmo::rt::file(out)->length();
    if (want("box") || want("trailer")) {
      EXPECT_LT(outLength, inLength);
    } else {
      EXPECT_EQ(outLength, inLength);
    }
    EXPECT_EQ(mp4MetadataCountSync(out), std::optional<std::int64_t>(0));
    const auto once = velmo::rt::file(out)->readAsBytes();
    ASSERT_EQ(stripMp4Sync(out), std::optional<bool>(true));
    EXPECT_EQ(velmo::rt::file(out)->readAsBytes(), once) << "a second strip changed bytes";

    const videojson s = videojson::parse(shellOut("exiftool -q -j -n -G1 -a '" + out + "'"))[0];
    for (const auto& [key, value] : s.items()) EXPECT_TRUE(videoTagAllowed(key, value)) << key << " = " << value.dump();
    const std::string before = packets(in);
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(packets(out), before);
    std::vector<std::string> kept;
    for (const auto& st : streams)
      if (st.find("tmcd") == std::string::npos) kept.push_back(st);
    EXPECT_EQ(probeStreams(out), kept);
  }
}
