#pragma once

// The readers for untrusted text live with the shared types, where the engine and the sample
// library reach them without depending on the plug-in core.
#include "shared/UntrustedText.h"
