// Writes a model file with the real shape of a published model and random weights:
//
//     make_test_model <tiny|base|small|medium|large-v3-turbo> <file> [--no-speech] [--seed N]
//     make_test_model --test-set <folder>     the models the tests take (see TestModels)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "test_model.h"

int main(int argc, char** argv) {
    using namespace parlova;
    if (argc == 3 && std::strcmp(argv[1], "--test-set") == 0) {
        if (Error err = testing::TestModels::WriteSet(argv[2])) {
            std::fprintf(stderr, "%s\n", err.message.c_str());
            return 1;
        }
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s <tiny|base|small|medium|large-v3-turbo> <file> "
                     "[--no-speech] [--seed N]\n",
                     argv[0]);
        return 2;
    }
    const std::string size = argv[1];
    local_internal::ModelShape shape;
    if (size == "tiny") {
        shape = local_internal::tinyShape();
    } else if (size == "base") {
        shape = local_internal::baseShape();
    } else if (size == "small") {
        shape = local_internal::smallShape();
    } else if (size == "medium") {
        shape = local_internal::mediumShape();
    } else if (size == "large-v3-turbo") {
        shape = local_internal::largeV3TurboShape();
    } else {
        std::fprintf(stderr, "unknown model size '%s'\n", size.c_str());
        return 2;
    }
    testing::TestModelOptions options;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-speech") == 0) {
            options.noSpeech = true;
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            options.seed = std::strtoull(argv[++i], nullptr, 10);
        }
    }
    if (Error err = testing::WriteTestModel(argv[2], shape, options)) {
        std::fprintf(stderr, "%s\n", err.message.c_str());
        return 1;
    }
    return 0;
}
