// The fixture of the window layer's tests: a headless backend with virtual time and no echo,
// installed for the test, and the sample resources registered.
#pragma once

#include <gtest/gtest.h>

#include "platform/owl/headless/headless_backend.h"

namespace owltest {

void RegisterSampleResources();

class OwlTest : public ::testing::Test {
 protected:
  OwlTest() : backend_(owl::headless::HeadlessBackend::Options{false, true}) {
    RegisterSampleResources();
    owl::SetBackend(&backend_);
  }
  ~OwlTest() override { owl::SetBackend(nullptr); }

  owl::headless::HeadlessBackend backend_;
};

}  // namespace owltest
