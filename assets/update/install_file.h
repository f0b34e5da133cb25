#pragma once
// Installing files of the cache folder without ever leaving a torn file where a good one
// stood, and the durability the update tasks keep. Used by the unpack copies and the
// version switch. Main thread only.
//
// Durability of what the update tasks write into the cache:
// - Against a killed process, at any moment: a name holds the old file or the new one
//   whole. Catalogue files and copied bundles are written beside their names and renamed
//   over them; downloads write in place, where a partial file is shorter than the catalogue
//   says and so never taken as cached.
// - Against a power loss: no file that the unpack or the switch wrote is under a name that
//   an installed catalogue gives before its bytes are on the disk. Catalogue files are
//   flushed one by one: the switch installs them with InstallFileCopy (the sibling, then
//   the rename, then the folder); the first start copies them with InstallFileMove (a lost
//   rename means a copy again at the next start). Bundles are flushed by batch
//   (InstallBatch), never one by one on a copy's or a download's own path: the switch
//   flushes every bundle it downloaded, then the folder, before it installs the catalogue
//   naming them; the unpack renames a copied bundle onto its name only once the copy is
//   flushed, and ends once every file and the folder are. A power loss may
//   lose the rename of a copy (the bundle then loads from the shipped content and a later
//   unpack copies it again), never expose a torn one.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/file_util.h"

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

// Finished files flushed and installed together, sliced across frames. A file is handed in
// once it is written whole, its write-back to the disk started by its writer
// (engine::Durability::Started, engine::StartWriteback). Step hands each file to the
// engine's asynchronous flush (engine::StartFileFlush: the main thread never waits for the
// disk) and, once a file's flush is done, renames it over its name when it has one, in the
// order the files were handed in. Once the last file is in and through, the folder is
// flushed the same way, so that the names are on the disk too. Handing in a file, moving
// one and the folder's flush are each one slice of a per-frame share of time that all
// batches spend together (2 ms, at least one slice a frame), so that no batch makes a frame
// long.
class InstallBatch {
 public:
  // All files of the batch lie in `folder`.
  explicit InstallBatch(std::string folder);

  // Hands in the finished file `written`. Without `target` it is flushed where it is; with
  // one, it is renamed over `target` once it is flushed (the install points Flushed and
  // Renamed are notified for it, as by InstallFileMove).
  void Add(std::string written, std::string target = {});

  // Goes on with the files that wait, within this frame's share. `last`: nothing more will
  // be handed in, and the folder is flushed once every file is through. True once that is
  // done (with `last`). A file that cannot be flushed or moved is dropped with its reason
  // kept in Errors(): a sibling is removed and its target left as it was; a file flushed in
  // place stays where it is. A folder that cannot be flushed adds its reason too (the files
  // stay installed: their bytes are on the disk).
  bool Step(bool last);

  // The reasons of the failures so far (files dropped, a folder not flushed), in order.
  const std::vector<std::string>& Errors() const { return _errors; }

 private:
  struct File {
    std::string written;
    std::string target;  // empty: flushed in place
    std::unique_ptr<engine::AsyncFlush> flush;  // once handed in
  };

  // Moves a flushed file onto its target, or drops it when its flush failed.
  void Install(const File& file);

  const std::string _folder;
  std::deque<File> _files;   // in the order handed in: the first `_handed` are flushing
  std::size_t _handed = 0;
  std::unique_ptr<engine::AsyncFlush> _folderFlush;
  bool _folderFlushed = true;  // no new name waits for the folder's flush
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
