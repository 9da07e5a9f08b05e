// The main of every test program: the project's folders and Qt's offscreen
// platform become environment defaults, so a test binary behaves the same
// whether CTest, a debugger or a person starts it.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("VX8_SOURCE_DIR", VX8_TEST_SOURCE_DIR, 0);
  setenv("VX8_BINARY_DIR", VX8_TEST_BINARY_DIR, 0);
  setenv("VX8_PROGRAM_DIR", VX8_TEST_PROGRAM_DIR, 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
