/*
 * Writes a small reply's whole HTTP/1.1 response into one cleared string: the status line with
 * Beast's reason phrase, the headers with values trimmed of spaces and tabs, Content-Length,
 * Connection: close when not kept alive, and the body.
 */
#include "wire_reply.h"

#include <boost/beast/http/status.hpp>

#include <charconv>
#include <string_view>

namespace vura::server {

namespace http = boost::beast::http;

void wireReply(std::string& out, const Reply& r, const char* data, size_t size, bool keep)
{
    auto trimmed = [](std::string_view v) {
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
        return v;
    };
    auto number = [&out](size_t n) {
        char buf[24];
        out.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
    };
    out.clear();
    out.append("HTTP/1.1 ");
    const unsigned code = r.status;
    // The code is written as three digits: 404 gives 4, 0, 4.
    out.push_back(char('0' + code / 100 % 10));
    out.push_back(char('0' + code / 10 % 10));
    out.push_back(char('0' + code % 10));
    out.push_back(' ');
    const auto reason = http::obsolete_reason(static_cast<http::status>(code));
    out.append(reason.data(), reason.size());
    out.append("\r\n");
    for (const auto& [name, value] : r.headers) {
        out.append(name);
        out.append(": ");
        out.append(trimmed(value));
        out.append("\r\n");
    }
    // 204 and 304 carry neither a length nor a body.
    const bool body = code != 304 && code != 204;
    if (body) {
        out.append("Content-Length: ");
        number(size);
        out.append("\r\n");
    }
    if (!keep) out.append("Connection: close\r\n");
    out.append("\r\n");
    if (body) out.append(data, size);
}

} // namespace vura::server
