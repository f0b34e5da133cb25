/*
 * Both settings live in one process-wide state, and the getters return references into it.
 */
#include "engine/graphics_settings.h"

#include "engine/reset.h"

namespace engine {
namespace {

struct GraphicsState {
  bool pipelineBatching = false;
  // Starts non-null with both switches off; null only once a caller sets it.
  std::shared_ptr<RenderPipelineAsset> pipeline = std::make_shared<RenderPipelineAsset>();
};

}  // namespace

bool& GraphicsSettings::PipelineBatching() { return ProcessState<GraphicsState>().pipelineBatching; }

const std::shared_ptr<RenderPipelineAsset>& GraphicsSettings::CurrentRenderPipeline() {
  // Copy the pointer to keep an asset across a later set.
  return ProcessState<GraphicsState>().pipeline;
}

void GraphicsSettings::SetCurrentRenderPipeline(std::shared_ptr<RenderPipelineAsset> asset) {
  ProcessState<GraphicsState>().pipeline = std::move(asset);
}

}  // namespace engine
