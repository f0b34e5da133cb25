#pragma once
// The task that the asset facade's initialisation returns: it brings the two catalogue
// files into the cache folder when the cache lacks them (copied from the shipped content,
// falling back to the content server in the online variant) and then builds the catalogue
// index. Stepped on the default asset runner; callers wait for it and read its status and
// progress. The offline and online variants end in Success even when a step failed: the
// catalogue is then built from whatever the cache holds. Main thread only.

#include <memory>

#include "tasks/sequence_task_collection.h"
#include "tasks/task.h"

namespace Ostrel::Asset {

class InitializationTask : public Task {
 protected:
  InitializationTask() = default;
};

namespace detail {

// The three variants share their shape: a sequence of steps made at the start.
class SequencedInitializationTask : public InitializationTask {
 public:
  float Progress() const override;

 protected:
  // `download`: whether a missing catalogue file may be fetched from the content server;
  // `editor`: the simulation variant, which only builds the catalogue.
  SequencedInitializationTask(bool editor, bool download);
  void OnStart() override;
  TaskStatus OnProcess() override;

 private:
  const std::shared_ptr<SequenceTaskCollection> _taskList;
  const bool _editor;
  const bool _download;
};

}  // namespace detail

// The simulation variant (`Const::Simulate`): builds the catalogue and nothing else.
class EditorInitializationTask final : public detail::SequencedInitializationTask {
 public:
  EditorInitializationTask() : SequencedInitializationTask(true, false) {}
};

// `Const::Offline`: copies missing catalogue files from the shipped content only.
class OfflineInitializationTask final : public detail::SequencedInitializationTask {
 public:
  OfflineInitializationTask() : SequencedInitializationTask(false, false) {}
};

// The usual variant: missing catalogue files are copied, or downloaded when the shipped
// content lacks them.
class OnlineInitializationTask final : public detail::SequencedInitializationTask {
 public:
  OnlineInitializationTask() : SequencedInitializationTask(false, true) {}
};

}  // namespace Ostrel::Asset
