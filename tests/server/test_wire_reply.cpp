// A small reply is written as one buffer by hand; a till must receive exactly the bytes
// Beast's serializer wrote for the response the connection builds for larger replies.
#include "wire_reply.h"

#include <boost/beast/http.hpp>

#include <QTest>
#include <sstream>

namespace http = boost::beast::http;
using vura::server::Reply;

// Registers Reply with the meta-type system so it can be a test data column.
Q_DECLARE_METATYPE(Reply)

class TestWireReply : public QObject {
    Q_OBJECT
private slots:
    void sameBytesAsTheSerializer_data();
    void sameBytesAsTheSerializer();
};

namespace {

// The connection's other way: a Beast response, as the connection builds it.
std::string serialized(const Reply& r, bool keep)
{
    // span_body points at r.body's bytes without copying them, so r must outlive res.
    http::response<http::span_body<const char>> res;
    res.version(11);
    res.result(r.status);
    // Headers are inserted in the given order with their values exactly as given, surrounding
    // blanks included.
    for (const auto& [name, value] : r.headers) res.insert(name, value);
    // 304 and 204 replies get neither a body nor a Content-Length header.
    if (r.status != 304 && r.status != 204) {
        res.body() = http::span_body<const char>::value_type(r.body.data(), r.body.size());
        res.content_length(r.body.size());
    }
    // For HTTP/1.1, false adds "Connection: close" and true adds no Connection header.
    res.keep_alive(keep);
    std::ostringstream os;
    // Streaming the response writes the status line, headers and body in one go.
    os << res;
    return os.str();
}

Reply reply(unsigned status, std::vector<std::pair<std::string, std::string>> headers, std::string body)
{
    Reply r;
    r.status = status;
    r.headers = std::move(headers);
    r.body = std::move(body);
    return r;
}

} // namespace

void TestWireReply::sameBytesAsTheSerializer_data()
{
    QTest::addColumn<Reply>("r");
    QTest::addColumn<bool>("keep");
    const std::pair<std::string, std::string> json{"Content-Type", "application/json; charset=utf-8"};
    QTest::newRow("lookup") << reply(200, {json, {"Vary", "Accept-Encoding"}},
                                     "{\"statusCode\":200,\"urun\":{\"u_adi\":\"\xc3\x87ay\"}}")
                            << true;
    QTest::newRow("refused, closing") << reply(401, {json}, "{\"error\":\"authorization required\"}") << false;
    QTest::newRow("not modified") << reply(304, {{"ETag", "\"17\""}}, "") << true;
    QTest::newRow("no content, closing") << reply(204, {}, "") << false;
    QTest::newRow("values with spaces around")
        << reply(429, {{"Retry-After", "  2\t"}, {"X-Empty", " "}, json}, "{}") << true;
    // An unknown status code still needs the same reason-phrase text that the serializer writes.
    QTest::newRow("unknown status") << reply(599, {json}, "x") << true;
    QTest::newRow("empty body") << reply(200, {json}, "") << true;
    // The length 7 is given because the literal holds a NUL. The body also contains CRLFs that
    // must not end anything.
    QTest::newRow("binary body") << reply(200, {{"Content-Encoding", "gzip"}}, std::string("\x1f\x8b\0\r\n\r\n", 7))
                                 << false;
}

void TestWireReply::sameBytesAsTheSerializer()
{
    QFETCH(Reply, r);
    QFETCH(bool, keep);
    // Stale text in the buffer checks that wireReply replaces what was there rather than appending
    // to it.
    std::string out = "left over from the last reply";
    vura::server::wireReply(out, r, r.body.data(), r.body.size(), keep);
    QCOMPARE(out, serialized(r, keep));
}

QTEST_APPLESS_MAIN(TestWireReply)
#include "test_wire_reply.moc"
