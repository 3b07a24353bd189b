#pragma once
// A reply ready to go out, and the bytes of a small one: a lookup's reply is written as
// one buffer, without the serializer's per-reply set-up.

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vura::server {

// Built on a worker, written by the connection.
struct Reply {
    unsigned status = 500;
    std::vector<std::pair<std::string, std::string>> headers;  // never Content-Length or Connection
    std::string body;
    std::shared_ptr<const std::string> shared;  // sent instead of body when set
    bool close = false;
};

// Replies up to this size are written as one buffer (wireReply).
constexpr size_t kOneBufferReply = 64 * 1024;

// The reply's bytes exactly as Beast's serializer writes the HTTP/1.1 response the
// connection builds for it: status line, the headers in order with their values trimmed,
// Content-Length (not for 204/304), "Connection: close" when not kept alive, the body
// (`data`, `size`). `out` is overwritten.
void wireReply(std::string& out, const Reply& r, const char* data, size_t size, bool keep);

} // namespace vura::server
