#include "HttpRequestParser.h"

#include <QList>

namespace {

// RFC 9110 token characters (method and header names).
bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
        return true;
    default:
        return false;
    }
}

bool isToken(const QByteArray& s) {
    if (s.isEmpty()) return false;
    for (char c : s)
        if (!isTokenChar(c)) return false;
    return true;
}

// Content-Length: digits only, and no more than fit comfortably in 64 bits.
bool parseLength(const QByteArray& text, qint64& value) {
    if (text.isEmpty() || text.size() > 18) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

} // namespace

QByteArray HttpRequest::header(const QByteArray& lowerName) const {
    for (const auto& [name, value] : headers)
        if (name == lowerName) return value;
    return QByteArray();
}

bool HttpRequest::hasHeader(const QByteArray& lowerName) const {
    for (const auto& h : headers)
        if (h.first == lowerName) return true;
    return false;
}

QByteArray HttpRequest::path() const {
    const int q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

HttpRequestParser::HttpRequestParser(const HttpLimits& limits) : limits_(limits) {}

HttpRequestParser::State HttpRequestParser::fail(int status, const QByteArray& message) {
    state_ = State::Failed;
    errorStatus_ = status;
    errorMessage_ = message;
    buffer_.clear();
    request_.body.clear();
    return state_;
}

HttpRequestParser::State HttpRequestParser::feed(const QByteArray& data) {
    switch (state_) {
    case State::ReadingHeaders: {
        // Search only the new bytes (and the three before them, for a split "\r\n\r\n").
        const int from = qMax(0, buffer_.size() - 3);
        buffer_.append(data);
        const int end = buffer_.indexOf("\r\n\r\n", from);
        // A line feed without its carriage return before the head is complete is refused at once:
        // a client that ends its lines so would otherwise wait for the idle timeout.
        const int headBytes = end < 0 ? buffer_.size() : end;
        for (int i = from; i < headBytes; ++i)
            if (buffer_[i] == '\n' && (i == 0 || buffer_[i - 1] != '\r'))
                return fail(400, "bare line feed in request head");
        if (end < 0) {
            if (buffer_.size() > limits_.maxHeaderBytes)
                return fail(431, "request headers larger than " + QByteArray::number(limits_.maxHeaderBytes) +
                                     " bytes");
            return state_;
        }
        if (end + 4 > limits_.maxHeaderBytes)
            return fail(431, "request headers larger than " + QByteArray::number(limits_.maxHeaderBytes) +
                                 " bytes");
        const QByteArray head = buffer_.left(end);
        request_.body = buffer_.mid(end + 4);
        buffer_.clear();
        if (parseHead(head) == State::Failed) return state_;
        state_ = State::ReadingBody;
        return takeBody();
    }
    case State::ReadingBody:
        request_.body.append(data);
        return takeBody();
    case State::Complete:
    case State::Failed:
        return state_;
    }
    return state_;
}

HttpRequestParser::State HttpRequestParser::takeBody() {
    if (request_.body.size() < contentLength_) return state_;
    request_.body.truncate(int(contentLength_));
    state_ = State::Complete;
    return state_;
}

HttpRequestParser::State HttpRequestParser::parseHead(const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    // Every line must have ended in "\r\n"; the last one lost its "\r\n" to the head/body split.
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (!lines[i].endsWith('\r')) return fail(400, "bare line feed in request head");

    auto stripCr = [](QByteArray line) {
        if (line.endsWith('\r')) line.chop(1);
        return line;
    };

    const QByteArray requestLine = stripCr(lines.value(0));
    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty())
        return fail(400, "malformed request line");
    request_.method = parts[0];
    request_.target = parts[1];
    request_.version = parts[2];
    if (!request_.version.startsWith("HTTP/")) return fail(400, "malformed request line");
    if (request_.version != "HTTP/1.1" && request_.version != "HTTP/1.0")
        return fail(505, "only HTTP/1.0 and HTTP/1.1 are served");
    if (!request_.target.startsWith('/')) return fail(400, "request target must be a path");

    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = stripCr(lines[i]);
        if (line.isEmpty()) return fail(400, "empty header line");
        if (line[0] == ' ' || line[0] == '\t') return fail(400, "folded header lines are not accepted");
        const int colon = line.indexOf(':');
        if (colon <= 0) return fail(400, "header line without a name");
        const QByteArray name = line.left(colon).toLower();
        if (!isToken(name)) return fail(400, "invalid header name");
        if (int(request_.headers.size()) >= limits_.maxHeaderCount)
            return fail(431, "more than " + QByteArray::number(limits_.maxHeaderCount) + " headers");
        request_.headers.emplace_back(name, line.mid(colon + 1).trimmed());
    }

    if (request_.hasHeader("transfer-encoding"))
        return fail(501, "transfer codings are not accepted; send a Content-Length");

    // Every Content-Length must agree (a request smuggling guard and a plain sanity check).
    bool haveLength = false;
    for (const auto& [name, value] : request_.headers) {
        if (name != "content-length") continue;
        qint64 length = 0;
        if (!parseLength(value, length)) return fail(400, "invalid Content-Length");
        if (haveLength && length != contentLength_) return fail(400, "conflicting Content-Length headers");
        contentLength_ = length;
        haveLength = true;
    }
    if (!haveLength && (request_.method == "POST" || request_.method == "PUT"))
        return fail(411, "a request body needs a Content-Length");
    if (contentLength_ > limits_.maxBodyBytes)
        return fail(413, "request body larger than " + QByteArray::number(limits_.maxBodyBytes) + " bytes");

    expectsContinue_ = request_.version == "HTTP/1.1" &&
                       request_.header("expect").toLower() == "100-continue" && contentLength_ > 0;
    return state_;
}
