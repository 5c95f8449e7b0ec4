#include "core/Processor.h"

#include <gtest/gtest.h>

TEST (ParameterLayout, placeholder) { EXPECT_TRUE (true); }
