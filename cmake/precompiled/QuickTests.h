#pragma once

// Quick.h and GoogleTest, for the test programs of the panel, its screens and the tray.

#include "Quick.h"

#include <gtest/gtest.h>
