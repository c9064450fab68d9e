#include "transcribe_core/resources/model_resources.h"

namespace brevo::transcribe {

// Paths are value types, so the copy shares nothing with the original.
ModelResources model_resources_clone(const ModelResources& resources) { return resources; }

}  // namespace brevo::transcribe
