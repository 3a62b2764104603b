// The metadata engine's public face: inspect one file, scrub one file.
#pragma once

#include "engine/findings.h"
#include "engine/scrub.h"
