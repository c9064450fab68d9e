#pragma once

#include "tests/model/model_hub.h"

namespace brevo::model::testing {

// One scripted hub for the whole test program, serving the stand-in files; the process
// catalogue is pointed at it and pinned to the stand-ins' own digests before any test runs.
LocalHub& shared_hub();

}  // namespace brevo::model::testing
