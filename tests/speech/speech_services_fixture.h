#pragma once

// What the tests of the three services share: a stand-in service per case, a config for each
// service that points at it, and a check that no text brings the key back.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "speech/speech_service.h"
#include "tests/speech/speech_test_env.h"
#include "tests/support/speech/speech_stub.h"

namespace parlova::test {

// A stand-in service per case; Config points a service at it, Run sends through it.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetEnvironment();
        stub = std::make_unique<SpeechStub>();
        ASSERT_TRUE(stub->Running());
    }

    ServiceConfig Config(ServiceKind service, const std::string& key = kOddKey) {
        ServiceConfig c;
        c.service = service;
        c.apiKey = key;
        c.endpoint = stub->Endpoint() + (service == ServiceKind::OpenAI ? "/v1" : "");
        return c;
    }

    Result<std::string> Run(const ServiceConfig& config, const std::vector<int16_t>& samples = {1},
                            const std::atomic<bool>* cancel = nullptr) {
        auto result = SpeechService(config).Transcribe(samples, 16000, "cs-CZ", cancel);
        for (const std::string& text : {result.value, result.error.message}) {
            if (!config.apiKey.empty()) {
                EXPECT_EQ(text.find(config.apiKey), std::string::npos) << text;
            }
            EXPECT_EQ(text.find(kOddKeyEncoded), std::string::npos) << text;
        }
        return result;
    }

    std::unique_ptr<SpeechStub> stub;
};

}  // namespace parlova::test
