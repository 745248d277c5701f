// A small JSON reader for the tests that check the model through zv-dump's output: a value tree
// with lookups by key and index that answer an empty value when something is missing, so that a
// test reads `doc["scores"][0]["staves"][1]["signs"][3]["pitch"].Int()` and fails on the value.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Reads a whole JSON text into a tree of values by recursive descent and answers lookups on that
// tree. Parse starts a value at the first character; Read looks at one character to choose the
// kind, then calls itself on a fresh value for each member or element. One index into the text is
// passed by reference through the helpers, and each leaves it just past what it consumed. Lookups
// return references into the tree, so the root must outlive them.
class JsonValue {
public:
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject };

    // Without ok a failure goes unreported: the returned value then holds whatever was read before
    // the error.
    static JsonValue Parse(const std::string& text, bool* ok = nullptr)
    {
        size_t at = 0;
        JsonValue v;
        bool good = v.Read(text, at);
        SkipBlanks(text, at);
        // Text left after the value counts as a failure: "{} " passes, "{} x" does not.
        if (ok != nullptr) *ok = good && at == text.size();
        return v;
    }

    Kind kind() const { return kind_; }
    bool IsNull() const { return kind_ == kNull; }
    bool Has(const std::string& key) const { return kind_ == kObject && object_.count(key) > 0; }
    // Drops the fraction, so 2.9 gives 2; a value that is not a number still holds the initial 0.
    int64_t Int() const { return int64_t(number_); }
    double Number() const { return number_; }
    bool Bool() const { return bool_; }
    const std::string& Str() const { return string_; }
    size_t size() const { return kind_ == kArray ? array_.size() : kind_ == kObject ? object_.size() : 0; }

    // No kind check is needed: object_ is empty in a value of another kind, so the search misses.
    const JsonValue& operator[](const std::string& key) const
    {
        auto it = object_.find(key);
        return it != object_.end() ? it->second : Empty();
    }
    const JsonValue& operator[](const char* key) const { return (*this)[std::string(key)]; }
    const JsonValue& operator[](size_t i) const { return i < array_.size() ? array_[i] : Empty(); }
    // An exact match for a literal index; without it, [0] would be ambiguous between size_t and a
    // null const char*.
    const JsonValue& operator[](int i) const { return i >= 0 ? (*this)[size_t(i)] : Empty(); }
    const std::vector<JsonValue>& items() const { return array_; }

    // The integers of an array (what is not a number reads 0).
    std::vector<int64_t> Ints() const
    {
        std::vector<int64_t> v;
        for (const JsonValue& x : array_) v.push_back(x.Int());
        return v;
    }
    // Whether an array of strings holds the text.
    bool Contains(const std::string& s) const
    {
        for (const JsonValue& x : array_)
            if (x.kind_ == kString && x.string_ == s) return true;
        return false;
    }

private:
    // One static instance, so the reference stays valid and a chain of lookups can go on through
    // missing levels.
    static const JsonValue& Empty()
    {
        static const JsonValue empty;
        return empty;
    }
    static void SkipBlanks(const std::string& t, size_t& at)
    {
        while (at < t.size() && (t[at] == ' ' || t[at] == '\n' || t[at] == '\r' || t[at] == '\t')) at++;
    }
    // Expects the opening quote at the index and appends the decoded text to out, leaving the
    // index after the closing quote.
    static bool ReadString(const std::string& t, size_t& at, std::string* out)
    {
        if (at >= t.size() || t[at] != '"') return false;
        at++;
        while (at < t.size() && t[at] != '"') {
            char c = t[at++];
            if (c != '\\') {
                *out += c;
                continue;
            }
            if (at >= t.size()) return false;
            char e = t[at++];
            switch (e) {
            case 'n': *out += '\n'; break;
            case 'r': *out += '\r'; break;
            case 't': *out += '\t'; break;
            case 'u': {
                if (at + 4 > t.size()) return false;
                unsigned code = unsigned(std::stoul(t.substr(at, 4), nullptr, 16));
                at += 4;
                // The code is written as UTF-8 in one, two or three bytes: 00e9 is 0xE9, below
                // 0x800, and gives C3 A9.
                if (code < 0x80) {
                    *out += char(code);
                } else if (code < 0x800) {
                    *out += char(0xC0 | code >> 6);
                    *out += char(0x80 | (code & 0x3F));
                } else {
                    *out += char(0xE0 | code >> 12);
                    *out += char(0x80 | ((code >> 6) & 0x3F));
                    *out += char(0x80 | (code & 0x3F));
                }
                break;
            }
            // An escaped quote, backslash or slash stands for itself.
            default: *out += e;
            }
        }
        // The loop also ends when the text runs out, which means the closing quote is missing.
        if (at >= t.size()) return false;
        at++;
        return true;
    }
    // Must be called on a fresh value, since strings and elements are appended to what is there.
    bool Read(const std::string& t, size_t& at)
    {
        SkipBlanks(t, at);
        if (at >= t.size()) return false;
        char c = t[at];
        if (c == '{') {
            kind_ = kObject;
            at++;
            SkipBlanks(t, at);
            // The empty object is settled here because the loop demands a key, which also makes
            // "{"a":1,}" fail.
            if (at < t.size() && t[at] == '}') return ++at, true;
            for (;;) {
                SkipBlanks(t, at);
                std::string key;
                if (!ReadString(t, at, &key)) return false;
                SkipBlanks(t, at);
                if (at >= t.size() || t[at] != ':') return false;
                at++;
                JsonValue v;
                if (!v.Read(t, at)) return false;
                // A repeated key keeps its last value.
                object_[key] = std::move(v);
                SkipBlanks(t, at);
                if (at < t.size() && t[at] == ',') {
                    at++;
                    continue;
                }
                if (at < t.size() && t[at] == '}') return ++at, true;
                return false;
            }
        }
        if (c == '[') {
            kind_ = kArray;
            at++;
            SkipBlanks(t, at);
            if (at < t.size() && t[at] == ']') return ++at, true;
            for (;;) {
                JsonValue v;
                if (!v.Read(t, at)) return false;
                array_.push_back(std::move(v));
                SkipBlanks(t, at);
                if (at < t.size() && t[at] == ',') {
                    at++;
                    continue;
                }
                if (at < t.size() && t[at] == ']') return ++at, true;
                return false;
            }
        }
        if (c == '"') {
            kind_ = kString;
            return ReadString(t, at, &string_);
        }
        // The commas run the assignments in order and return the final true; compare stops at the
        // end of the text, so a short remainder simply differs.
        if (t.compare(at, 4, "true") == 0) return kind_ = kBool, bool_ = true, at += 4, true;
        if (t.compare(at, 5, "false") == 0) return kind_ = kBool, bool_ = false, at += 5, true;
        if (t.compare(at, 4, "null") == 0) return kind_ = kNull, at += 4, true;
        size_t used = 0;
        try {
            // stod throws when no number starts here, as at the bracket in "[1,]"; for "12]" used
            // is 2 and the index stops at the bracket.
            number_ = std::stod(t.substr(at, 40), &used);
        } catch (...) {
            return false;
        }
        kind_ = kNumber;
        at += used;
        return used > 0;
    }

    Kind kind_ = kNull;
    bool bool_ = false;
    double number_ = 0;
    std::string string_;
    std::vector<JsonValue> array_;
    std::map<std::string, JsonValue> object_;
};
