#pragma once
// The TIFF structure every picture format carries its Exif data in: the camera,
// the software, the people, the times, the position, and how much else it holds.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "meta/meta_reader.h"

namespace velmo::meta {

struct TiffInfo {
  int orientation = 1;
  std::optional<std::string> make;
  std::optional<std::string> model;
  std::optional<std::string> software;
  std::optional<std::string> lens;
  std::optional<std::string> serialNumber;
  std::optional<std::string> owner;
  std::optional<std::string> copyright;
  std::optional<std::string> taken;
  std::optional<std::string> offsetTime;
  std::optional<double> lat;
  std::optional<double> lon;
  std::optional<double> altitude;
  std::optional<double> gpsErrorMetres;
  std::optional<double> fNumber;
  std::optional<double> exposureSeconds;
  bool locationBlanked = false;
  bool hasMakerNotes = false;
  bool hasComment = false;
  std::int64_t thumbBytes = 0;
  std::int64_t otherTags = 0;
  std::optional<std::string> liveId;
};

// A TIFF block (an Exif block without its "Exif" 00 00 head); absent when it is
// not a readable TIFF structure. Never raises for bad content.
std::optional<TiffInfo> readTiff(std::span<const std::uint8_t> block);

// Reads an Exif block into the report; a block that is not readable (and not
// all zeros) adds the line "exif that cannot be read".
void takeExif(std::span<const std::uint8_t> block, MetaReport& report);

}  // namespace velmo::meta
