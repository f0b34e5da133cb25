#pragma once
// The render pipeline's switches that a game sets at start-up. Nothing is drawn on this
// machine, so they are flags the rest of the engine reads; they keep the contract that a
// start-up sets them before the first frame. Process-wide, reset between tests; main thread.

#include <memory>

namespace engine {

// The pipeline asset in use: the kind that has both a batcher and dynamic batching.
struct RenderPipelineAsset {
  bool useBatcher = false;
  bool supportsDynamicBatching = false;
};

struct GraphicsSettings {
  // The engine-wide switch for batching draw calls of the render pipeline.
  static bool& PipelineBatching();
  // The current pipeline asset; null when the app uses none (then its switches are absent).
  static const std::shared_ptr<RenderPipelineAsset>& CurrentRenderPipeline();
  static void SetCurrentRenderPipeline(std::shared_ptr<RenderPipelineAsset> asset);
};

}  // namespace engine
