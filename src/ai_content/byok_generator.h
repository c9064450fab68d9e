#pragma once

#include <memory>

#include "ai_content/generation_run.h"

namespace brevo::byok {
class ByokService;
}

namespace brevo::ai_content {

// Generators for the user's providers, each with the provider's key read when the run begins.
ByokGeneratorFactory byok_generator_factory(std::shared_ptr<byok::ByokService> service);

}  // namespace brevo::ai_content
