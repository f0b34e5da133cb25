#pragma once
// Installing files of the cache folder without ever leaving a torn file where a good one
// stood, and the durability every writer of the cache keeps. Used by the unpack copies and
// the version switch. Main thread only.
//
// Durability:
// - Against a killed process, at any moment: a name in the cache holds the old file or the
//   new one whole. New content is written beside its name and renamed over it (catalogue
//   files, copied bundles), or written in place under a name that no installed catalogue
//   gives yet (downloaded bundles, whose names carry their hash).
// - Against a power loss: a name that an installed catalogue gives never points at bytes
//   that are not on the disk. Catalogue files are flushed one by one with their folder
//   (InstallFileCopy: the sibling, then the rename, then the folder). Bundles are flushed
//   by batch (InstallBatch), never one by one on the copy's or the download's own path: the
//   version switch flushes every bundle the new catalogue names, then the folder, before
//   it installs that catalogue; the unpack renames a copied bundle onto its name only once
//   the copy is flushed, in groups, and ends once every group is. A power loss may lose
//   the rename of a copy (the bundle then loads from the shipped content and a later
//   unpack copies it again), never expose a torn one.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Ostrel::Asset {

// The sibling an install of `target` writes before renaming it: target + ".install".
std::string InstallSiblingPath(const std::string& target);

// Copies the bytes of `source` over `target` through the sibling; `source` stays. Missing
// parent folders of `target` are made. Throws std::runtime_error naming the file and the
// reason when anything fails (a missing source, a full disk); `target` is then untouched
// and the sibling removed.
void InstallFileCopy(const std::string& source, const std::string& target);

// Flushes the finished file `source` (a sibling written by someone else, e.g. a web
// request) and renames it over `target`; the folder itself is not flushed. Throws
// std::runtime_error as above; on failure `source` is removed and `target` untouched.
void InstallFileMove(const std::string& source, const std::string& target);

// Finished files flushed and installed together, in groups, sliced across frames. A file is
// handed in once it is written whole (its write-back to the disk starts then), and waits.
// A group is every file waiting when Step seals it; its files are flushed one after the
// other (back to back, so that on a journaling file system one commit serves most), each
// renamed over its name when it has one, and then the folder is flushed. Each flush, rename
// and the folder's flush is one slice of a per-frame share of time that all batches spend
// together (4 ms, at least one slice a frame), so that no batch makes a frame long.
class InstallBatch {
 public:
  // All files of the batch lie in `folder`, which is flushed after each group.
  explicit InstallBatch(std::string folder);

  // Hands in the finished file `written`. Without `target` it is flushed where it is; with
  // one, it is renamed over `target` once it is flushed (the install points Flushed and
  // Renamed are notified for it, as by InstallFileMove).
  void Add(std::string written, std::string target = {});

  // Goes on with the group being installed, and seals the next one when at least
  // `minBytes` bytes wait (0: whatever waits), within this frame's share. True when no file
  // handed in waits or is being installed. A file that cannot be flushed or moved is
  // dropped with its reason kept in Errors(): a sibling is removed and its target left as
  // it was; a file flushed in place stays where it is. A folder that cannot be flushed adds
  // its reason too (the group's files stay installed: their bytes are on the disk).
  bool Step(std::uint64_t minBytes = 0);

  // The reasons of the files dropped so far, in order.
  const std::vector<std::string>& Errors() const { return _errors; }

 private:
  struct File {
    std::string written;
    std::string target;  // empty: flushed in place
  };

  // Flushes one file of the sealed group and moves it onto its target.
  void Install(const File& file);

  const std::string _folder;
  std::vector<File> _files;    // the sealed group first (`_group` files), then those waiting
  std::size_t _group = 0;      // files of the sealed group
  std::size_t _next = 0;       // the group's next file to install
  std::uint64_t _waiting = 0;  // bytes of the files behind the group
  std::vector<std::string> _errors;
};

namespace detail {

// The moments at which an install touches the disk, in order.
enum class InstallPoint {
  SiblingOpened,  // the sibling was created (empty)
  ChunkWritten,   // one more piece of the content is in the sibling
  Flushed,        // the sibling is complete and on disk
  Renamed,        // the sibling has replaced the target
};

// Test seam: called at each point above with the install's target. Tests use it to kill
// a process in the middle of an install. Empty by default.
using InstallHook = std::function<void(InstallPoint point, const std::string& target)>;
void SetInstallHook(InstallHook hook);

}  // namespace detail

}  // namespace Ostrel::Asset
