/*
 * Checks the content type guessed from the leading bytes of a body. Each row of one table holds
 * the data and the exact type expected from sniffContentType, and mp4Box builds data for most of
 * the MP4 rows. Many rows mark an edge by setting a match beside a near miss, such as "<!-- x -->"
 * and "<!--x-->". Data that fits no signature ends up as plain text, or as the binary type if it
 * holds a byte such as NUL.
 */
#include "http/sniff.hpp"

#include <gtest/gtest.h>

#include <string>

namespace defview {
namespace {

using namespace std::string_literals;

const std::string kHtml = "text/html; charset=utf-8";
// Also the answer for empty data.
const std::string kText = "text/plain; charset=utf-8";
const std::string kBinary = "application/octet-stream";

// An "ftyp" box of `size` bytes with the given major brand, then "isom" brands.
std::string mp4Box(std::uint32_t size, const std::string& major, std::size_t total) {
    // The size is written with its high byte first: 24 becomes 00 00 00 18 in hex, as in the one
    // MP4 row that spells out its bytes by hand.
    std::string box = {static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                       static_cast<char>(size)};
    // The s suffix is needed: a plain literal would end at its first NUL, the four version bytes
    // would be lost, and the compatible brands would not start at offset 16.
    box += "ftyp" + major + "\0\0\0\0"s;
    while (box.size() < total) box += "isom";
    // total is separate from size, so a box can claim more than the data holds, as with size 64
    // and total 24. The cut may fall inside a brand.
    return box.substr(0, total);
}

struct Case {
    const char* why;
    std::string data;
    std::string type;
};

// Only the first 512 bytes count: after 510 blanks "<p>" is cut to "<p" and the data is text,
// after 509 it ends at byte 512 and matches. Likewise mp41 counts in bytes 28 to 31 of a 32-byte
// box, but not right after a 24-byte one. Data with a NUL needs the s suffix, and a split such as
// "\x00" "asm" keeps the hex escape from taking in the a.
const Case kCases[] = {
    {"empty", "", kText},
    {"h1", "<h1>Hello</h1>", kHtml},
    {"doctype lower case after blanks", " \t\r\n\x0C<!doctype html><html>", kHtml},
    {"doctype needs the space or >", "<!DOCTYPE HTMLX", kText},
    {"tag at the very end", "<html", kText},
    {"tag followed by space", "<HtMl lang=en>", kHtml},
    {"one-letter tags", "<a href=x>", kHtml},
    {"b", "<b>", kHtml},
    {"p", "<P>", kHtml},
    {"comment", "<!-- x -->", kHtml},
    {"comment needs space or >", "<!--x-->", kText},
    {"script", "<script>", kHtml},
    {"iframe", "<iframe>", kHtml},
    {"longer tag name is not a match", "<br/>", kText},
    {"vertical tab is not skipped", "\x0B<html>", kBinary},
    {"xml", "\n<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
    {"xml upper case falls to text", "<?XML version=\"1.0\"?>", kText},
    {"pdf", "%PDF-1.7", "application/pdf"},
    {"pdf not after blanks", " %PDF-1.7", kText},
    {"postscript", "%!PS-Adobe-3.0", "application/postscript"},
    {"utf-16be", "\xFE\xFF\x00h"s, "text/plain; charset=utf-16be"},
    {"utf-16le", "\xFF\xFEh\x00"s, "text/plain; charset=utf-16le"},
    {"utf-8 bom", "\xEF\xBB\xBFhi", kText},
    {"bom needs four bytes", "\xFE\xFF\x00"s, kBinary},
    {"icon", "\x00\x00\x01\x00rest"s, "image/x-icon"},
    {"cursor", "\x00\x00\x02\x00rest"s, "image/x-icon"},
    {"bmp", "BMxxxx", "image/bmp"},
    {"gif87", "GIF87a..", "image/gif"},
    {"gif89", "GIF89a..", "image/gif"},
    {"webp", "RIFF\x01\x02\x03\x04WEBPVP8 "s, "image/webp"},
    {"png", "\x89PNG\r\n\x1A\n\x00\x00"s, "image/png"},
    {"jpeg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
    {"basic audio", ".snd\x00\x00"s, "audio/basic"},
    {"aiff", "FORM\x00\x00\x00\x10" "AIFFCOMM"s, "audio/aiff"},
    {"mp3", "ID3\x03", "audio/mpeg"},
    {"ogg", "OggS\x00\x02"s, "application/ogg"},
    {"ogg needs the 00", "OggS\x01", kBinary},
    {"midi", "MThd\x00\x00\x00\x06\x00\x01"s, "audio/midi"},
    {"avi", "RIFF\x10\x00\x00\x00" "AVI LIST"s, "video/avi"},
    {"wave", "RIFF\x10\x00\x00\x00WAVEfmt "s, "audio/wave"},
    {"webm", "\x1A\x45\xDF\xA3\x01", "video/webm"},
    {"eot", std::string(34, 'x') + "LP", "application/vnd.ms-fontobject"},
    {"eot with binary prefix", std::string(34, '\x01') + "LP", "application/vnd.ms-fontobject"},
    {"ttf", "\x00\x01\x00\x00\x00\x0E"s, "font/ttf"},
    {"otf", "OTTO\x00\x0E"s, "font/otf"},
    {"ttc", "ttcf\x00\x01"s, "font/collection"},
    {"woff", "wOFF\x00\x01"s, "font/woff"},
    {"woff2", "wOF2\x00\x01"s, "font/woff2"},
    {"gzip", "\x1F\x8B\x08\x00"s, "application/x-gzip"},
    {"zip", "PK\x03\x04\x14\x00"s, "application/zip"},
    {"rar 4", "Rar!\x1A\x07\x00\xCF"s, "application/x-rar-compressed"},
    {"rar 5", "Rar!\x1A\x07\x01\x00"s, "application/x-rar-compressed"},
    {"wasm", "\x00" "asm\x01\x00\x00\x00"s, "application/wasm"},
    {"html row before text row", "<p>\x01", kHtml},
    {"plain words", "Just some words.\n", kText},
    {"utf-8 text", "gr\xC3\xBC\xC3\x9F" "e", kText},
    {"escape byte 1B is text", "a\x1B[0m", kText},
    {"NUL makes it binary", "abc\x00"s, kBinary},
    {"form feed is text", "a\x0C" "b", kText},
    {"binary byte past 512 is not seen", std::string(512, 'a') + "\x00"s, kText},
    {"pattern cut at 512 does not match", std::string(510, ' ') + "<p>", kText},
    {"pattern within 512 matches", std::string(509, ' ') + "<p>", kHtml},
    {"mp4 major brand", mp4Box(24, "mp42", 24), "video/mp4"},
    {"mp4 compatible brand", mp4Box(32, "isom", 28) + "mp41", "video/mp4"},
    {"mp4 brand in version field ignored", "\0\0\0\x18" "ftypisommp41isomisom"s, kBinary},
    {"mp4 brand past the box ignored", mp4Box(24, "isom", 24) + "mp41", kBinary},
    {"mp4 box larger than data", mp4Box(64, "mp42", 24), kBinary},
    {"mp4 box size not multiple of 4", mp4Box(25, "mp42", 25), kBinary},
    {"mp4 needs 12 bytes", mp4Box(8, "mp4", 11), kBinary},
};

// Rows do not depend on each other, and a mismatch does not stop the loop; the why text tells
// which row failed.
TEST(SniffTest, Rows) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(sniffContentType(c.data), c.type);
    }
}

}  // namespace
}  // namespace defview
