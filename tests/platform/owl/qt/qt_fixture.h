// The fixture of the Qt backend's tests: the Qt backend on the offscreen platform, installed for
// the test, with the sample resources and the program's icons registered; and a guard that sets
// environment variables for a test and puts them back.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/owl/backend.h"
#include "platform/owl/qt/qt_backend.h"

namespace owltest {

class EnvironmentGuard {
 public:
  EnvironmentGuard() = default;
  EnvironmentGuard(const EnvironmentGuard&) = delete;
  EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;
  ~EnvironmentGuard();
  // value null: unset.
  void Set(const char* name, const char* value);

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class QtOwlTest : public ::testing::Test {
 protected:
  QtOwlTest();
  ~QtOwlTest() override;

  owl::qt::QtBackend& qt() { return *qt_; }

  EnvironmentGuard environment_;
  std::unique_ptr<owl::Backend> backend_;
  owl::qt::QtBackend* qt_ = nullptr;
};

}  // namespace owltest
