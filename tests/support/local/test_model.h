#pragma once

// Model files in whisper.cpp's format with the real tensor shapes and random weights, for the
// tests and benchmarks of the built-in recogniser: no real model can be downloaded here. The
// engine loads them and writes meaningless words from a made-up vocabulary of the right size,
// which is enough for the plumbing, the parameters and the speed.
//
//     auto [path, err] = TestModels::Tiny();      // made once per test program
//     ASSERT_FALSE(err) << err.message;
//
// The vocabulary holds every single byte (so any text can be put into a prompt), a few dozen
// Czech and English words, punctuation in the forms a real vocabulary has it (".", " -",
// "'s"), and made-up syllables to the full size.

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "local/model_file.h"

namespace parlova::testing {

struct TestModelOptions {
    uint64_t seed = 1;
    // A model sure that nobody speaks: whatever the audio, it gives the no-speech token almost
    // all the weight, and then writes one word over and over with confidence. The engine's own
    // silence rule keeps such confident text; only the recogniser's no-speech filter drops it.
    bool noSpeech = false;
    // Fewer tokens in the file than the full made-up vocabulary (the engine makes up the rest):
    // quicker to walk, for the fuzz target. 0: all of them.
    size_t vocabularyTokens = 0;
};

// The made-up vocabulary, as written into the file (token id = index).
std::vector<std::string> TestVocabulary();

Error WriteTestModel(const std::string& path, const local_internal::ModelShape& shape,
                     const TestModelOptions& options = {});

class TestModels {
public:
    // The models from the folder that PARLOVA_TEST_MODELS names, where CTest has them made once
    // per run (make_test_model --test-set <folder>); without it, generated on first use into a
    // temporary folder of this process, removed at exit.
    static Result<std::string> Tiny();
    static Result<std::string> TinyNoSpeech();
    // Writes both into `folder`, each made in full before it takes its name.
    static Error WriteSet(const std::string& folder);
    // A fresh folder in the same place, for files a test makes itself.
    static std::string Folder();
};

// The no-speech token's id in a multilingual model of 51865 tokens, and the word the
// no-speech model writes.
inline constexpr int kNoSpeechToken = 50362;
inline constexpr const char* kNoSpeechWord = " hlas";

}  // namespace parlova::testing
