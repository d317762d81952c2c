#pragma once
// The map of a movie file: its tracks, what each is for, which survive a
// cleaning (picture, sound, subtitle), and exactly which bytes of the media
// data belong to the samples of which track, from sample tables and from movie
// fragments. Also the timed metadata cameras keep as data tracks (telemetry
// in "gpmd" entries, camera motion in "camm" entries) and the compressor-name
// fields of picture tracks. Any fault raises IsoError.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "meta/iso.h"

namespace velmo::meta {

enum class TrackRole { picture, sound, subtitle, timecode, data };

TrackRole trackRole(const std::string& handler, const std::optional<std::string>& auxUrn);

struct Mp4Track {
  IsoBox trak;
  std::int64_t trackId = 0;
  std::string handler;    // of the "mdia" "hdlr"; empty when none
  std::string entryType;  // format of the first sample description
  std::optional<std::string> auxUrn;
  std::int64_t sampleCount = 0;
  Ranges samples;
  std::vector<std::int64_t> chunkOffsets;
  // One constant sample size: the real extent of each chunk is not trusted.
  bool openEnded = false;
  std::vector<IsoBox> handlers;  // "mdia"'s "hdlr", then every "hdlr" of "minf"
  std::optional<IsoBox> tkhd;
  std::optional<IsoBox> mdhd;
  std::optional<IsoBox> stsd;

  TrackRole role() const { return trackRole(handler, auxUrn); }
  // Timecode and data tracks go when a movie is cleaned.
  bool kept() const {
    const TrackRole r = role();
    return r != TrackRole::timecode && r != TrackRole::data;
  }
};

struct Mp4Layout {
  std::vector<IsoBox> boxes;  // the top-level boxes
  std::optional<IsoBox> moov;
  std::vector<IsoBox> moovBoxes;
  std::vector<Mp4Track> tracks;

  std::vector<IsoBox> mdats() const;
  // Every sample range of every kept track, track by track.
  Ranges keptSamples() const;
};

struct TimedData {
  std::int64_t fixes = 0;  // position fixes
  bool motion = false;     // motion-sensor data
};

Mp4Layout readMp4LayoutOf(ByteSource& source, const std::vector<IsoBox>& boxes, BoxCounter& counter);
// The 32-byte compressor-name field of each visual sample entry of a picture track.
std::vector<std::pair<std::int64_t, std::int64_t>> compressorNames(ByteSource& source, const Mp4Track& track,
                                                                   BoxCounter& counter);
// Telemetry of a "gpmd" or "camm" track, reading at most 8 MiB of its samples.
TimedData timedData(ByteSource& source, const Mp4Track& track);

}  // namespace velmo::meta
