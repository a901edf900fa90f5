/*
 * Checks the lines of a request head byte by byte and splits them into their parts. Most tests
 * look bytes up in kByteClasses, a table built at compile time; long header values first go
 * through a faster test on whole words. readRequestLine passes the target on to
 * parseRequestTarget, and readFieldLine takes the line's shape from fieldLineShape before it
 * rewrites the name.
 */
#include "http/head_grammar.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "base/text.hpp"
#include "http/request_target.hpp"

namespace defview {

namespace {

// Byte classes, looked up rather than computed: every byte of a head passes one of these.
enum ByteClass : unsigned char {
    // The values are separate bits, since a byte can belong to several classes: a letter is both
    // kTchar and kHostByte and is stored as 3.
    kTchar = 1,      // token characters of header names and methods
    kHostByte = 2,   // allowed in a Host value
    kBadInValue = 4, // control bytes but tab
};

constexpr std::array<unsigned char, 256> makeByteClasses() {
    std::array<unsigned char, 256> classes{};
    // The counter is an int because an unsigned char could never reach 256 and end the loop. Bytes
    // from 0x80 up get no class: they are refused in names and hosts but allowed in values.
    for (int c = 0; c < 256; ++c) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        unsigned char k = 0;
        if (alnum || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos) {
            k |= kTchar;
        }
        if (alnum || std::string_view("!$%&'()*+,-.:;=[]_~").find(static_cast<char>(c)) != std::string_view::npos) {
            k |= kHostByte;
        }
        if ((c < 0x20 && c != '\t') || c == 0x7F) k |= kBadInValue;
        classes[static_cast<std::size_t>(c)] = k;
    }
    return classes;
}

constexpr std::array<unsigned char, 256> kByteClasses = makeByteClasses();

bool hasClass(char c, ByteClass k) { return (kByteClasses[static_cast<unsigned char>(c)] & k) != 0; }

bool hasBadValueByte(const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (hasClass(bytes[i], kBadInValue)) return true;
    }
    return false;
}

// Exactly "HTTP/" digit "." digit.
bool readVersion(std::string_view text, Request& request) {
    // The length is tested first, which keeps the fixed positions read after it inside the text.
    if (text.size() != 8 || text.substr(0, 5) != "HTTP/" || !isDigit(text[5]) || text[6] != '.' ||
        !isDigit(text[7])) {
        return false;
    }
    request.versionMajor = text[5] - '0';
    request.versionMinor = text[7] - '0';
    return true;
}

}  // namespace

bool isToken(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!hasClass(c, kTchar)) return false;
    }
    return true;
}

bool isHostText(std::string_view value) {
    for (char c : value) {
        if (!hasClass(c, kHostByte)) return false;
    }
    return true;
}

// Header values are most of a head, so they are tested eight bytes at a time: a word with no byte
// below 0x20 and none equal to 0x7F needs no closer look (a tab sends its word to the byte test).
bool hasControlByteOtherThanTab(std::string_view value) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    std::size_t i = 0;
    for (; i + 8 <= value.size(); i += 8) {
        std::uint64_t word = 0;
        // memcpy because the bytes may stand at any alignment. Byte order does not matter, as the
        // results are only compared with zero.
        std::memcpy(&word, value.data() + i, 8);
        // Subtracting 0x20 sets the top bit of a smaller byte, and ~word rules out bytes that had
        // it already. A borrow can also mark a neighbour, but only beside a real hit. A tab gives
        // 0x09 - 0x20 = 0xE9 and is marked, so hasBadValueByte makes the final decision.
        const std::uint64_t below20 = (word - kOnes * 0x20) & ~word & kHighBits;
        // The exclusive or turns a 0x7F byte into zero, and the next line looks for a zero byte.
        const std::uint64_t del = word ^ (kOnes * 0x7F);
        const std::uint64_t equal7F = (del - kOnes) & ~del & kHighBits;
        if ((below20 | equal7F) != 0 && hasBadValueByte(value.data() + i, 8)) return true;
    }
    // The last zero to seven bytes do not fill a word.
    return hasBadValueByte(value.data() + i, value.size() - i);
}

bool readRequestLine(std::string_view line, Request& request) {
    const std::size_t firstSpace = line.find(' ');
    if (firstSpace == std::string_view::npos) return false;
    const std::size_t secondSpace = line.find(' ', firstSpace + 1);
    if (secondSpace == std::string_view::npos) return false;
    const std::string_view method = line.substr(0, firstSpace);
    const std::string_view target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    if (!isToken(method)) return false;
    // A further space ends up in the version text: "GET /a b HTTP/1.1" leaves "b HTTP/1.1", which
    // is refused. When this function returns false, the version and method may already be stored.
    if (!readVersion(line.substr(secondSpace + 1), request)) return false;
    request.method = method;
    return parseRequestTarget(target, method, request);
}

FieldLine fieldLineShape(std::string_view line, std::size_t& colon) {
    if (line.empty() || isBlank(line.front())) return FieldLine::malformed;
    colon = line.find(':');
    if (colon == std::string_view::npos) return FieldLine::malformed;
    return FieldLine::field;
}

FieldLine readFieldLine(char* line, std::size_t size, HeaderField& field, bool& nameIsToken) {
    const std::string_view text(line, size);
    std::size_t colon = 0;
    const FieldLine shape = fieldLineShape(text, colon);
    if (shape != FieldLine::field) return shape;
    nameIsToken = isToken(text.substr(0, colon));
    // `text` looks at the same bytes as `line`, so the name taken from it below has the canonical
    // spelling.
    if (nameIsToken) canonicalizeHeaderNameInPlace(line, colon);
    field = HeaderField{text.substr(0, colon), trimBlanks(text.substr(colon + 1))};
    return FieldLine::field;
}

}  // namespace defview
