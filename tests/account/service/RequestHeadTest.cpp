/*
 * Feeds raw request heads to readRequestHead and checks which are taken, and what a taken one
 * yields. The result is a variant that holds a RequestHead just when the head is accepted, so the
 * test settles that question before it reads any field. A last plain request covers the parts of
 * the request line.
 */
#include "account/service/RequestHead.h"

#include <gtest/gtest.h>

using namespace vesper::accountservice;

TEST(RequestHead, AHeadIsTakenOnlyWhenNoReaderCouldSeeOtherHeadersInIt)
{
    // In rows with taken false, hasBody and key are fillers that are not compared. The taken rows
    // fix the details: "apikey:  k1 " yields "k1" without its blanks, a length of 12 means a body,
    // and a length of 000 means none.
    const struct
    {
        const char* name;
        std::string head;
        bool taken;
        bool hasBody;
        std::string key;
    } cases[] = {
        {"a plain request", "GET /auth/v1/user?x=1 HTTP/1.1\r\nHost: a\r\napikey:  k1 \r\n\r\n", true, false, "k1"},
        {"a body by length", "POST /a HTTP/1.1\r\nContent-Length: 12\r\n\r\n", true, true, ""},
        {"a length of zero", "POST /a HTTP/1.1\r\nContent-Length: 000\r\n\r\n", true, false, ""},
        {"chunks in any letter case", "POST /a HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n", true, true, ""},
        {"a header behind a bare LF", "POST /a HTTP/1.1\r\nX-Pad: y\nTransfer-Encoding: chunked\r\n\r\n", false, false,
         ""},
        {"a head ended by bare LFs", "GET /a HTTP/1.1\n\n", false, false, ""},
        {"a bare CR", "GET /a HTTP/1.1\r\nX-Pad: y\rTransfer-Encoding: chunked\r\n\r\n", false, false, ""},
        {"a NUL", std::string("GET /a HTTP/1.1\r\nX-Pad: \0\r\n\r\n", 26), false, false, ""},
        {"a folded header", "POST /a HTTP/1.1\r\nX-Pad: y\r\n Transfer-Encoding: chunked\r\n\r\n", false, false, ""},
        {"a folded header by a tab", "POST /a HTTP/1.1\r\nX-Pad: y\r\n\tContent-Length: 5\r\n\r\n", false, false, ""},
        {"a line without a colon", "GET /a HTTP/1.1\r\nX-Pad\r\n\r\n", false, false, ""},
        {"a name with a space", "POST /a HTTP/1.1\r\nTransfer-Encoding : chunked\r\n\r\n", false, false, ""},
        {"two lengths", "POST /a HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 9\r\n\r\n", false, false, ""},
        {"two equal lengths", "POST /a HTTP/1.1\r\nContent-Length: 9\r\nContent-Length: 9\r\n\r\n", false, false, ""},
        {"a length that is no number", "POST /a HTTP/1.1\r\nContent-Length: 9, 9\r\n\r\n", false, false, ""},
        {"a negative length", "POST /a HTTP/1.1\r\nContent-Length: -1\r\n\r\n", false, false, ""},
        {"two encodings", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\ntransfer-encoding: chunked\r\n\r\n", false,
         false, ""},
        {"an encoding other than chunks", "POST /a HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", false, false,
         ""},
        {"both framings", "POST /a HTTP/1.1\r\nContent-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n", false, false,
         ""},
        {"two keys", "GET /a HTTP/1.1\r\napikey: k1\r\nApikey: k2\r\n\r\n", false, false, ""},
        {"a request line of four parts", "GET /a b HTTP/1.1\r\n\r\n", false, false, ""},
        {"no version", "GET /a\r\n\r\n", false, false, ""},
        {"an unfinished head", "GET /a HTTP/1.1\r\nHost: a\r\n", false, false, ""},
    };
    for (const auto& testCase : cases) {
        // The assertion on the variant prints no case name of its own; the trace adds it to a
        // failure anywhere in this round.
        SCOPED_TRACE(testCase.name);
        const auto judged = readRequestHead(testCase.head);
        // Has to be an assertion that ends the test: for a head wrongly refused, the std::get
        // below would throw instead of reporting the mismatch.
        ASSERT_EQ(std::holds_alternative<RequestHead>(judged), testCase.taken);
        if (!testCase.taken)
            continue;
        const RequestHead& head = std::get<RequestHead>(judged);
        EXPECT_EQ(head.hasBody, testCase.hasBody);
        EXPECT_EQ(head.key, testCase.key);
    }
    const auto plain = std::get<RequestHead>(readRequestHead("GET /auth/v1/authorize?p=1 HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(plain.method, "GET");
    // The target keeps its query as sent, while path() stops before the question mark, so "?p=1"
    // appears in the first and not in the second.
    EXPECT_EQ(plain.target, "/auth/v1/authorize?p=1");
    EXPECT_EQ(plain.path(), "/auth/v1/authorize");
}
