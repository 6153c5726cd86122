#pragma once

#include "VeilbrookPlatform/Error.h" // IWYU pragma: export
