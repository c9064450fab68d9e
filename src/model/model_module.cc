/*
 * Wires up the module's shared state: the service must be created before the slot, because the
 * slot's loader receives a shared pointer to it and would otherwise be handed a null one.
 */
#include "model/model_module.h"

namespace brevo::model {

std::shared_ptr<ModelModuleState> init_model_module(std::shared_ptr<settings::SettingsManager> settings,
                                                    std::optional<std::filesystem::path> preinstalled_models,
                                                    onnx::BlockingExecutor executor) {
  auto state = std::make_shared<ModelModuleState>();
  state->service = std::make_shared<ModelService>(std::move(settings), std::move(preinstalled_models));
  state->slot = std::make_shared<TranscriberSlot>(
      std::make_shared<ServiceTranscriberLoader>(state->service, std::move(executor)));
  return state;
}

}  // namespace brevo::model
