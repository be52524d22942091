// Damage to a whole model file, for the check that stands before the engine: the input is a
// cut and a list of byte patches applied to a generated model of tiny's shape, so every stage
// of the file (header, filters, vocabulary, tensor headers) is reached. The check never reads
// out of bounds, never allocates by what the file claims, ends, and either accepts the file with
// facts that fit it or names what is wrong.
//
// Input: 4 bytes of cut (little-endian; the file is cut to cut % (size + 1) when the top bit is
// set), then patches of 4 bytes offset, 1 byte length, and that many bytes.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "local/model_file.h"
#include "tests/fuzz/fuzz_checks.h"
#include "tests/support/local/test_model.h"

using parlova::fuzz::Check;

namespace {

// Most of a model is weights; the parts worth damaging are in its first half megabyte, and the
// offsets lean there.
constexpr size_t kHead = 512 * 1024;

const std::string& model() {
    static const std::string bytes = [] {
        const std::string path = std::filesystem::temp_directory_path() /
                                 ("parlova-fuzz-model-" + std::to_string(getpid()) + ".bin");
        // A short vocabulary keeps each run quick; the layout is the same.
        parlova::testing::TestModelOptions options;
        options.vocabularyTokens = 400;
        if (parlova::testing::WriteTestModel(path, parlova::local_internal::tinyShape(), options)) {
            std::abort();
        }
        std::ifstream in(path, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove(path);
        return all;
    }();
    return bytes;
}

uint32_t read32(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

// The model is made before the first input: its tens of millions of weights are no input's
// doing, and on a busy machine they would pass the time one input may take.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    model();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string file = model();
    if (size < 4) {
        return 0;
    }
    const uint32_t cutWord = read32(data);
    size_t length = file.size();
    if (cutWord & 0x80000000u) {
        length = (cutWord & 0x7fffffffu) % (file.size() + 1);
    }
    // Patch in place and put the bytes back afterwards: a copy of 75 MB per run would be all
    // the fuzzer did.
    struct Undo {
        size_t at;
        std::string was;
    };
    std::vector<Undo> undo;
    for (size_t i = 4; i + 5 <= size;) {
        const uint32_t raw = read32(data + i);
        const size_t n = data[i + 4];
        i += 5;
        const size_t at = raw & 1 ? (raw >> 1) % kHead : (raw >> 1) % file.size();
        const size_t take = std::min({n, size - i, file.size() - at});
        undo.push_back({at, file.substr(at, take)});
        std::memcpy(file.data() + at, data + i, take);
        i += take;
    }
    // A short cut gets a buffer of its own, so that a read past its end is caught.
    std::string shortCopy;
    std::string_view damaged(file.data(), length);
    if (length < kHead) {
        shortCopy.assign(file.data(), length);
        damaged = shortCopy;
    }
    auto [facts, err] = parlova::local_internal::checkModelBytes(damaged);
    if (err) {
        Check(err.message.rfind("The model data ", 0) == 0, "the error names the model data", {},
              err.message);
        Check(err.kind == parlova::ErrorKind::Settings, "a model file is the user's to fix", {},
              err.message);
    } else {
        Check(facts.fileBytes == length, "an accepted file is read to its end", {}, facts.size);
        Check(length == file.size(), "a cut file is never accepted", {}, facts.size);
    }
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
        std::memcpy(file.data() + it->at, it->was.data(), it->was.size());
    }
    return 0;
}
