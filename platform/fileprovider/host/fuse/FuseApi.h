#pragma once

// The one include of libfuse's low-level API, at the version the host is written against.

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>
