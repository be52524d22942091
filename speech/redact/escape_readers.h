#pragma once

// Readings of a text with one kind of escape decoded, byte by byte, each decoded byte with the
// span of the text it came from. The redaction looks for the secret in each of them. Only the
// neighbourhood of the escapes is read, `context` bytes on either side: elsewhere a reading is
// the text itself. Internal to the speech module's redaction.

#include <cstddef>
#include <string_view>

namespace parlova {

class ReadingSink {
public:
    // One byte of the reading, read from text[begin, end); `escaped` when it came from an
    // escape (an escape that decodes to several bytes gives each of them the whole span).
    virtual void push(unsigned char byte, size_t begin, size_t end, bool escaped) = 0;
    // The reading leaves out part of the text: the next byte does not follow the last one.
    virtual void skip() = 0;

protected:
    ~ReadingSink() = default;
};

// %XX escapes in either case. With `twice`, %25XX (an escape escaped once more) reads as the
// byte XX as well.
void readPercent(std::string_view text, bool twice, size_t context, ReadingSink& sink);

// HTML character references: &amp; &lt; &gt; &quot; &apos; in any case, &#DDD; and &#xHHH;.
void readHtml(std::string_view text, size_t context, ReadingSink& sink);

// JSON string escapes: \" \\ \/ \b \f \n \r \t and \uXXXX with surrogate pairs; the letters in
// either case, as an upper-cased echo has them.
void readJson(std::string_view text, size_t context, ReadingSink& sink);

}  // namespace parlova
