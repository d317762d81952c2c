#pragma once
// Bringing sealed folders into the sealed state: the sweep that seals plain
// files left under a folder (through a ".sealing" temporary that replaces the
// file only once it reads back whole), the checks, zero-filling in place, and the
// placeholder files of the hidden containers.
#include <span>
#include <string>

#include "runtime/files.h"
#include "runtime/task.h"

namespace velmo::desktop {

struct SealSweep {
  int sealed = 0;
  int resumed = 0;
  int failed = 0;
};

// Fails (after trying every file) with the file-system error "<n> stayed plain".
SealSweep sealPlainUnder(const std::string& folder);
// The sweep of one folder on a worker with the sealed layer (a snapshot).
rt::Task<SealSweep> sealUnderJob(std::string folder);
void sealOne(const std::string& path);
void dropTmp(const std::string& path);
bool opensWhole(const std::string& path);
bool isPlainFile(const std::string& path);
void zeroFile(const std::string& path);
// Overwrites a file's whole length with zeros in place, through whichever
// file system the handle belongs to.
void zeroContents(rt::File& f);
bool zeroBlock(std::span<const std::uint8_t> bytes);
void makePlaceholders(const std::string& docs);

}  // namespace velmo::desktop
