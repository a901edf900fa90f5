// Every change on disk that finished before a request was sent shows in that request's answer,
// whether the next request comes on the same connection or on another one: an edit in place, a
// file renamed over the old one, a folder deleted and made again, a listed folder's new entry, a
// retitled and a new document in the catalogue, a file removed and one added.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::ScratchDir;
using e2e::ServerProcess;

// The status and body of one reply, used both for what a case expects and for what ask() received.
// The default, status 0 with an empty body, stands for no reply at all; no case expects status 0,
// so a failed exchange shows up as a mismatch.
struct Answer {
    int status = 0;
    std::string body;
};

// Sends one GET and reads its reply before returning. The request has no "Connection: close", so
// the same client can ask again, and no reply is left unread to be taken for the next one.
Answer ask(e2e::Client& client, const std::string& target) {
    if (!client.send("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n")) return {};
    std::optional<e2e::Response> response = client.read();
    if (!response) return {};
    return {response->status, response->body};
}

// Wraps `files`, the comma-separated entries without their brackets, in the fixed rest of the
// catalogue. Bodies are compared as whole strings, so spacing and entry order count.
std::string catalogue(const std::string& files) {
    return "{\"custom\":[{\"extension\":\"template\",\"renderer\":\"QUORVEXREFERENCE:Mustache\",\"url\":"
           "\"template/quorvex_view.must\"}],\"files\":[" +
           files + "]}";
}

TEST(Freshness, ChangesOnDiskShowInTheNextAnswer) {
    struct Case {
        const char* name;
        std::string target;
        // Runs before the server starts, so `first` describes files it finds already there;
        // `change` runs between the two rounds of requests.
        std::function<void(const ScratchDir&)> before;
        std::function<void(const ScratchDir&)> change;
        Answer first;
        Answer second;
    };
    const std::vector<Case> cases = {
        {"edited in place", "/page.txt", [](const ScratchDir& d) { d.write("static/page.txt", "one"); },
         [](const ScratchDir& d) { d.write("static/page.txt", "two, longer"); }, {200, "one"}, {200, "two, longer"}},
        {"renamed over", "/page.txt", [](const ScratchDir& d) { d.write("static/page.txt", "old"); },
         [](const ScratchDir& d) {
             // "old" and "new" are both three bytes, so the size gives no hint of the change. The
             // rename puts a different file under the name, and a descriptor still open on the
             // earlier one would go on reading "old".
             d.write("static/.page.tmp", "new");
             fs::rename(d.path() / "static/.page.tmp", d.path() / "static/page.txt");
         },
         {200, "old"}, {200, "new"}},
        {"root page renamed over", "/", [](const ScratchDir& d) { d.write("static/index.html", "<p>a</p>"); },
         [](const ScratchDir& d) {
             d.write("static/.index.tmp", "<p>b</p>");
             fs::rename(d.path() / "static/.index.tmp", d.path() / "static/index.html");
         },
         {200, "<p>a</p>"}, {200, "<p>b</p>"}},
        {"folder deleted and made again", "/data/f/x.json", [](const ScratchDir& d) { d.write("data/f/x.json", "[1]"); },
         [](const ScratchDir& d) {
             // Removes the folder itself, so the write below creates a new directory under the
             // same path, again with a file of unchanged size.
             fs::remove_all(d.path() / "data/f");
             d.write("data/f/x.json", "[2]");
         },
         {200, "[1]"}, {200, "[2]"}},
        {"removed", "/gone.txt", [](const ScratchDir& d) { d.write("static/gone.txt", "here"); },
         [](const ScratchDir& d) { fs::remove(d.path() / "static/gone.txt"); }, {200, "here"},
         {404, "404 page not found\n"}},
        {"entry added to a listed folder", "/data/d/", [](const ScratchDir& d) { d.write("data/d/a.txt", "a"); },
         [](const ScratchDir& d) { d.write("data/d/b.txt", "b"); },
         {200, "<pre>\n<a href=\"a.txt\">a.txt</a>\n</pre>\n"},
         {200, "<pre>\n<a href=\"a.txt\">a.txt</a>\n<a href=\"b.txt\">b.txt</a>\n</pre>\n"}},
        {"document retitled and one added, in the catalogue", "/api/view",
         [](const ScratchDir& d) { d.write("data/a.json", "{\"title\":\"A\"}"); },
         [](const ScratchDir& d) {
             d.write("data/a.json", "{\"title\":\"A2\"}");
             d.write("data/b.json", "{\"title\":\"B\"}");
         },
         {200, catalogue("{\"fileName\":\"a.json\",\"describe\":\"A\"}")},
         {200, catalogue("{\"fileName\":\"a.json\",\"describe\":\"A2\"},{\"fileName\":\"b.json\",\"describe\":\"B\"}")}},
        {"added", "/late.txt", [](const ScratchDir& d) { d.write("static/other.txt", "x"); },
         [](const ScratchDir& d) { d.write("static/late.txt", "arrived"); }, {404, "404 page not found\n"},
         {200, "arrived"}},
    };
    // Eight cases run in both modes, each with its own directory and server, so nothing remembered
    // from one run can help or spoil another.
    for (bool sameConnection : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (sameConnection ? ", same connection" : ", new connection"));
            ScratchDir dir;
            c.before(dir);
            ServerProcess server = ServerProcess::start(dir.path());
            // Other connections keep the server's threads busy with the same path meanwhile.
            std::vector<std::unique_ptr<e2e::Client>> others;
            for (int i = 0; i < 4; ++i) others.push_back(std::make_unique<e2e::Client>(server.port()));
            auto first = std::make_unique<e2e::Client>(server.port());
            Answer one = ask(*first, c.target);
            EXPECT_EQ(one.status, c.first.status);
            EXPECT_EQ(one.body, c.first.body);
            // These answers are not checked, but they must be read: one left on the connection
            // would be taken for the later answer below.
            for (auto& other : others) ask(*other, c.target);
            c.change(dir);
            // Only this client is replaced; the four others keep their connections in both modes.
            if (!sameConnection) first = std::make_unique<e2e::Client>(server.port());
            // Sent without reading, so four requests for the changed path may be in progress while
            // the checked one is answered.
            for (auto& other : others) ASSERT_TRUE(other->send("GET " + c.target + " HTTP/1.1\r\nHost: x\r\n\r\n"));
            Answer two = ask(*first, c.target);
            EXPECT_EQ(two.status, c.second.status);
            EXPECT_EQ(two.body, c.second.body);
            // These requests also went out after the change had returned, so they too must get the
            // second answer.
            for (auto& other : others) {
                std::optional<e2e::Response> late = other->read();
                ASSERT_TRUE(late);
                EXPECT_EQ(late->status, c.second.status);
                EXPECT_EQ(late->body, c.second.body);
            }
        }
    }
}

}  // namespace
