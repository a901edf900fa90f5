/*
 * Checks how the conditional request headers decide between the whole file, a 304 and a 412, and
 * which Range value is left to serve. Most tests are tables of Case rows that check() runs: it
 * builds a request and a file status, then compares applyConditionals and rangeToServe with what
 * the row expects. The dates in the rows come from formatDate and lie around kModified, so that
 * equal, one second earlier and one second later are told apart. The last tests look at the 304
 * reply itself, at the bytes written, and at checkIfModifiedSince alone.
 */
#include "files/conditional.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "files/reply_writer.hpp"
#include "http/http_date.hpp"
#include "reply_printer.hpp"

namespace defview {
namespace {

// The file's modification time, with a sub-second part that comparisons must cut off.
constexpr FileTime kModified{784111777, 500000000};

// The three date layouts of HTTP: the current one and the two obsolete ones that a server must
// still accept.
enum class DateForm { imf, rfc850, asctime };

// Works in UTC whatever the local time zone. The rfc850 form has only two digits for the year, and
// asctime pads a one-digit day with a space and names no zone. Day and month names come from the C
// locale, which a program has until it calls setlocale.
std::string formatDate(std::int64_t seconds, DateForm form) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    const char* layout = form == DateForm::imf      ? "%a, %d %b %Y %H:%M:%S GMT"
                         : form == DateForm::rfc850 ? "%A, %d-%b-%y %H:%M:%S GMT"
                                                    : "%a %b %e %H:%M:%S %Y";
    char text[64];
    std::size_t length = std::strftime(text, sizeof text, layout, &parts);
    return std::string(text, length);
}

using Fields = std::vector<std::pair<std::string, std::string>>;

FileStatus fileAt(FileTime modified) {
    FileStatus file;
    file.name = "a.txt";
    file.size = 1000;
    file.modified = modified;
    return file;
}

// Fields are added in the order given and repeated names are kept, which the rows about the first
// of two equal headers need.
Request requestWith(std::string_view method, const Fields& fields) {
    Request request;
    request.method = method;
    for (const auto& [name, value] : fields) request.fields.push_back(HeaderField{name, value});
    return request;
}

struct Case {
    std::string name;
    std::string method;
    Fields fields;
    int status;          // 0: the reply passes unchanged
    // Empty when the whole file is to be sent, either because no Range came or because If-Range
    // cancelled it.
    std::string range;   // the range value to serve
};

// The expected reply starts as the same whole-file reply that is handed in, so a row with status 0
// demands that nothing at all was changed. The range is asked for separately and does not depend
// on the status.
void check(const Case& c, FileTime modified = kModified) {
    SCOPED_TRACE(c.name);
    const Request request = requestWith(c.method, c.fields);
    const FileStatus file = fileAt(modified);
    Reply expected = wholeFileReply(file, {});
    if (c.status != 0) {
        // 304 and 412 keep Last-Modified and lose the body and its length.
        expected.status = c.status;
        expected.length = -1;
        expected.body = {};
    }
    EXPECT_EQ(applyConditionals(request, file, wholeFileReply(file, {})), expected);
    EXPECT_EQ(rangeToServe(request, modified), c.range);
}

TEST(Preconditions, DatesInEveryForm) {
    // Only the whole seconds go into the headers, while the file is half a second newer. Without
    // cutting that off, a date equal to the header would count as modified, and the rows for an
    // equal date would fail.
    const std::int64_t t = kModified.seconds;
    for (DateForm form : {DateForm::imf, DateForm::rfc850, DateForm::asctime}) {
        const std::string same = formatDate(t, form);
        const std::string earlier = formatDate(t - 1, form);
        const std::string later = formatDate(t + 1, form);
        SCOPED_TRACE(same);
        // If-Modified-Since gives 304 for an equal or later date, but If-Range must match the
        // second exactly, so a later date drops the range too. In the rows where one header wins
        // over another, the losing one alone would have given 304 or 412.
        const Case cases[] = {
            {"IMS equal: not modified", "GET", {{"If-Modified-Since", same}}, 304, ""},
            {"IMS equal on HEAD", "HEAD", {{"If-Modified-Since", same}}, 304, ""},
            {"IMS later", "GET", {{"If-Modified-Since", later}}, 304, ""},
            {"IMS one second earlier", "GET", {{"If-Modified-Since", earlier}}, 0, ""},
            {"IMS on POST is ignored", "POST", {{"If-Modified-Since", same}}, 0, ""},
            {"IUS earlier", "GET", {{"If-Unmodified-Since", earlier}}, 412, ""},
            {"IUS earlier on POST", "POST", {{"If-Unmodified-Since", earlier}}, 412, ""},
            {"IUS equal", "GET", {{"If-Unmodified-Since", same}}, 0, ""},
            {"IUS later", "GET", {{"If-Unmodified-Since", later}}, 0, ""},
            {"If-Range equal keeps the range", "GET", {{"Range", "bytes=0-9"}, {"If-Range", same}}, 0, "bytes=0-9"},
            {"If-Range a second earlier", "GET", {{"Range", "bytes=0-9"}, {"If-Range", earlier}}, 0, ""},
            {"If-Range a second later", "GET", {{"Range", "bytes=0-9"}, {"If-Range", later}}, 0, ""},
            {"If-Range on POST does not apply", "POST", {{"Range", "bytes=0-9"}, {"If-Range", later}}, 0,
             "bytes=0-9"},
            {"INM tag wins over IMS", "GET", {{"If-None-Match", "\"x\""}, {"If-Modified-Since", later}}, 0, ""},
            {"If-Match * wins over IUS", "GET", {{"If-Match", "*"}, {"If-Unmodified-Since", earlier}}, 0, ""},
            {"empty If-Match is absent", "GET", {{"If-Match", ""}, {"If-Unmodified-Since", earlier}}, 412, ""},
            {"IUS passes, then IMS", "GET", {{"If-Unmodified-Since", same}, {"If-Modified-Since", same}}, 304, ""},
        };
        for (const Case& c : cases) check(c);
    }
}

TEST(Preconditions, EntityTagsAndOtherValues) {
    const std::string same = formatDate(kModified.seconds, DateForm::imf);
    // No row expects a named tag to match, so a tag alone passes If-None-Match and fails If-Match;
    // only * matches. A malformed element ends the reading of the list, and a * behind it is not
    // seen: a, * gives no 304. An empty value counts as an absent header, but commas alone are a
    // present list without a match, which fails If-Match with 412.
    const Case cases[] = {
        {"nothing", "GET", {}, 0, ""},
        {"range alone", "GET", {{"Range", "bytes=0-9"}}, 0, "bytes=0-9"},
        {"INM * on GET", "GET", {{"If-None-Match", "*"}}, 304, ""},
        {"INM * on HEAD", "HEAD", {{"If-None-Match", "*"}}, 304, ""},
        {"INM * on POST", "POST", {{"If-None-Match", "*"}}, 412, ""},
        {"INM * on get (methods are exact)", "get", {{"If-None-Match", "*"}}, 412, ""},
        {"INM tag", "GET", {{"If-None-Match", "\"a\""}}, 0, ""},
        {"INM wildcard after a tag", "GET", {{"If-None-Match", "\"a\", W/\"b\" ,*"}}, 304, ""},
        {"INM wildcard after a malformed element", "GET", {{"If-None-Match", "a, *"}}, 0, ""},
        {"INM commas only", "GET", {{"If-None-Match", " , ,"}}, 0, ""},
        {"INM empty is absent, IMS used", "GET", {{"If-None-Match", ""}, {"If-Modified-Since", same}}, 304, ""},
        {"If-Match *", "GET", {{"If-Match", "*"}}, 0, ""},
        {"If-Match tag", "GET", {{"If-Match", "\"a\""}}, 412, ""},
        {"If-Match weak tag", "GET", {{"If-Match", "W/\"a\""}}, 412, ""},
        {"If-Match wildcard after tags", "GET", {{"If-Match", "\"a\"\"b\",\t*"}}, 0, ""},
        {"If-Match wildcard after a malformed tag", "GET", {{"If-Match", "\"a b\", *"}}, 412, ""},
        {"If-Match commas only", "GET", {{"If-Match", ", ,"}}, 412, ""},
        {"If-Match before INM", "GET", {{"If-Match", "\"a\""}, {"If-None-Match", "*"}}, 412, ""},
        {"IMS unparseable", "GET", {{"If-Modified-Since", "yesterday"}}, 0, ""},
        {"IUS unparseable", "GET", {{"If-Unmodified-Since", "yesterday"}}, 0, ""},
        {"If-Range tag", "GET", {{"Range", "bytes=0-9"}, {"If-Range", "\"a\""}}, 0, ""},
        {"If-Range tag after space", "GET", {{"Range", "bytes=0-9"}, {"If-Range", " W/\"a\" junk"}}, 0, ""},
        {"If-Range unparseable", "GET", {{"Range", "bytes=0-9"}, {"If-Range", "soon"}}, 0, ""},
        {"If-Range without Range", "GET", {{"If-Range", same}}, 0, ""},
        {"only the first INM counts", "GET", {{"If-None-Match", "\"a\""}, {"If-None-Match", "*"}}, 0, ""},
        {"only the first IMS counts", "GET", {{"If-Modified-Since", "x"}, {"If-Modified-Since", same}}, 0, ""},
        {"only the first Range counts", "GET", {{"Range", "bytes=1-2"}, {"Range", "bytes=3-4"}}, 0, "bytes=1-2"},
    };
    for (const Case& c : cases) check(c);
}

TEST(Preconditions, UnsetModificationTime) {
    // A zero time stands for a file whose modification time is not known.
    const FileTime epoch{};
    const std::string epochDate = formatDate(0, DateForm::imf);
    // Earlier than the epoch, so If-Unmodified-Since would give 412 if the zero time were taken as
    // a real one. In the same way, the equal date in the first row would give 304.
    const std::string before = formatDate(-100, DateForm::imf);
    const Case cases[] = {
        {"IMS ignored", "GET", {{"If-Modified-Since", epochDate}}, 0, ""},
        {"IUS ignored", "GET", {{"If-Unmodified-Since", before}}, 0, ""},
        {"If-Range takes the epoch as a real time", "GET", {{"Range", "bytes=0-1"}, {"If-Range", epochDate}}, 0,
         "bytes=0-1"},
        {"If-Range another date", "GET", {{"Range", "bytes=0-1"}, {"If-Range", before}}, 0, ""},
    };
    for (const Case& c : cases) check(c, epoch);
}

TEST(Preconditions, NotModifiedDropsTheBodyAndItsTypeButKeepsLastModified) {
    Reply reply = wholeFileReply(fileAt(kModified), {});
    // Added so that there is a type to drop; the expected reply has Last-Modified as its only
    // header, and one left over would make the two differ.
    reply.headers.set("Content-Type", "text/plain");
    Reply expected;
    expected.status = 304;
    expected.headers.set("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(notModifiedReply(reply), expected);
}

// Written, a 304 has no Content-Length and a 412 announces an empty body.
TEST(Preconditions, WrittenWithoutABody) {
    for (int status : {304, 412}) {
        SCOPED_TRACE(status);
        const Request request = requestWith("GET", {});
        Reply reply = wholeFileReply(fileAt(kModified), {});
        // The 304 is made directly, the 412 by an If-Match tag that the file does not meet. The
        // writer gets a plain GET without conditions, so only the reply decides what is written.
        reply = status == 304 ? notModifiedReply(reply) : applyConditionals(requestWith("GET", {{"If-Match", "\"a\""}}),
                                                                         fileAt(kModified), reply);
        ASSERT_EQ(reply.status, status);
        std::string out;
        std::string bodyBuffer;
        ResponseWriter writer(request, out, bodyBuffer);
        writeReply(writer, reply);
        writer.finish();
        // Nine characters of "HTTP/1.1 ", three of status and the space after them make 13.
        EXPECT_EQ(out.substr(0, 13), "HTTP/1.1 " + std::to_string(status) + " ") << out;
        EXPECT_NE(out.find("Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n"), std::string::npos) << out;
        // Compares two truths, so it fails both when a 412 lacks the header and when a 304 has it.
        EXPECT_EQ(out.find("Content-Length: 0\r\n") != std::string::npos, status == 412) << out;
        EXPECT_EQ(out.find("Content-Type"), std::string::npos) << out;
        EXPECT_EQ(writer.takeBodySource(), nullptr);
    }
}

TEST(Preconditions, IfModifiedSinceAlone) {
    const std::string same = formatDate(kModified.seconds, DateForm::asctime);
    const std::string earlier = formatDate(kModified.seconds - 1, DateForm::rfc850);
    struct Row {
        std::string method;
        std::string value;
        // isFalse means not modified since the date, the case that leads to 304; none means that
        // the header has no say, because of the method or because it is absent or not a date.
        Condition expected;
    };
    const Row rows[] = {
        {"GET", same, Condition::isFalse},   {"HEAD", same, Condition::isFalse}, {"GET", earlier, Condition::isTrue},
        {"POST", same, Condition::none},     {"GET", "", Condition::none},       {"GET", "garbage", Condition::none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method + " " + row.value);
        Request request;
        request.method = row.method;
        // An empty value stands for a request without the header, not for a header with empty
        // text.
        if (!row.value.empty()) request.fields.push_back(HeaderField{"If-Modified-Since", row.value});
        EXPECT_EQ(checkIfModifiedSince(request, kModified), row.expected);
        // With an unset modification time the answer is none for every row, even those that decide
        // with a real time.
        EXPECT_EQ(checkIfModifiedSince(request, FileTime{}), Condition::none);
    }
}

}  // namespace
}  // namespace defview
