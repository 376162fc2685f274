#include <gtest/gtest.h>
TEST(Gamepad, Placeholder) {}
