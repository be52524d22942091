#pragma once

// What the web speech tests share: the stand-in service behind each case, the settings written
// the way a user writes them, and a check that no text brings the key back.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "speech/speech_service.h"
#include "tests/speech/speech_test_env.h"
#include "tests/support/speech/speech_stub.h"

namespace parlova::test {

inline constexpr char kPlainKey[] = "AIzaSyA-test_key-0123456789abcdefghijkl";

// Every text a test gets back is checked for the key in each form it could travel in.
inline void ExpectNoKey(const std::string& text, const std::string& key,
                        const std::string& encoded) {
    EXPECT_EQ(text.find(key), std::string::npos) << text;
    EXPECT_EQ(text.find(encoded), std::string::npos) << text;
}

// A stand-in service per case, with parlova.conf pointing at it; Run sends through the web
// speech client made from the settings of that moment.
class TranscribeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Before the server's threads exist.
        ResetEnvironment();
        stub = std::make_unique<SpeechStub>();
        ASSERT_TRUE(stub->Running());
        UseEndpoint(stub->Endpoint());
    }
    void TearDown() override { stub.reset(); }

    void UseEndpoint(const std::string& endpoint, const std::string& key = kOddKey,
                     const std::string& extra = "") {
        WriteConfig("# written by the test\napi_key = " + key + "\nendpoint=" + endpoint + "\n" +
                    extra);
    }

    Result<std::string> Run(const std::vector<int16_t>& samples = {1, 2, 3},
                            const std::string& language = "cs-CZ",
                            const std::atomic<bool>* cancel = nullptr) {
        auto result = WebSpeech().Transcribe(samples, 16000, language, cancel);
        ExpectNoKey(result.error.message, kOddKey, kOddKeyEncoded);
        ExpectNoKey(result.value, kOddKey, kOddKeyEncoded);
        if (result.error) {
            EXPECT_EQ(result.value, "");
        }
        return result;
    }

    std::unique_ptr<SpeechStub> stub;
};

}  // namespace parlova::test
