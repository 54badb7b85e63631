/*
 * Checks two runs of an application that end early with an error, each given a recording backend.
 */
#include <gtest/gtest.h>

#include <thread>

#include "recording_backend.hpp"
#include "oriel/shell.hpp"

namespace {

TEST(RunApplication, RefusesToRunOffTheMainThread) {
  oriel::Error error;
  // The thread writes error through the captured reference, so join must come before it is read.
  std::thread other([&] {
    error = oriel::run_application(nullptr, oriel::AppSettings{},
                                   std::make_unique<oriel::RecordingBackend>());
  });
  other.join();
  EXPECT_EQ(error.kind, oriel::ErrorKind::Thread);
}

TEST(RunApplication, ReturnsTheFirstBuildFailure) {
  oriel::AppSettings settings;
  oriel::MainWindowSettings window;
  // This is the sole window in the settings, so the window error below can come from no other.
  window.label = "bad label";
  settings.windows.push_back(window);
  const oriel::Error error = oriel::run_application(nullptr, std::move(settings),
                                                    std::make_unique<oriel::RecordingBackend>());
  EXPECT_EQ(error.kind, oriel::ErrorKind::Window);
}

}  // namespace
