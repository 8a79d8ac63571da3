#pragma once
// A small, strict, fast JSON reader and writer for the state files. The sync
// index has a faster pair of its own (IndexFile.cpp) that must read and write
// exactly as these do.

#include "Records.h"

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavro {

class JsonReader {
public:
    enum class Type { object, array, string, number, boolean, null };

    explicit JsonReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()), begin_(p_) {}

    Type peek();
    // Objects: call beginObject, then nextKey until it returns false.
    void beginObject();
    bool nextKey(std::string& key);
    void beginArray();
    bool nextElement();
    std::string readString();
    std::int64_t readInt(); // integers only: a fraction or exponent is a type error
    bool readBool();
    // True (and consumed) when the next value is null.
    bool readNull();
    void skipValue();
    // Fails unless only whitespace is left.
    void finish();

    [[noreturn]] void fail(const std::string& why) const;

private:
    void skipWhitespace();
    // Into an object or array at p_, else fails with expected.
    void enter(Type type, const char* expected);
    // At the container's closing bracket: leaves it and returns false. Else
    // passes the comma before any item but the first and returns true.
    bool nextItem(char close);
    void expect(char c);
    void appendUtf8(std::string& out, std::uint32_t cp);
    std::uint32_t readHex4();
    void skipNumber();

    const char* p_;
    const char* end_;
    const char* begin_;
    // Whether the container just opened still awaits its first member.
    bool first_ = false;
    int depth_ = 0;
};

class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out) {}
    void beginObject()
    {
        out_ += '{';
        first_ = true;
    }
    void endObject()
    {
        out_ += '}';
        first_ = false;
    }
    void beginArray()
    {
        out_ += '[';
        first_ = true;
    }
    void endArray()
    {
        out_ += ']';
        first_ = false;
    }
    void key(std::string_view k);
    void element();
    void string(std::string_view s);
    void number(std::int64_t n);
    void field(std::string_view k, std::string_view s)
    {
        key(k);
        string(s);
    }
    void field(std::string_view k, std::int64_t n)
    {
        key(k);
        number(n);
    }
    // A date in the state files' form, written without a temporary string.
    void field(std::string_view k, Date date);

    static void appendEscaped(std::string& out, std::string_view s);

private:
    std::string& out_;
    bool first_ = true;
};

} // namespace tavro
