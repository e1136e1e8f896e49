#include "kit/writeback/WriteBackService.h"
