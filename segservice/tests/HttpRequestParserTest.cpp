#include "HttpRequestParser.h"

#include <gtest/gtest.h>

namespace {

using State = HttpRequestParser::State;

const QByteArray goodRequest = "POST /auto-segment HTTP/1.1\r\n"
                               "Host: 127.0.0.1:47860\r\n"
                               "Content-Type: multipart/form-data; boundary=\"abc\"\r\n"
                               "Content-Length: 11\r\n"
                               "\r\n"
                               "hello world";

TEST(HttpRequestParser, ParsesAWholeRequest) {
    HttpRequestParser parser;
    ASSERT_EQ(parser.feed(goodRequest), State::Complete);
    const HttpRequest& r = parser.request();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/auto-segment");
    EXPECT_EQ(r.version, "HTTP/1.1");
    EXPECT_EQ(r.header("content-type"), "multipart/form-data; boundary=\"abc\"");
    EXPECT_EQ(r.header("host"), "127.0.0.1:47860");
    EXPECT_EQ(r.body, "hello world");
    EXPECT_FALSE(parser.expectsContinue());
}

TEST(HttpRequestParser, ParsesARequestArrivingByteByByte) {
    HttpRequestParser parser;
    for (int i = 0; i < goodRequest.size(); ++i) {
        const State s = parser.feed(goodRequest.mid(i, 1));
        if (i + 1 < goodRequest.size()) {
            ASSERT_NE(s, State::Complete) << "at byte " << i;
        }
        ASSERT_NE(s, State::Failed) << "at byte " << i;
    }
    EXPECT_EQ(parser.state(), State::Complete);
    EXPECT_EQ(parser.request().body, "hello world");
}

TEST(HttpRequestParser, BytesAfterTheBodyAreNotPartOfIt) {
    HttpRequestParser parser;
    EXPECT_EQ(parser.feed(goodRequest + "GET / HTTP/1.1\r\n\r\n"), State::Complete);
    EXPECT_EQ(parser.request().body, "hello world");
}

TEST(HttpRequestParser, TruncatedRequestsWaitForMore) {
    for (int cut : {5, 30, int(goodRequest.indexOf("\r\n\r\n")) + 2, int(goodRequest.size()) - 1}) {
        HttpRequestParser parser;
        const State s = parser.feed(goodRequest.left(cut));
        EXPECT_TRUE(s == State::ReadingHeaders || s == State::ReadingBody) << "cut at " << cut;
    }
}

TEST(HttpRequestParser, ExpectContinueIsReported) {
    HttpRequestParser parser;
    const State s =
        parser.feed("POST /auto-segment HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
    EXPECT_EQ(s, State::ReadingBody);
    EXPECT_TRUE(parser.expectsContinue());
    EXPECT_EQ(parser.feed("abcd"), State::Complete);
}

struct BadCase {
    const char* what;
    QByteArray request;
    int status;
};

TEST(HttpRequestParser, RejectsBadRequestsWithTheirStatus) {
    HttpLimits limits;
    limits.maxHeaderBytes = 1024;
    limits.maxHeaderCount = 10;
    limits.maxBodyBytes = 1000;
    QByteArray manyHeaders = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 11; ++i)
        manyHeaders += "X-H" + QByteArray::number(i) + ": v\r\n";
    manyHeaders += "\r\n";

    const BadCase cases[] = {
        {"garbage request line", "HELLO\r\n\r\n", 400},
        {"two spaces in request line", "GET  / HTTP/1.1\r\n\r\n", 400},
        {"target not a path", "GET http://x/ HTTP/1.1\r\n\r\n", 400},
        {"unknown version", "GET / HTTP/2.0\r\n\r\n", 505},
        {"bare line feed", "GET / HTTP/1.1\nHost: x\r\n\r\n", 400},
        {"header without colon", "GET / HTTP/1.1\r\nHost x\r\n\r\n", 400},
        {"space before colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", 400},
        {"folded header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", 400},
        {"post without length", "POST /auto-segment HTTP/1.1\r\n\r\n", 411},
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"length not a number", "POST / HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n", 400},
        {"length overflowing", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400},
        {"conflicting lengths", "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", 400},
        {"chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"body over the limit", "POST / HTTP/1.1\r\nContent-Length: 1001\r\n\r\n", 413},
        {"too many headers", manyHeaders, 431},
        {"headers over the limit, no end", "GET / HTTP/1.1\r\nX: " + QByteArray(2000, 'a'), 431},
        {"headers over the limit, with end", "GET / HTTP/1.1\r\nX: " + QByteArray(1100, 'a') + "\r\n\r\n",
         431},
    };
    for (const BadCase& c : cases) {
        HttpRequestParser parser(limits);
        EXPECT_EQ(parser.feed(c.request), State::Failed) << c.what;
        EXPECT_EQ(parser.errorStatus(), c.status) << c.what;
        EXPECT_FALSE(parser.errorMessage().isEmpty()) << c.what;
    }
}

TEST(HttpRequestParser, OversizedBodyIsRefusedBeforeItArrives) {
    // The announced size alone decides: nothing of the body needs to be received or stored.
    HttpLimits limits;
    limits.maxBodyBytes = 100;
    HttpRequestParser parser(limits);
    EXPECT_EQ(parser.feed("POST / HTTP/1.1\r\nContent-Length: 1000000000\r\n\r\n"), State::Failed);
    EXPECT_EQ(parser.errorStatus(), 413);
    EXPECT_EQ(parser.feed(QByteArray(1000, 'x')), State::Failed);
    EXPECT_TRUE(parser.request().body.isEmpty());
}

} // namespace
