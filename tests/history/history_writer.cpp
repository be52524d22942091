// A second Parlova, as far as the history goes: appends `count` texts "<tag> <i>" to the history
// in `folder`, trimmed to `keep` lines past `trimAbove`, and fails on the first error.
//   history_writer FOLDER TAG COUNT KEEP TRIM_ABOVE

#include <cstdio>
#include <string>

#include "history/history.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: history_writer FOLDER TAG COUNT KEEP TRIM_ABOVE\n");
        return 2;
    }
    parlova::History history(argv[1], std::stoul(argv[4]), std::stoul(argv[5]));
    const std::string tag = argv[2];
    for (unsigned long i = 0, count = std::stoul(argv[3]); i < count; ++i) {
        if (parlova::Error err = history.Append("cs-CZ", tag + " " + std::to_string(i))) {
            std::fprintf(stderr, "%s %lu: %s\n", tag.c_str(), i, err.message.c_str());
            return 1;
        }
    }
    return 0;
}
