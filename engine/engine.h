// The metadata engine's public face: inspect one file, scrub one file, and the table of formats
// behind both.
#pragma once

#include "engine/core/findings.h"
#include "engine/core/registry.h"
#include "engine/core/scrub.h"
