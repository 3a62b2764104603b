// The metadata engine's public face: inspect one file, scrub one file.
#pragma once

#include "engine/core/findings.h"
#include "engine/core/scrub.h"
