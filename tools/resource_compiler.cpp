// The resource compiler: builds a resource file from a line-oriented text source.
//
//     zv_resource_compiler SOURCE OUTPUT [BUILT]
//
// BUILT: the folder of the files the build makes for the resource file (the `built` statement).
//
// Source format. A "#" outside a quoted string starts a comment. Blocks:
//
//     resource 'TYPE' ID ["name"]         one resource; its statements follow, up to "end"
//     ...
//     end
//
//     alert ID                            an alert: resources 'ALRT' ID and 'DITL' ID
//         text "message"                  the message ("^0" .. "^3" take the alert's texts)
//         button "title"                  one line per button; item 1 is the first, the default
//         bounds TOP LEFT BOTTOM RIGHT    optional: the alert's rectangle
//     end
//
// Statements of a 'STR#' string list:
//     "text"                              the next item
//     N "text"                            item N (above the items so far; items skipped are empty)
//
// Statements of a 'pltt' palette (the entry count is written in the 16-byte header):
//     rgb RED GREEN BLUE                  one colour, 16 bits a channel
//     usage N, tolerance N                the usage and tolerance of the entries that follow (0)
//
// Statements of any other resource, laid end to end:
//     byte N ..., short N ..., long N ... numbers of 8, 16 and 32 bits (big-endian)
//     type 'TYPE'                         a four-character code
//     text "..."                          the characters alone
//     pstring "..."                       a length byte and the characters
//     cstring "..."                       the characters and a zero byte
//     hex "0A 1B ..."                     bytes in hexadecimal
//     file "path"                         the bytes of a file (relative to the source's folder)
//     built "name"                        the bytes of a file the build made, in the BUILT folder
//                                         (a plain name: no folder)
//     png "path"                          a PNG image as a colour icon in the classic 'cicn' layout:
//                                         pixels of alpha 128 or more are the icon's mask, their
//                                         colours (at most 256) its colour table
//
// Numbers are decimal or hexadecimal ("0x"). Strings take the escapes \" \\ \r \n \t and \xHH.
// Strings are UTF-8 in the source and stored as MacRoman, the system encoding of the resources;
// a character MacRoman does not have is an error.
//
// The output is written under a temporary name and renamed when complete, so that a failed run
// leaves no half-made file.
#include "text/charsets/charsets.h"
#include "toolbox/files.h"
#include "toolbox/memory_manager.h"
#include "toolbox/resources.h"

#include <png.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {
// Turns the text source into a list of finished resources held in memory, then writes them to disk
// in one pass. Run reads line by line: Tokenize splits a line, Statement hands the tokens to the
// handler of the open block, and the handlers append big-endian bytes to current_ through Put or
// collect items for later. EndBlock completes the layout and Add files the result, refusing
// duplicates. Write starts after the whole source has compiled, so an error in the source leaves
// the output file untouched. Errors end the process through Fail.
struct Resource {
    ResType type;
    short id;
    bool named;
    std::string name;
    std::vector<uint8_t> data;
    int line;
};

// The kind keeps quoting significant after the quotes are gone: "12" in quotes is a String and
// Number refuses it, while a bare 12 is a Word. A String's text has its escapes already resolved;
// a Type's text is taken as it stands between its single quotes.
struct Token {
    enum Kind { Word, String, Type } kind;
    std::string text;
};

// Stops the run with a message naming the place in the source.
[[noreturn]] void Fail(const std::string& where, const std::string& message)
{
    // std::exit ends the process without unwinding the stack, so the destructors of the callers'
    // locals do not run.
    std::fprintf(stderr, "%s: error: %s\n", where.c_str(), message.c_str());
    std::exit(1);
}

std::string TypeText(ResType type)
{
    std::string s = "'";
    // The high byte comes first, the order in which the code is written in the source.
    for (int shift = 24; shift >= 0; shift -= 8) s += char((type >> shift) & 0xFF);
    return s + "'";
}

// Holds the state of one run. One block is open at a time, its bytes gather in current_, and the
// finished resources move out of the object when Run returns, so an instance serves for one run.
class Compiler {
public:
    Compiler(std::string sourcePath, std::string built) : path_(std::move(sourcePath)), built_(std::move(built))
    {
        size_t slash = path_.rfind('/');
        // The slash stays on the folder so that a relative path can simply be appended:
        // "res/a.txt" gives "res/", and a source named without a folder gives an empty string,
        // which leaves relative paths to the current folder.
        folder_ = slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
    }

    std::vector<Resource> Run()
    {
        std::ifstream in(path_, std::ios::binary);
        if (!in) Fail(path_, "cannot read the source");
        std::string text;
        while (std::getline(in, text)) {
            // Counted before the line is split, since Error reports line_ and Tokenize can already
            // fail. The first line is therefore 1.
            line_++;
            std::vector<Token> tokens = Tokenize(text);
            if (!tokens.empty()) Statement(tokens);
        }
        // The message names the line that opened the block; line_ is by now at the end of the
        // source, which would not help to find it.
        if (block_ != None) Fail(Where(blockLine_), "block without \"end\"");
        return std::move(resources_);
    }

private:
    enum Block { None, StringList, Palette, Data, Alert };

    std::string Where(int line) const { return path_ + ":" + std::to_string(line); }
    [[noreturn]] void Error(const std::string& message) const { Fail(Where(line_), message); }

    // Splits one line without knowing the statement it belongs to; the handlers check kinds and
    // counts. A string cannot run on to the next line, because each call sees a single line.
    std::vector<Token> Tokenize(const std::string& text) const
    {
        std::vector<Token> tokens;
        size_t i = 0;
        while (i < text.size()) {
            char c = text[i];
            // A carriage return counts as a blank, so sources with CR LF line ends read the same:
            // getline takes off the line feed alone.
            if (c == ' ' || c == '\t' || c == '\r') {
                i++;
            } else if (c == '#') {
                break;
            } else if (c == '"') {
                std::string value;
                i++;
                for (;;) {
                    if (i >= text.size()) Error("string without its closing quote");
                    char d = text[i++];
                    if (d == '"') break;
                    if (d != '\\') {
                        value += d;
                        continue;
                    }
                    if (i >= text.size()) Error("string without its closing quote");
                    char e = text[i++];
                    switch (e) {
                    case '"': value += '"'; break;
                    case '\\': value += '\\'; break;
                    case 'r': value += '\r'; break;
                    case 'n': value += '\n'; break;
                    case 't': value += '\t'; break;
                    case 'x': {
                        // Both digits are checked here, so std::stoi below has a valid number and
                        // cannot throw. The result is one byte of the UTF-8 text, put in before
                        // MacRoman converts the string, and not a MacRoman code.
                        if (i + 2 > text.size() || !std::isxdigit(uint8_t(text[i])) ||
                            !std::isxdigit(uint8_t(text[i + 1])))
                            Error("\\x takes two hexadecimal digits");
                        value += char(std::stoi(text.substr(i, 2), nullptr, 16));
                        i += 2;
                        break;
                    }
                    default: Error(std::string("unknown escape \\") + e);
                    }
                }
                // An empty pair of quotes still makes a token, which lets a string list hold an
                // item given as empty.
                tokens.push_back({Token::String, value});
            } else if (c == '\'') {
                size_t end = text.find('\'', i + 1);
                if (end == std::string::npos) Error("type code without its closing quote");
                // No escapes are read in a type code, and blanks inside it are kept, so a code
                // padded with a space keeps its four characters.
                tokens.push_back({Token::Type, text.substr(i + 1, end - i - 1)});
                i = end + 1;
            } else {
                size_t end = i;
                // A word also ends at a double quote or a "#", so neither needs a blank before it.
                // A single quote does not end a word: a type code must be set off by a blank from
                // a word in front of it.
                while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\r' &&
                       text[end] != '#' && text[end] != '"')
                    end++;
                tokens.push_back({Token::Word, text.substr(i, end - i)});
                i = end;
            }
        }
        return tokens;
    }

    // Reads a Word as an integer from low to high, both included. The sign and the "0x" are taken
    // off first and the magnitude is parsed alone, so "-0x10" gives -16.
    long long Number(const Token& t, long long low, long long high) const
    {
        if (t.kind != Token::Word) Error("a number was expected");
        const std::string& s = t.text;
        // s[0] exists because Tokenize makes a Word from at least one character.
        size_t start = s[0] == '-' || s[0] == '+' ? 1 : 0;
        bool hex = s.size() > start + 2 && s[start] == '0' && (s[start + 1] == 'x' || s[start + 1] == 'X');
        const char* digits = s.c_str() + start + (hex ? 2 : 0);
        char* end = nullptr;
        // strtoull sets errno on overflow but does not clear it on success, so an old error would
        // make a good number look bad.
        errno = 0;
        unsigned long long magnitude = std::strtoull(digits, &end, hex ? 16 : 10);
        // The test of the first digit stops what strtoull would accept by itself: for "--5" the
        // rest after the sign is "-5", which it would read as a huge unsigned value.
        if (*digits == 0 || *end != 0 || errno != 0 || !std::isxdigit(uint8_t(*digits)))
            Error("\"" + s + "\" is not a number");
        // This bound is far above the 32-bit limits that the callers pass, and it keeps the
        // conversion to a signed value and the negation below from overflowing.
        if (magnitude > (1ull << 40)) Error(s + " is out of range");
        long long value = s[0] == '-' ? -(long long)magnitude : (long long)magnitude;
        if (value < low || value > high)
            Error(s + " is out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")");
        return value;
    }

    ResType TypeCode(const Token& t) const
    {
        // The length is measured after conversion: a code with an accented letter takes five bytes
        // or more in UTF-8 but four in MacRoman, and four is what the resource type holds.
        std::string code = MacRoman(t);
        if (t.kind != Token::Type || code.size() != 4) Error("a type code of four characters was expected");
        return FourCC(code[0], code[1], code[2], code[3]);
    }

    // A source string in the resources' encoding.
    std::string MacRoman(const Token& t) const
    {
        const std::string& utf8 = t.text;
        if (utf8.empty()) return utf8;
        long count = 0;
        char* converted = UTFTextToMacRoman(utf8.data(), 0, long(utf8.size()), &count);
        if (converted == nullptr) Error("out of memory");
        std::string result(converted, size_t(count));
        DisposeEncodedStr(converted);
        // A character without a MacRoman form comes out as '?': going back must give the source.
        char* back = MacRomanTextToUTF(result.data(), 0, long(result.size()), &count);
        // The comparison is byte for byte. A Cyrillic letter that became '?' comes back as "?" and
        // differs from the source, while a real question mark comes back equal and passes.
        bool same = back != nullptr && std::string(back, size_t(count)) == utf8;
        DisposeEncodedStr(back);
        if (!same) Error("\"" + utf8 + "\" holds characters that MacRoman does not have");
        return result;
    }

    // Fetches argument i, where index 0 is the statement's own word, or stops with a message. The
    // reference points into the caller's vector and lives as long as that does.
    const Token& Arg(const std::vector<Token>& tokens, size_t i) const
    {
        if (i >= tokens.size()) Error("\"" + tokens[0].text + "\" is missing an argument");
        return tokens[i];
    }

    // The count includes the statement's word: a statement with one argument passes 2. Too few
    // tokens are left for Arg to report.
    void NoMore(const std::vector<Token>& tokens, size_t count) const
    {
        if (tokens.size() > count) Error("unexpected \"" + tokens[count].text + "\"");
    }

    void Statement(const std::vector<Token>& tokens)
    {
        const Token& first = tokens[0];
        // The kind is tested as well as the text, so a string-list item that reads "end" in quotes
        // does not close its block.
        if (first.kind == Token::Word && first.text == "end") {
            NoMore(tokens, 1);
            if (block_ == None) Error("\"end\" outside a block");
            EndBlock();
            return;
        }
        switch (block_) {
        case None: Open(tokens); break;
        case StringList: StringItem(tokens); break;
        case Palette: PaletteEntry(tokens); break;
        case Data: DataStatement(tokens); break;
        case Alert: AlertStatement(tokens); break;
        }
    }

    void Open(const std::vector<Token>& tokens)
    {
        const Token& first = tokens[0];
        // Starting from a fresh Resource clears the data, name and type of the block before; the
        // handlers append to the data and count on finding it empty.
        current_ = Resource{};
        current_.line = line_;
        blockLine_ = line_;
        if (first.kind == Token::Word && first.text == "resource") {
            current_.type = TypeCode(Arg(tokens, 1));
            current_.id = short(Number(Arg(tokens, 2), -32768, 32767));
            if (tokens.size() > 3) {
                if (tokens[3].kind != Token::String) Error("the resource name must be a quoted string");
                current_.name = MacRoman(tokens[3]);
                // An empty name in quotes is the same as no name: Write then passes no name at
                // all.
                current_.named = !current_.name.empty();
                if (current_.name.size() > 255) Error("a resource name holds at most 255 characters");
            }
            NoMore(tokens, 4);
            // The type alone picks the statements a block accepts, so a string list or a palette
            // cannot be written with byte, short or hex statements.
            block_ = current_.type == FourCC('S', 'T', 'R', '#')   ? StringList
                     : current_.type == FourCC('p', 'l', 't', 't') ? Palette
                                                                   : Data;
            items_.clear();
            entries_ = 0;
            usage_ = tolerance_ = 0;
        } else if (first.kind == Token::Word && first.text == "alert") {
            current_.id = short(Number(Arg(tokens, 1), -32768, 32767));
            NoMore(tokens, 2);
            block_ = Alert;
            alertText_.clear();
            buttons_.clear();
            // The rectangle used when the alert gives no bounds, as top, left, bottom, right: 400
            // pixels wide and 120 high.
            bounds_ = {40, 40, 160, 440};
        } else {
            Error("\"resource\" or \"alert\" was expected");
        }
    }

    void StringItem(const std::vector<Token>& tokens)
    {
        size_t at = 0;
        // Without a number the item goes right after the last one, and the resize below then
        // changes nothing.
        size_t index = items_.size() + 1;
        if (tokens[0].kind == Token::Word) {
            index = size_t(Number(tokens[0], 1, 32767));
            if (index <= items_.size()) Error("item " + tokens[0].text + " is already given");
            at = 1;
        }
        const Token& text = Arg(tokens, at);
        if (text.kind != Token::String) Error("a quoted string was expected");
        NoMore(tokens, at + 1);
        std::string item = MacRoman(text);
        if (item.size() > 255) Error("a string-list item holds at most 255 characters");
        // Fills the gap before a numbered item. With two items so far, 5 "x" resizes to four,
        // which adds empty items 3 and 4, and the push makes "x" the fifth.
        items_.resize(index - 1);
        items_.push_back(item);
    }

    void PaletteEntry(const std::vector<Token>& tokens)
    {
        const Token& first = tokens[0];
        if (first.kind == Token::Word && first.text == "rgb") {
            NoMore(tokens, 4);
            for (size_t i = 1; i <= 3; i++) Put(16, Number(Arg(tokens, i), 0, 0xFFFF));
            Put(16, usage_);
            Put(16, tolerance_);
            // Six zero bytes bring the entry to 16: three colour shorts, the usage and the
            // tolerance take the first ten.
            for (int i = 0; i < 6; i++) current_.data.push_back(0);
            entries_++;
        } else if (first.kind == Token::Word && (first.text == "usage" || first.text == "tolerance")) {
            NoMore(tokens, 2);
            (first.text == "usage" ? usage_ : tolerance_) = Number(Arg(tokens, 1), 0, 0xFFFF);
        } else {
            Error("\"rgb\", \"usage\" or \"tolerance\" was expected");
        }
    }

    void DataStatement(const std::vector<Token>& tokens)
    {
        const Token& first = tokens[0];
        // A first token that is not a Word gives an empty string, which matches no statement and
        // ends in the error at the bottom. The conditional makes a temporary, and binding it to
        // the const reference keeps it alive to the end of the method.
        const std::string& word = first.kind == Token::Word ? first.text : std::string();
        if (word == "byte" || word == "short" || word == "long") {
            int bits = word == "byte" ? 8 : word == "short" ? 16 : 32;
            // The range takes signed and unsigned notation alike: a byte runs from -128 to 255, so
            // -1 and 255 both store 0xFF.
            long long low = -(1ll << (bits - 1)), high = (1ll << bits) - 1;
            // Called for its check alone: at least one number must follow, otherwise the loop
            // would accept an empty statement.
            Arg(tokens, 1);
            for (size_t i = 1; i < tokens.size(); i++) Put(bits, Number(tokens[i], low, high));
        } else if (word == "type") {
            NoMore(tokens, 2);
            Put(32, TypeCode(Arg(tokens, 1)));
        } else if (word == "text" || word == "pstring" || word == "cstring") {
            NoMore(tokens, 2);
            if (Arg(tokens, 1).kind != Token::String) Error("a quoted string was expected");
            std::string s = MacRoman(tokens[1]);
            if (word == "pstring") {
                if (s.size() > 255) Error("a pstring holds at most 255 characters");
                current_.data.push_back(uint8_t(s.size()));
            }
            current_.data.insert(current_.data.end(), s.begin(), s.end());
            if (word == "cstring") current_.data.push_back(0);
        } else if (word == "hex") {
            NoMore(tokens, 2);
            if (Arg(tokens, 1).kind != Token::String) Error("a quoted string was expected");
            std::string digits;
            // Blanks are dropped before the digits are paired, so the spacing is free: "0A 1B" and
            // "0 A1 B" give the same two bytes.
            for (char c : tokens[1].text) {
                if (c == ' ') continue;
                if (!std::isxdigit(uint8_t(c))) Error("\"" + tokens[1].text + "\" is not hexadecimal");
                digits += c;
            }
            if (digits.size() % 2 != 0) Error("hexadecimal bytes take two digits each");
            for (size_t i = 0; i < digits.size(); i += 2)
                current_.data.push_back(uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16)));
        } else if (word == "file") {
            NoMore(tokens, 2);
            if (Arg(tokens, 1).kind != Token::String) Error("a quoted path was expected");
            std::string name = tokens[1].text;
            std::string full = !name.empty() && name[0] == '/' ? name : folder_ + name;
            std::ifstream in(full, std::ios::binary);
            if (!in) Error("cannot read \"" + full + "\"");
            current_.data.insert(current_.data.end(), std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>());
        } else if (word == "built") {
            NoMore(tokens, 2);
            if (Arg(tokens, 1).kind != Token::String) Error("a quoted name was expected");
            const std::string name = tokens[1].text;
            if (built_.empty()) Error("no folder of built files was given");
            if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
                Error("a plain file name was expected");
            std::ifstream in(built_ + "/" + name, std::ios::binary);
            if (!in) Error("cannot read \"" + built_ + "/" + name + "\"");
            current_.data.insert(current_.data.end(), std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>());
        } else if (word == "png") {
            NoMore(tokens, 2);
            if (Arg(tokens, 1).kind != Token::String) Error("a quoted path was expected");
            std::string name = tokens[1].text;
            PutColourIcon(!name.empty() && name[0] == '/' ? name : folder_ + name);
        } else {
            Error("byte, short, long, type, text, pstring, cstring, hex, file, built or png was expected");
        }
    }

    void AlertStatement(const std::vector<Token>& tokens)
    {
        const Token& first = tokens[0];
        const std::string& word = first.kind == Token::Word ? first.text : std::string();
        if (word == "text" || word == "button") {
            NoMore(tokens, 2);
            if (Arg(tokens, 1).kind != Token::String) Error("a quoted string was expected");
            std::string s = MacRoman(tokens[1]);
            if (s.size() > 255) Error("an alert item holds at most 255 characters");
            if (word == "text") {
                if (!alertText_.empty()) Error("an alert has one text");
                // An empty text is stored as one space, because an empty alertText_ means that no
                // text was given, both for the test above and for EndAlert.
                alertText_ = s.empty() ? std::string(" ") : s;
            } else {
                buttons_.push_back(s);
            }
        } else if (word == "bounds") {
            NoMore(tokens, 5);
            for (size_t i = 0; i < 4; i++) bounds_[i] = short(Number(Arg(tokens, i + 1), -32768, 32767));
            // The minimum height leaves room for the message: at 60 pixels the text rectangle of
            // EndAlert runs from 13 to 17, and below 57 it would be upside down.
            if (bounds_[2] - bounds_[0] < 60 || bounds_[3] - bounds_[1] < 200)
                Error("an alert needs at least 60 by 200 pixels");
        } else {
            Error("\"text\", \"button\" or \"bounds\" was expected");
        }
    }

    // The classic colour icon: the pixel map record, the mask and one-bit map records, the data
    // handle field, the mask and one-bit bits, the colour table and the indexed pixels.
    void PutColourIcon(const std::string& path)
    {
        png_image image;
        // libpng's simplified interface wants the structure zeroed and its version set before the
        // first call.
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str())) Error("cannot read the PNG \"" + path + "\"");
        // Set between the two read calls: libpng converts whatever the file holds to four bytes a
        // pixel, and PNG_IMAGE_SIZE works out the buffer from this format.
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) Error("damaged PNG \"" + path + "\"");
        int width = int(image.width), height = int(image.height);
        if (width > 256 || height > 256) Error("an icon is at most 256 pixels square");
        std::vector<uint32_t> colours;
        // Pixels left out of the mask keep index 0, so they share the first colour without adding
        // one of their own to the table.
        std::vector<int> indexes(size_t(width) * size_t(height), 0);
        std::vector<bool> shown(indexes.size(), false);
        for (size_t i = 0; i < indexes.size(); i++) {
            const uint8_t* p = &rgba[i * 4];
            if (p[3] < 128) continue;
            uint32_t rgb = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
            // Colours are numbered in the order they first appear, from the top row down and left
            // to right. The search is linear, over at most 256 entries.
            size_t k = 0;
            while (k < colours.size() && colours[k] != rgb) k++;
            if (k == colours.size()) colours.push_back(rgb);
            if (colours.size() > 256) Error("an icon has at most 256 colours");
            indexes[i] = int(k);
            shown[i] = true;
        }
        // A fully transparent image has no colours; one white entry keeps the table from being
        // empty and its stored count, size less one, from becoming -1.
        if (colours.empty()) colours.push_back(0xFFFFFF);
        // The smallest depth that can number the colours: 3 colours take 2 bits, 17 take 8.
        int bits = colours.size() <= 2 ? 1 : colours.size() <= 4 ? 2 : colours.size() <= 16 ? 4 : 8;
        // Rows are padded to whole 16-bit words. A width of 20 takes 4 bytes in the mask, and 10
        // bytes in the pixels at 4 bits each.
        int maskRowBytes = (width + 15) / 16 * 2, pixRowBytes = (width * bits + 15) / 16 * 2;
        Put(32, 0);
        // The high bit of the row-bytes field marks the record as a pixel map; the two one-bit
        // maps below are written without it.
        Put(16, 0x8000 | pixRowBytes);
        PutRect(0, 0, short(height), short(width));
        Put(16, 0);           // version
        Put(16, 0);           // pack type
        Put(32, 0);           // pack size
        Put(32, 0x00480000);  // 72 dpi
        Put(32, 0x00480000);
        Put(16, 0);           // indexed pixels
        Put(16, bits);
        Put(16, 1);
        Put(16, bits);
        Put(32, 0);           // plane bytes
        Put(32, 0);           // colour table
        Put(32, 0);           // reserved
        for (int map = 0; map < 2; map++) {
            Put(32, 0);
            Put(16, maskRowBytes);
            PutRect(0, 0, short(height), short(width));
        }
        Put(32, 0);  // the data handle
        for (int map = 0; map < 2; map++)
            for (int y = 0; y < height; y++) {
                std::vector<uint8_t> row(size_t(maskRowBytes), 0);
                for (int x = 0; x < width; x++) {
                    size_t i = size_t(y) * size_t(width) + size_t(x);
                    const uint8_t* p = &rgba[i * 4];
                    // The weights add up to 100, hence the threshold of 128 * 100: brightness
                    // under 128 of 255 is drawn black in the one-bit icon. The first pass ignores
                    // this and writes the mask.
                    bool dark = p[0] * 30 + p[1] * 59 + p[2] * 11 < 128 * 100;
                    if (shown[i] && (map == 0 || dark)) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
                }
                current_.data.insert(current_.data.end(), row.begin(), row.end());
            }
        Put(32, 0);  // seed
        Put(16, 0);  // flags
        // A colour table stores the number of its last entry, not the count: 16 colours are
        // written as 15.
        Put(16, static_cast<long long>(colours.size()) - 1);
        for (size_t k = 0; k < colours.size(); k++) {
            Put(16, static_cast<long long>(k));
            // Multiplying by 0x101 repeats the byte in both halves, which spreads 8 bits over the
            // full 16-bit range: 0x80 becomes 0x8080 and 0xFF becomes 0xFFFF.
            for (int shift = 16; shift >= 0; shift -= 8) Put(16, ((colours[k] >> shift) & 0xFF) * 0x101);
        }
        for (int y = 0; y < height; y++) {
            std::vector<uint8_t> row(size_t(pixRowBytes), 0);
            for (int x = 0; x < width; x++) {
                int bit = x * bits;
                // Packs from the high bit down. At 2 bits a pixel, x = 5 starts at bit 10: byte 1,
                // shifted left by 8 - 2 - 2 = 4. The or is enough because the row starts as zeros
                // and no two pixels share bits.
                row[size_t(bit / 8)] |= uint8_t(indexes[size_t(y) * size_t(width) + size_t(x)] << (8 - bits - bit % 8));
            }
            current_.data.insert(current_.data.end(), row.begin(), row.end());
        }
    }

    // Appends the low bits of the value to current_.data, high byte first, whatever the byte order
    // of the machine. Values are cut to size without a check, so callers test the range
    // beforehand; -2 in 16 bits gives FF FE.
    void Put(int bits, long long value)
    {
        for (int shift = bits - 8; shift >= 0; shift -= 8) current_.data.push_back(uint8_t(value >> shift));
    }

    void PutRect(short top, short left, short bottom, short right)
    {
        Put(16, top);
        Put(16, left);
        Put(16, bottom);
        Put(16, right);
    }

    // One dialog item: a placeholder for the original system's handle, the rectangle, the kind
    // and its data (padded to an even length).
    void PutItem(const short rect[4], uint8_t kind, const std::string& data)
    {
        Put(32, 0);
        PutRect(rect[0], rect[1], rect[2], rect[3]);
        current_.data.push_back(kind);
        // The length fits one byte because AlertStatement limits titles and the message to 255
        // characters. The padding byte added below is not counted in it.
        current_.data.push_back(uint8_t(data.size()));
        current_.data.insert(current_.data.end(), data.begin(), data.end());
        if (data.size() % 2 != 0) current_.data.push_back(0);
    }

    void EndBlock()
    {
        switch (block_) {
        case StringList:
            Put(16, long(items_.size()));
            for (const std::string& s : items_) {
                current_.data.push_back(uint8_t(s.size()));
                current_.data.insert(current_.data.end(), s.begin(), s.end());
            }
            Add(current_);
            break;
        case Palette: {
            // The number of entries is known only at the end of the block, while Put can only
            // append. The entries are therefore set aside, the 16-byte header is written to the
            // emptied buffer, and they are put back after it.
            std::vector<uint8_t> entries = std::move(current_.data);
            current_.data.clear();
            Put(16, entries_);
            for (int i = 0; i < 14; i++) current_.data.push_back(0);
            current_.data.insert(current_.data.end(), entries.begin(), entries.end());
            Add(current_);
            break;
        }
        case Data: Add(current_); break;
        case Alert: EndAlert(); break;
        case None: break;
        }
        block_ = None;
    }

    // An alert as the Dialog Manager reads it: 'ALRT' {bounds, item list id, stages} and the
    // 'DITL' item list: the buttons in order (item 1 the default), then the message text.
    void EndAlert()
    {
        if (alertText_.empty()) Fail(Where(blockLine_), "the alert has no text");
        if (buttons_.empty()) Fail(Where(blockLine_), "the alert has no button");
        short width = short(bounds_[3] - bounds_[1]), height = short(bounds_[2] - bounds_[0]);
        constexpr short kButtonWidth = 80, kButtonHeight = 20, kGap = 10, kMargin = 13;
        // Each button takes 90 pixels with its gap, plus one margin. At the default width of 400,
        // four buttons need 373 and fit; five need 463 and are refused.
        if (long(buttons_.size()) * (kButtonWidth + kGap) + kMargin > width)
            Fail(Where(blockLine_), "the buttons do not fit the alert's width");

        // The copy carries the alert's id and source line over to the item list, so that both
        // resources share the id and a duplicate of either is reported at the alert.
        Resource items = current_;
        items.type = FourCC('D', 'I', 'T', 'L');
        items.named = false;
        items.name.clear();
        current_.data.clear();
        // The list stores its item count less one. With the text the items number one more than
        // the buttons, so the number of buttons is already the right value.
        Put(16, long(buttons_.size()));  // the item count - 1, with the text
        // Buttons are placed from the right edge leftwards, the first one rightmost. In the
        // default 400 by 120 alert the first spans 307 to 387 across and the next 217 to 297, both
        // from 87 to 107 down.
        short right = short(width - kMargin);
        for (const std::string& title : buttons_) {
            short rect[4] = {short(height - kMargin - kButtonHeight), short(right - kButtonWidth),
                             short(height - kMargin), right};
            PutItem(rect, 4, title);  // an enabled push button
            right = short(right - kButtonWidth - kGap);
        }
        short textRect[4] = {kMargin, kMargin, short(height - kMargin - kButtonHeight - kGap),
                             short(width - kMargin)};
        // Written after the buttons so that these keep the item numbers from 1 on.
        PutItem(textRect, 8 | 128, alertText_);  // a static text, not clickable
        items.data = current_.data;

        Resource alert = current_;
        alert.type = FourCC('A', 'L', 'R', 'T');
        alert.data.clear();
        // Put and PutRect write to current_.data, so the buffer is emptied again once the item
        // list has its copy.
        current_.data.clear();
        PutRect(bounds_[0], bounds_[1], bounds_[2], bounds_[3]);
        Put(16, current_.id);
        Put(16, 0x5555);  // every stage: a sound, the box drawn, item 1 the default
        alert.data = current_.data;
        Add(alert);
        Add(items);
    }

    void Add(const Resource& r)
    {
        // Type and id together identify a resource. An alert claims its id under 'ALRT' and
        // 'DITL', so a separate 'DITL' block with the same id is refused too.
        if (!seen_.insert({r.type, r.id}).second)
            Fail(Where(r.line),
                 "resource " + TypeText(r.type) + " " + std::to_string(r.id) + " is given twice");
        resources_.push_back(r);
    }

    std::string path_;
    std::string folder_;
    std::string built_;
    int line_ = 0;
    int blockLine_ = 0;
    Block block_ = None;
    // The block being built. Its data is also the buffer that Put appends to, which EndBlock and
    // EndAlert empty and refill to lay out headers.
    Resource current_{};
    std::vector<std::string> items_;
    long long entries_ = 0, usage_ = 0, tolerance_ = 0;
    std::string alertText_;
    std::vector<std::string> buttons_;
    std::array<short, 4> bounds_ = {};
    std::set<std::pair<ResType, short>> seen_;
    std::vector<Resource> resources_;
};

// Splits a path into folder and leaf and makes the file specification from them. A path without a
// slash is in ".", and one directly under the root gets "/" back, since cutting at the slash
// leaves nothing.
bool SpecFor(const std::string& path, FSSpec* spec)
{
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (folder.empty()) folder = "/";
    short volume = 0;
    long dirID = 0;
    if (leaf.empty() || !ToolboxFolderReference(folder.c_str(), &volume, &dirID)) return false;
    OSErr err = FSMakeFSSpec(volume, dirID, leaf.c_str(), spec);
    // The file is about to be created, so "file not found" is an expected answer here and counts
    // as success.
    return err == noErr || err == fnfErr;
}

void Write(const std::vector<Resource>& resources, const std::string& output)
{
    std::string temporary = output + ".partial";
    // Removes what an earlier run may have left under this name, so that the new file starts
    // empty.
    std::remove(temporary.c_str());
    FSSpec spec;
    if (!SpecFor(temporary, &spec)) Fail(output, "the output folder does not exist");
    FSpCreateResFile(&spec, FourCC('Z', 'e', 'l', 'v'), FourCC('r', 's', 'r', 'c'), 0);
    // FSpCreateResFile returns no result of its own; its outcome is read through ResError.
    if (ResError() != noErr)
        Fail(output, "cannot create the file (error " + std::to_string(ResError()) + ")");
    short refNum = FSpOpenResFile(&spec, fsRdWrPerm);
    if (refNum < 0) Fail(output, "cannot open the new file (error " + std::to_string(ResError()) + ")");
    for (const Resource& r : resources) {
        SysHandle h = NewHandle(Size(r.data.size()));
        if (h == nullptr) Fail(output, "out of memory");
        // The data pointer of an empty vector may be null, which memcpy must not be given even for
        // zero bytes.
        if (!r.data.empty()) std::memcpy(*h, r.data.data(), r.data.size());
        Str255 name;
        // The Toolbox takes the name as a Pascal string with its length in the first byte; Open
        // has limited names to 255 characters.
        name[0] = uint8_t(r.name.size());
        std::memcpy(name + 1, r.name.data(), r.name.size());
        AddResource(h, r.type, r.id, r.named ? name : nullptr);
        if (ResError() == noErr) WriteResource(h);
        if (ResError() != noErr) {
            // Kept before the file is closed, because CloseResFile sets ResError anew and the
            // message would show the wrong error.
            OSErr err = ResError();
            CloseResFile(refNum);
            std::remove(temporary.c_str());
            Fail(output, "cannot add " + TypeText(r.type) + " " + std::to_string(r.id) + " (error " +
                             std::to_string(err) + ")");
        }
        // After AddResource the handle belongs to the Resource Manager, so it is let go with
        // ReleaseResource, not DisposeHandle. WriteResource has already written its data.
        ReleaseResource(h);
    }
    CloseResFile(refNum);
    // Closing a resource file also writes its map, so it can still fail. The rename is tried only
    // after a clean close, and the output name does not refer to the new file before that.
    if (ResError() != noErr || std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::remove(temporary.c_str());
        Fail(output, "cannot write the file");
    }
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE OUTPUT [BUILT]\n", argv[0]);
        return 2;
    }
    // Without a third argument the folder is empty, which makes a built statement in the source an
    // error.
    Compiler compiler(argv[1], argc == 4 ? argv[3] : "");
    std::vector<Resource> resources = compiler.Run();
    Write(resources, argv[2]);
    return 0;
}
