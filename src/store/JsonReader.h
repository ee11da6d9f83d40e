#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace store {

// Reads JSON text (RFC 8259) in place, one value at a time, without building a
// document: a large answer is read straight into what it carries. Anything that
// is not JSON, or nests deeper than `kMaxDepth`, throws StoreError (Sync) naming
// the byte where it went wrong.
class JsonReader
{
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    struct Number
    {
        bool whole = false;    // written without fraction or exponent, and within 64 bits
        std::int64_t integer = 0;
        double real = 0;       // always set
    };

    static constexpr int kMaxDepth = 64;

    explicit JsonReader(std::string_view text);

    // The kind of the next value.
    Kind peek();
    void readNull();
    bool readBool();
    Number readNumber();
    // The text of a string in UTF-8: a view of the source when it holds no
    // escapes, else of `unescaped`, which is overwritten.
    std::string_view readString(std::string& unescaped);
    // An object is `beginObject`, then `nextMember` and the member's value until
    // `nextMember` answers false at its end; arrays alike.
    void beginObject();
    bool nextMember(std::string_view& name, std::string& unescaped);
    void beginArray();
    bool nextElement();
    void skipValue();
    // Only white space may follow the value read.
    void expectEnd();

    // Reads again a value met before (its offset from `offset()` just before
    // it) with `read`, which reads exactly that value; then goes on from here.
    std::size_t offset() const { return std::size_t(m_p - m_begin); }
    template <class Read>
    void revisit(std::size_t at, Read&& read)
    {
        const char* resume = m_p;
        m_p = m_begin + at;
        read();
        m_p = resume;
    }

    [[noreturn]] void fail(const char* what) const;

private:
    void skipSpace()
    {
        // Compact text has no space between tokens.
        if (m_p < m_end && static_cast<unsigned char>(*m_p) > ' ')
            return;
        skipSpaceRun();
    }
    void skipSpaceRun();
    // Past the digits at `p`, of which there must be one at least (else fails with `expected` there).
    const char* skipDigits(const char* p, const char* expected);
    bool scanString(std::string* out);
    void scanUtf8();
    unsigned hex4();
    void enter();
    bool nextEntry(char close, const char* unterminated, const char* expected);

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    // Per open container: still before its first item.
    std::vector<char> m_first;
};

} // namespace store
