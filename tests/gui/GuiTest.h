#pragma once
// What the window tests share: one QApplication on the offscreen platform
// and the screenshots a reviewer looks at (build/test-screenshots/).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>
#include <filesystem>

namespace guitest {

inline QApplication& app() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "vx8_gui_test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

inline void saveShot(QWidget& w, const char* name) {
  const char* bin = std::getenv("VX8_BINARY_DIR");
  const std::filesystem::path dir = std::filesystem::path(bin && *bin ? bin : VX8_BUILD_DIR) / "test-screenshots";
  std::filesystem::create_directories(dir);
  app().processEvents();
  const QPixmap shot = w.grab();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QString::fromStdString((dir / name).string())));
}

}  // namespace guitest
