#pragma once

// The whole widget kit in one include.

#include "instrument/inst.h"
#include "instrument/instframes.h"
#include "instrument/instindicators.h"
#include "instrument/instinputs.h"
#include "instrument/insttabs.h"
