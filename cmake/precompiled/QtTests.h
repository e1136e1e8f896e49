#pragma once

// Qt.h and GoogleTest, for the test programs of the application's core.

#include "Qt.h"

#include <gtest/gtest.h>
