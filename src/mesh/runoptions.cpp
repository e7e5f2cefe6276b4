#include "mesh/runoptions.h"
