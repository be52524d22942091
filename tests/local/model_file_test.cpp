// The check that stands between a model file and the engine: a whole file passes, and every
// kind of damage is named before the engine could trip over it.

#include "local/model_file.h"

#include <ggml.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "local/local.h"
#include "tests/support/local/test_model.h"

namespace parlova::local_internal {
namespace {

using testing::TestModels;

// The generated tiny model in memory, and where its parts start.
struct TinyBytes {
    std::string bytes;
    size_t vocabulary = 0;  // the token count
    size_t firstToken = 0;
    size_t tensors = 0;  // the first tensor's header

    TinyBytes() {
        auto [path, err] = TestModels::Tiny();
        EXPECT_FALSE(err) << err.message;
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        vocabulary = 4 + 11 * 4 + 8 + 80 * kMelFftBins * 4;
        firstToken = vocabulary + 4;
        tensors = firstToken;
        for (const std::string& token : testing::TestVocabulary()) {
            tensors += 4 + token.size();
        }
    }
    template <class T>
    std::string with(size_t offset, T value) const {
        std::string copy = bytes;
        std::memcpy(copy.data() + offset, &value, sizeof value);
        return copy;
    }
    std::string withText(size_t offset, std::string_view text) const {
        std::string copy = bytes;
        copy.replace(offset, text.size(), text);
        return copy;
    }
};

const TinyBytes& tiny() {
    static const TinyBytes t;
    return t;
}

size_t field(int index) {
    return 4 + 4 * static_cast<size_t>(index);
}

TEST(LocalModelFile, AWholeFilePassesWithWhatItIs) {
    auto [path, err] = TestModels::Tiny();
    ASSERT_FALSE(err) << err.message;
    auto [facts, bad] = checkModelFile(path);
    ASSERT_FALSE(bad) << bad.message;
    EXPECT_EQ(facts.size, "tiny");
    EXPECT_TRUE(facts.multilingual);
    EXPECT_EQ(facts.fileBytes, tiny().bytes.size());
    EXPECT_EQ(facts.shape.nAudioState, 384);
}

TEST(LocalModelFile, NamesEveryKindOfDamage) {
    const TinyBytes& t = tiny();
    const std::string& b = t.bytes;
    // The first tensor in the generated file: encoder.positional_embedding, 2 dimensions.
    const size_t name = t.tensors + 12 + 2 * 4;
    ASSERT_EQ(b.substr(name, 28), "encoder.positional_embedding");
    const size_t firstData = name + 28;
    struct Case {
        const char* what;
        std::string bytes;
        const char* says;
    };
    const Case cases[] = {
        {"empty", "", "is not a whisper.cpp model file"},
        {"three bytes", b.substr(0, 3), "is not a whisper.cpp model file"},
        {"another format", "GGUF" + b.substr(4), "is not a whisper.cpp model file"},
        {"cut in the header", b.substr(0, 30), "incomplete"},
        {"cut in the filters", b.substr(0, 1000), "incomplete"},
        {"cut in the vocabulary", b.substr(0, t.firstToken + 5000), "incomplete"},
        {"cut in a tensor header", b.substr(0, t.tensors + 6), "incomplete"},
        {"cut in a tensor's data", b.substr(0, firstData + 100), "incomplete"},
        {"one byte short", b.substr(0, b.size() - 1), "incomplete"},
        {"half a file", b.substr(0, b.size() / 2), "incomplete"},
        {"junk after the end", b + std::string(16, '\0'), "damaged tensor header"},
        // The header's numbers, each of which the engine would build buffers from.
        {"unknown weight type", t.with(field(10), int32_t{5}), "form this version cannot read"},
        {"negative weight type", t.with(field(10), int32_t{-1}), "form this version cannot read"},
        {"quantised type, f16 data", t.with(field(10), int32_t{2}), "shape or type"},
        {"a huge vocabulary", t.with(field(0), int32_t{1 << 30}), "vocabulary"},
        {"other contexts", t.with(field(1), int32_t{10}), "context sizes"},
        {"a huge width", t.with(field(2), int32_t{1 << 24}), "layer width"},
        {"heads that do not divide", t.with(field(3), int32_t{7}), "attention heads"},
        {"a thousand layers", t.with(field(4), int32_t{100000}), "decoder layers"},
        {"no decoder layers", t.with(field(8), int32_t{0}), "decoder layers"},
        {"odd mel bands", t.with(field(9), int32_t{81}), "mel bands"},
        {"a filter bank for another model", t.with(48 + 4, int32_t{1000}), "mel filter bank"},
        {"more tokens than the model", t.with(t.vocabulary, int32_t{60000}), "vocabulary of 60000"},
        {"no tokens", t.with(t.vocabulary, int32_t{0}), "vocabulary of 0"},
        {"a token of 4 GB", t.with(t.firstToken, uint32_t{0xffffffff}), "damaged vocabulary"},
        {"no blank token", t.withText(t.firstToken + 32 * 5 + 4, "!"), "blank token"},
        // The tensors: the engine writes a tensor's dimensions into an array of four.
        {"seven dimensions", t.with(t.tensors, int32_t{7}), "damaged tensor header"},
        {"no dimensions", t.with(t.tensors, int32_t{0}), "damaged tensor header"},
        {"a name of 100 kB", t.with(t.tensors + 4, int32_t{100000}), "damaged tensor header"},
        {"an unknown tensor", t.withText(name, "encoder.positional_embeddinX"), "does not have"},
        {"a wrong shape", t.with(t.tensors + 12, int32_t{383}), "shape or type"},
        {"a wrong type", t.with(t.tensors + 8, int32_t{1}), "shape or type"},
    };
    for (const Case& c : cases) {
        auto [facts, err] = checkModelBytes(c.bytes);
        EXPECT_NE(err.message.find(c.says), std::string::npos)
            << c.what << ": " << (err ? err.message : "passed");
        EXPECT_EQ(err.kind, ErrorKind::Settings) << c.what;
    }
}

TEST(LocalModelFile, FindsATensorTwiceOrMissing) {
    const TinyBytes& t = tiny();
    // conv1.bias and conv2.bias have one shape: renaming one makes two of the other.
    const size_t at = t.bytes.find("encoder.conv1.bias");
    ASSERT_NE(at, std::string::npos);
    auto [facts, err] = checkModelBytes(t.withText(at, "encoder.conv2.bias"));
    EXPECT_NE(err.message.find("encoder.conv2.bias twice"), std::string::npos) << err.message;
}

TEST(LocalModelFile, NamesTheFileItCannotRead) {
    const std::string folder = TestModels::Folder();
    for (const auto& [path, says] :
         {std::pair<std::string, const char*>{folder + "/none.bin", "does not exist"},
          {folder, "is not a file"}}) {
        auto [facts, err] = checkModelFile(path);
        EXPECT_NE(err.message.find("\"" + path + "\" " + says), std::string::npos) << err.message;
    }
}

// The layout's numbers must be the engine's own, or a good file would be refused (or a bad one
// let through).
TEST(LocalModelFile, AgreesWithTheEngineOnTypesAndShapes) {
    for (int type = 0; type < GGML_TYPE_COUNT; ++type) {
        uint64_t bytes = 0, elements = 0;
        if (typeBlock(type, bytes, elements)) {
            EXPECT_EQ(bytes, ggml_type_size(static_cast<ggml_type>(type))) << type;
            EXPECT_EQ(elements, static_cast<uint64_t>(ggml_blck_size(static_cast<ggml_type>(type))))
                << type;
        }
    }
    for (int ftype : {0, 1, 2, 3, 7, 8, 9, 10, 11, 12, 13, 14}) {
        EXPECT_EQ(weightType(ftype), ggml_ftype_to_ggml_type(static_cast<ggml_ftype>(ftype)))
            << ftype;
    }
    EXPECT_EQ(weightType(4), -1);  // the engine would stop the program on this one
    // The catalogue's file sizes against the weights of the real shapes: within 2 %, since the
    // files also hold the vocabulary and the names.
    const std::pair<const char*, ModelShape> shapes[] = {{"tiny", tinyShape()},
                                                         {"base", baseShape()},
                                                         {"small", smallShape()},
                                                         {"medium", mediumShape()},
                                                         {"large-v3-turbo", largeV3TurboShape()}};
    for (const auto& [name, shape] : shapes) {
        uint64_t total = 0;
        for (const TensorSpec& tensor : expectedTensors(shape)) {
            total += tensorBytes(tensor);
        }
        const LocalModel* model = FindLocalModel(name);
        ASSERT_NE(model, nullptr) << name;
        EXPECT_NEAR(static_cast<double>(total), static_cast<double>(model->bytes),
                    static_cast<double>(model->bytes) * 0.02)
            << name;
    }
}

}  // namespace
}  // namespace parlova::local_internal
