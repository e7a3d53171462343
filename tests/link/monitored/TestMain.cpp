// The tests of the monitored link need a running Qt application (widgets
// for the dialog and the window, an event loop for the port's notifications).
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
