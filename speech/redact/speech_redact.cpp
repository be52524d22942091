#include "speech/redact/speech_redact.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "speech/redact/escape_readers.h"
#include "speech/redact/secret_forms.h"

namespace parlova {

namespace {

// A run of this many consecutive characters of the secret, in any of its spellings, is hidden:
// shorter pieces say too little to matter, and an echo cut short, wrapped or partly quoted is
// still caught.
constexpr size_t kRunLength = 8;
// A secret shorter than this also loses every run of half its length, so that an echo of it in
// two halves or in short chunks leaves no half behind; but never a run shorter than
// kShortestRun, which would hide ordinary words. Real keys are 39 characters and more.
constexpr size_t kShortSecret = 16;
constexpr size_t kShortestRun = 6;
constexpr uint32_t kNone = UINT32_MAX;

// The length of the runs hidden of a secret of `size` characters; `size` itself when the secret
// is hidden only whole.
constexpr size_t runWidth(size_t size) {
    if (size >= kShortSecret) {
        return kRunLength;
    }
    return std::min(size, std::max(kShortestRun, (size + 1) / 2));
}

// Case is ignored everywhere (an echo may be upper-cased), and a space reads like '+', which is
// what form encoding makes of it.
constexpr unsigned char canonical(unsigned char c) {
    if (c >= 'A' && c <= 'Z') {
        return static_cast<unsigned char>(c - 'A' + 'a');
    }
    return c == ' ' ? '+' : c;
}

std::string canonicalText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(canonical(static_cast<unsigned char>(c)));
    }
    return out;
}

// Every run of `width` characters of the spellings, packed into 64 bits, in an open-addressing
// table that remembers where in the spellings it occurs, so that a match can be followed along
// its spelling without looking it up again.
class RunTable {
public:
    RunTable(const std::vector<std::string>& spellings, size_t width) : width_(width) {
        for (const std::string& s : spellings) {
            // Positions are 32 bits: a secret of gigabytes would keep its first spellings only.
            if (s.size() >= width && text_.size() + s.size() < kNone / 2) {
                text_ += canonicalText(s);
                ends_.push_back(static_cast<uint32_t>(text_.size()));
            }
        }
        size_t slots = 16;
        while (slots < 2 * text_.size()) {
            slots *= 2;
        }
        shift_ = 64;
        for (size_t s = slots; s > 1; s /= 2) {
            --shift_;
        }
        keys_.assign(slots, 0);
        positions_.assign(slots, kNone);
        // Eight bits of filter per run: most runs of a text without the secret are turned away
        // here, in memory small enough to stay in the cache, before the table is touched.
        filter_.assign(slots * 4 / 64 + 1, 0);
        filterShift_ = shift_ - 2;
        uint32_t begin = 0;
        for (const uint32_t end : ends_) {
            for (uint32_t p = begin; p + width <= end; ++p) {
                insert(pack(p), p);
            }
            begin = end;
        }
    }

    size_t width() const { return width_; }

    // Where the run occurs in the spellings, or kNone.
    uint32_t find(uint64_t run) const {
        const size_t f = filterSlot(run);
        if (!(filter_[f / 64] >> (f % 64) & 1)) {
            return kNone;
        }
        for (size_t i = slot(run);; i = (i + 1) & (keys_.size() - 1)) {
            if (positions_[i] == kNone || keys_[i] == run) {
                return positions_[i];
            }
        }
    }

    // The end of the spelling that holds position p.
    uint32_t spellingEnd(uint32_t p) const {
        return *std::upper_bound(ends_.begin(), ends_.end(), p);
    }

    unsigned char at(uint32_t p) const { return static_cast<unsigned char>(text_[p]); }

private:
    uint64_t pack(uint32_t p) const {
        uint64_t v = 0;
        for (size_t k = 0; k < width_; ++k) {
            v = (v << 8) | static_cast<unsigned char>(text_[p + k]);
        }
        return v;
    }

    size_t slot(uint64_t run) const {
        return static_cast<size_t>((run * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    size_t filterSlot(uint64_t run) const {
        return static_cast<size_t>((run * 0xC2B2AE3D27D4EB4Full) >> filterShift_);
    }

    void insert(uint64_t run, uint32_t p) {
        const size_t f = filterSlot(run);
        filter_[f / 64] |= uint64_t{1} << (f % 64);
        for (size_t i = slot(run);; i = (i + 1) & (keys_.size() - 1)) {
            if (positions_[i] == kNone) {
                keys_[i] = run;
                positions_[i] = p;
                return;
            }
            if (keys_[i] == run) {
                return;
            }
        }
    }

    size_t width_;
    std::string text_;            // the canonical spellings one after another
    std::vector<uint32_t> ends_;  // where each spelling ends in text_
    int shift_ = 60;
    std::vector<uint64_t> keys_;
    std::vector<uint32_t> positions_;
    int filterShift_ = 62;
    std::vector<uint64_t> filter_;
};

// Which bytes of the text are hidden. Hidden ranges that share a byte become one "***"; ranges
// that only touch stay apart, so that a secret echoed twice in a row reads as two.
class Marks {
public:
    explicit Marks(size_t size) : size_(size) {}

    // Hides text[begin, end). `reach` is the end of the previous range from the same reading of
    // the text, whose ranges never move backwards: bytes before it are already marked.
    void hide(size_t begin, size_t end, size_t& reach) {
        // Made at the first hidden byte: most texts hold no secret at all.
        if (bits_.empty()) {
            bits_.assign(size_, 0);
        }
        if (begin >= reach) {
            bits_[begin] |= kHidden;
        }
        for (size_t i = std::max(begin + 1, reach); i < end; ++i) {
            bits_[i] |= kHidden | kJoined;
        }
        reach = std::max(reach, end);
    }

    std::string apply(std::string_view text) const {
        if (bits_.empty()) {
            return std::string(text);
        }
        std::string out;
        out.reserve(text.size());
        for (size_t i = 0; i < text.size();) {
            size_t j = i;
            while (j < text.size() && !(bits_[j] & kHidden)) {
                ++j;
            }
            out.append(text.substr(i, j - i));
            if (j < text.size()) {
                out += "***";
                for (++j; j < text.size() && (bits_[j] & kJoined); ++j) {
                }
            }
            i = j;
        }
        return out;
    }

private:
    static constexpr unsigned char kHidden = 1;  // the byte is hidden
    static constexpr unsigned char kJoined = 2;  // ... in the same range as the byte before it
    size_t size_;
    std::vector<unsigned char> bits_;
};

// Follows one reading of the text (as it is, or with one kind of escape decoded), one decoded
// byte at a time, and hides every run of the table found in it. Each decoded byte comes with
// the span of text it was read from, so that a hidden run takes whole escapes with it.
class Scanner final : public ReadingSink {
public:
    Scanner(const RunTable& table, Marks& marks, bool decoded)
        : table_(table), marks_(marks), decoded_(decoded) {
        const size_t width = table.width();
        mask_ = width >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * width)) - 1;
    }

    void push(unsigned char byte, size_t begin, size_t end, bool escaped) override {
        const unsigned char c = canonical(byte);
        const size_t width = table_.width();
        run_ = ((run_ << 8) | c) & mask_;
        begins_[count_ % kRunLength] = begin;
        ++count_;
        sinceEscape_ = escaped ? 0 : sinceEscape_ + 1;
        if (count_ < width) {
            return;
        }
        bool found = false;
        if (follow_ != kNone && follow_ + width < followEnd_ && table_.at(follow_ + width) == c) {
            ++follow_;
            found = true;
        } else {
            follow_ = kNone;
            // A decoded reading differs from the text as it is only near its escapes; the
            // reading of the text as it is looks everywhere else.
            if (!decoded_ || sinceEscape_ < width) {
                follow_ = table_.find(run_);
                found = follow_ != kNone;
                if (found) {
                    followEnd_ = table_.spellingEnd(follow_);
                }
            }
        }
        if (found) {
            marks_.hide(begins_[(count_ - width) % kRunLength], end, reach_);
        }
    }

    void skip() override {
        count_ = 0;
        run_ = 0;
        follow_ = kNone;
        sinceEscape_ = SIZE_MAX / 2;
    }

private:
    const RunTable& table_;
    Marks& marks_;
    bool decoded_;
    uint64_t mask_ = 0;
    uint64_t run_ = 0;
    size_t count_ = 0;
    size_t sinceEscape_ = SIZE_MAX / 2;
    size_t begins_[kRunLength] = {};
    uint32_t follow_ = kNone;  // where the current run continues in the table's spellings
    uint32_t followEnd_ = 0;
    size_t reach_ = 0;
};

// Hides each occurrence of `spelling`, ignoring case, in the text as it is.
void hideOccurrences(std::string_view text, std::string_view spelling, Marks& marks) {
    if (spelling.empty()) {
        return;
    }
    size_t reach = 0;
    const auto same = [](char x, char y) {
        return canonical(static_cast<unsigned char>(x)) == canonical(static_cast<unsigned char>(y));
    };
    for (auto it = text.begin();;) {
        it = std::search(it, text.end(), spelling.begin(), spelling.end(), same);
        if (it == text.end()) {
            return;
        }
        const auto begin = static_cast<size_t>(it - text.begin());
        marks.hide(begin, begin + spelling.size(), reach);
        ++it;
    }
}

}  // namespace

std::string RedactSecret(std::string_view text, std::string_view secret) {
    if (secret.empty() || text.empty()) {
        return std::string(text);
    }
    // Runs of every spelling, as wide as runWidth says. A secret of kShortestRun characters or
    // fewer is hidden whole instead, which the decoded readings find in its escaped spellings
    // too: a run of an escaped spelling as short as that would be an escape or two.
    const size_t width = runWidth(secret.size());
    const bool whole = width == secret.size();
    const RunTable table(
        whole ? std::vector<std::string>{std::string(secret)} : secretForms(secret), width);
    const size_t context = table.width() - 1;
    Marks marks(text.size());
    {
        Scanner scan(table, marks, false);
        for (size_t i = 0; i < text.size(); ++i) {
            scan.push(static_cast<unsigned char>(text[i]), i, i + 1, false);
        }
    }
    // Each escaped reading only where the text has such escapes at all.
    if (text.find('%') != std::string_view::npos) {
        Scanner once(table, marks, true);
        readPercent(text, false, context, once);
        Scanner twice(table, marks, true);
        readPercent(text, true, context, twice);
    }
    if (text.find('&') != std::string_view::npos) {
        Scanner scan(table, marks, true);
        readHtml(text, context, scan);
    }
    if (text.find('\\') != std::string_view::npos) {
        Scanner scan(table, marks, true);
        readJson(text, context, scan);
    }
    if (whole) {
        for (const std::string& spelling : wholeBase64Forms(secret)) {
            hideOccurrences(text, spelling, marks);
        }
    }
    return marks.apply(text);
}

}  // namespace parlova
