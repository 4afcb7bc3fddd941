#pragma once

#include "core/Fine.h"
#include "link/Records.h"
