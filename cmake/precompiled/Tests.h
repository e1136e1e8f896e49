#pragma once

// Standard.h and GoogleTest, for the test programs.

#include "Standard.h"

#include <gtest/gtest.h>
