#include <map>
#include <unordered_set>

#include "common/trim.h"
#include "common/utf8.h"
#include "text/characters.h"
#include "text/text_processor.h"
#include "text/text_steps.h"

namespace parlova {

namespace text_internal {

namespace {

std::u32string folded(std::u32string_view text) {
    std::u32string out(text);
    for (char32_t& c : out) {
        c = foldCase(c);
    }
    return out;
}

// The heard forms, letter by letter after case folding, so that the longest one that fits at a
// place is found in one walk, however many there are.
class HeardForms {
public:
    explicit HeardForms(const std::vector<Replacement>& replacements) {
        nodes_.emplace_back();
        for (const Replacement& r : replacements) {
            if (r.heard.empty() || r.written.empty()) {
                continue;
            }
            size_t node = 0;
            for (const char32_t c : folded(utf8::DecodeUtf8(r.heard))) {
                node = childOrNew(node, c);
            }
            if (nodes_[node].written.empty()) {  // the first of equal heard forms wins
                nodes_[node].written = utf8::DecodeUtf8(r.written);
            }
        }
    }

    bool empty() const { return nodes_.size() == 1; }

    // The written form of the longest heard form that is a whole word at `begin`, and where it
    // ends; nullptr when none is.
    const std::u32string* longestAt(std::u32string_view text, std::u32string_view foldedText,
                                    size_t begin, size_t& end) const {
        const std::u32string* best = nullptr;
        size_t node = 0;
        for (size_t i = begin; i < foldedText.size(); ++i) {
            const auto child = nodes_[node].children.find(foldedText[i]);
            if (child == nodes_[node].children.end()) {
                break;
            }
            node = child->second;
            const bool endsWord = i + 1 == text.size() || !isWordCharacter(text[i + 1]);
            if (!nodes_[node].written.empty() && endsWord) {
                best = &nodes_[node].written;
                end = i + 1;
            }
        }
        return best;
    }

private:
    struct Node {
        std::map<char32_t, size_t> children;
        std::u32string written;  // empty when no heard form ends here
    };

    size_t childOrNew(size_t node, char32_t c) {
        const auto found = nodes_[node].children.find(c);
        if (found != nodes_[node].children.end()) {
            return found->second;
        }
        nodes_.emplace_back();
        nodes_[node].children.emplace(c, nodes_.size() - 1);
        return nodes_.size() - 1;
    }

    std::vector<Node> nodes_;
};

}  // namespace

// One pass from left to right over the text as it came: a written form is never looked at
// again, neither by this step nor by the spoken commands after it ("čárka => Čárka" keeps a
// surname from becoming a comma), and a heard form must be a whole word of the original text.
std::vector<Piece> applyReplacements(std::string_view text,
                                     const std::vector<Replacement>& replacements) {
    const HeardForms heardForms(replacements);
    if (heardForms.empty()) {
        return {{std::string(text), false}};
    }
    const std::u32string in = utf8::DecodeUtf8(text);
    const std::u32string foldedIn = folded(in);
    std::vector<Piece> pieces;
    std::u32string heard;
    const auto endHeard = [&] {
        if (!heard.empty()) {
            pieces.push_back({utf8::EncodeUtf8(heard), false});
            heard.clear();
        }
    };
    for (size_t i = 0; i < in.size();) {
        if (i == 0 || !isWordCharacter(in[i - 1])) {
            size_t end = 0;
            if (const std::u32string* written = heardForms.longestAt(in, foldedIn, i, end)) {
                endHeard();
                pieces.push_back({utf8::EncodeUtf8(*written), true});
                i = end;
                continue;
            }
        }
        heard.push_back(in[i++]);
    }
    endHeard();
    return pieces;
}

}  // namespace text_internal

ReplacementList ParseReplacements(std::string_view fileText) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    constexpr std::string_view kArrow = "=>";
    if (fileText.starts_with(kByteOrderMark)) {
        fileText.remove_prefix(kByteOrderMark.size());
    }
    ReplacementList list;
    std::map<std::u32string, size_t> lineOfHeard;  // folded heard form → its line
    size_t lineNumber = 0;
    while (!fileText.empty()) {
        const size_t lineEnd = fileText.find('\n');
        const std::string_view line = Trim(fileText.substr(0, lineEnd));
        fileText.remove_prefix(lineEnd == std::string_view::npos ? fileText.size() : lineEnd + 1);
        ++lineNumber;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const auto problem = [&](ReplacementProblemKind kind, size_t earlierLine = 0) {
            list.problems.push_back({lineNumber, kind, earlierLine});
        };
        if (utf8::SanitizeUtf8(line) != line) {
            problem(ReplacementProblemKind::NotUtf8);
            continue;
        }
        const size_t arrow = line.find(kArrow);
        if (arrow == std::string_view::npos) {
            problem(ReplacementProblemKind::NoArrow);
            continue;
        }
        const std::string_view heard = Trim(line.substr(0, arrow));
        const std::string_view written = Trim(line.substr(arrow + kArrow.size()));
        if (heard.empty()) {
            problem(ReplacementProblemKind::EmptyHeard);
            continue;
        }
        if (written.empty()) {
            problem(ReplacementProblemKind::EmptyWritten);
            continue;
        }
        const auto [known, isNew] =
            lineOfHeard.emplace(text_internal::folded(utf8::DecodeUtf8(heard)), lineNumber);
        if (!isNew) {
            problem(ReplacementProblemKind::Duplicate, known->second);
            continue;
        }
        list.replacements.push_back({std::string(heard), std::string(written)});
    }
    return list;
}

std::string SpellingHint(const std::vector<Replacement>& replacements) {
    std::string hint;
    std::unordered_set<std::string_view> seen;
    for (const Replacement& r : replacements) {
        if (r.written.empty() || !seen.insert(r.written).second) {
            continue;
        }
        hint.append(hint.empty() ? "" : ", ").append(r.written);
    }
    // The hint travels in a JSON request, which has no room for bytes that are not UTF-8.
    return utf8::SanitizeUtf8(hint);
}

}  // namespace parlova
