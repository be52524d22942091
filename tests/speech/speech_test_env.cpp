#include "tests/speech/speech_test_env.h"

#include <gtest/gtest.h>

namespace {

// Sets the process up before any test (and so before any thread) and removes the temporary
// configuration folder afterwards.
class ConfigEnvironment : public ::testing::Environment {
public:
    void SetUp() override { parlova::test::ResetEnvironment(); }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(parlova::test::ConfigHome(), ec);
    }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new ConfigEnvironment);

}  // namespace
