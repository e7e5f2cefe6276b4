// The report of the script generator and of the script readers: the second form on the error
// stream, two key presses on a terminal, then the raised stop.
#pragma once

#include "common/fatalerror.h"

#define QB_SCRIPT_ERROR(message) ::qb::raisedError(__FILE__, __LINE__, (message), 2)
