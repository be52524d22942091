// The check that stands between a model file and the engine: a whole file passes, and every
// kind of damage is named before the engine could trip over it.

#include "local/model_file.h"

#include <ggml.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "local/local.h"
#include "tests/support/local/test_model.h"

namespace parlova::local_internal {
namespace {

using testing::TestModels;

// A little-endian value as the file holds it.
template <class T>
std::string bytesOf(T value) {
    std::string out(sizeof value, '\0');
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

// One kind of damage to a whole file: bytes written over it at an offset, bytes added at its
// end, and a cut.
struct Damage {
    size_t at = 0;
    std::string patch;
    std::string appended;
    size_t cut = std::string::npos;
};
Damage patch(size_t at, std::string bytes) {
    return {at, std::move(bytes), "", std::string::npos};
}
Damage cut(size_t length) {
    return {0, "", "", length};
}
Damage append(std::string bytes) {
    return {0, "", std::move(bytes), std::string::npos};
}

// The generated tiny model in memory, where its parts start, and damage done to it in place and
// undone afterwards (a copy of 75 MB per case would be most of the test's time).
class TinyBytes {
public:
    size_t vocabulary = 0;  // the token count
    size_t firstToken = 0;
    size_t tensors = 0;  // the first tensor's header

    TinyBytes() {
        auto [path, err] = TestModels::Tiny();
        EXPECT_FALSE(err) << err.message;
        std::ifstream in(path, std::ios::binary);
        bytes_.resize(std::filesystem::file_size(path));
        in.read(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
        vocabulary = 4 + 11 * 4 + 8 + 80 * kMelFftBins * 4;
        firstToken = vocabulary + 4;
        tensors = firstToken;
        for (const std::string& token : testing::TestVocabulary()) {
            tensors += 4 + token.size();
        }
    }
    size_t size() const { return bytes_.size(); }
    std::string_view at(size_t offset, size_t n) const {
        return std::string_view(bytes_).substr(offset, n);
    }
    size_t find(std::string_view text) const { return std::string_view(bytes_).find(text); }

    Result<ModelFileFacts> check(const Damage& d) {
        const size_t whole = bytes_.size();
        const std::string was = bytes_.substr(d.at, d.patch.size());
        bytes_.replace(d.at, d.patch.size(), d.patch);
        bytes_ += d.appended;
        const size_t length = std::min(d.cut, bytes_.size());
        // A short cut gets a buffer of its own, so that a read past its end would be caught.
        const std::string shortCopy = length < (1 << 20) ? bytes_.substr(0, length) : "";
        const auto result =
            checkModelBytes(length < (1 << 20) ? std::string_view(shortCopy)
                                               : std::string_view(bytes_).substr(0, length));
        bytes_.resize(whole);
        bytes_.replace(d.at, was.size(), was);
        return result;
    }

private:
    std::string bytes_;
};

TinyBytes& tiny() {
    static TinyBytes t;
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
    EXPECT_EQ(facts.fileBytes, tiny().size());
    EXPECT_EQ(facts.shape.nAudioState, 384);
    auto [same, none] = tiny().check({});
    EXPECT_FALSE(none) << none.message;
}

TEST(LocalModelFile, NamesEveryKindOfDamage) {
    TinyBytes& t = tiny();
    // The first tensor in the generated file: encoder.positional_embedding, 2 dimensions.
    const size_t name = t.tensors + 12 + 2 * 4;
    ASSERT_EQ(t.at(name, 28), "encoder.positional_embedding");
    const size_t firstData = name + 28;
    struct Case {
        const char* what;
        Damage damage;
        const char* says;
    };
    const Case cases[] = {
        {"empty", cut(0), "is not a whisper.cpp model file"},
        {"three bytes", cut(3), "is not a whisper.cpp model file"},
        {"another format", patch(0, "GGUF"), "is not a whisper.cpp model file"},
        {"cut in the header", cut(30), "incomplete"},
        {"cut in the filters", cut(1000), "incomplete"},
        {"cut in the vocabulary", cut(t.firstToken + 5000), "incomplete"},
        {"cut in a tensor header", cut(t.tensors + 6), "incomplete"},
        {"cut in a tensor's data", cut(firstData + 100), "incomplete"},
        {"one byte short", cut(t.size() - 1), "incomplete"},
        {"half a file", cut(t.size() / 2), "incomplete"},
        {"junk after the end", append(std::string(16, '\0')), "damaged tensor header"},
        // The header's numbers, each of which the engine would build buffers from.
        {"unknown weight type", patch(field(10), bytesOf(int32_t{5})),
         "form this version cannot read"},
        {"negative weight type", patch(field(10), bytesOf(int32_t{-1})),
         "form this version cannot"},
        {"quantised type, f16 data", patch(field(10), bytesOf(int32_t{2})), "shape or type"},
        {"a huge vocabulary", patch(field(0), bytesOf(int32_t{1 << 30})), "vocabulary"},
        {"other contexts", patch(field(1), bytesOf(int32_t{10})), "context sizes"},
        {"a huge width", patch(field(2), bytesOf(int32_t{1 << 24})), "layer width"},
        {"heads that do not divide", patch(field(3), bytesOf(int32_t{7})), "attention heads"},
        {"a thousand layers", patch(field(4), bytesOf(int32_t{100000})), "decoder layers"},
        {"no decoder layers", patch(field(8), bytesOf(int32_t{0})), "decoder layers"},
        {"odd mel bands", patch(field(9), bytesOf(int32_t{81})), "mel bands"},
        {"a filter bank for another model", patch(48 + 4, bytesOf(int32_t{1000})),
         "mel filter bank"},
        {"more tokens than the model", patch(t.vocabulary, bytesOf(int32_t{60000})), "of 60000"},
        {"no tokens", patch(t.vocabulary, bytesOf(int32_t{0})), "vocabulary of 0"},
        {"a token of 4 GB", patch(t.firstToken, bytesOf(uint32_t{0xffffffff})),
         "damaged vocabulary"},
        {"no blank token", patch(t.firstToken + 32 * 5 + 4, "!"), "blank token"},
        // The tensors: the engine writes a tensor's dimensions into an array of four.
        {"seven dimensions", patch(t.tensors, bytesOf(int32_t{7})), "damaged tensor header"},
        {"no dimensions", patch(t.tensors, bytesOf(int32_t{0})), "damaged tensor header"},
        {"a name of 100 kB", patch(t.tensors + 4, bytesOf(int32_t{100000})),
         "damaged tensor header"},
        {"an unknown tensor", patch(name + 27, "X"), "does not have"},
        {"a wrong shape", patch(t.tensors + 12, bytesOf(int32_t{383})), "shape or type"},
        {"a wrong type", patch(t.tensors + 8, bytesOf(int32_t{1})), "shape or type"},
    };
    for (const Case& c : cases) {
        auto [facts, err] = t.check(c.damage);
        EXPECT_NE(err.message.find(c.says), std::string::npos)
            << c.what << ": " << (err ? err.message : "passed");
        EXPECT_EQ(err.kind, ErrorKind::Settings) << c.what;
    }
}

TEST(LocalModelFile, FindsATensorTwice) {
    TinyBytes& t = tiny();
    // conv1.bias and conv2.bias have one shape: renaming one makes two of the other.
    const size_t at = t.find("encoder.conv1.bias");
    ASSERT_NE(at, std::string::npos);
    auto [facts, err] = t.check(patch(at, "encoder.conv2.bias"));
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
