#include "compress.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace vura::server {

std::string gzipCompress(std::string_view data, int level)
{
    z_stream z{};
    // 15 window bits + 16: a gzip header and trailer instead of zlib's.
    if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    if (data.size() > std::numeric_limits<uInt>::max()) {
        deflateEnd(&z);
        return {};
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    // Grown piece by piece: the output is a tenth of the input, so sizing it for the
    // worst case would touch megabytes for nothing.
    std::string out;
    const size_t piece = 256 * 1024;
    int rc = Z_OK;
    while (rc == Z_OK) {
        const size_t used = out.size();
        out.resize(used + piece);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        z.avail_out = uInt(piece);
        rc = deflate(&z, Z_FINISH);
        out.resize(used + piece - z.avail_out);
    }
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return {};
    out.shrink_to_fit();
    return out;
}

bool acceptsGzip(std::string_view value)
{
    size_t pos = 0;
    while (pos <= value.size()) {
        size_t end = value.find(',', pos);
        if (end == std::string_view::npos) end = value.size();
        std::string_view item = value.substr(pos, end - pos);
        pos = end + 1;
        std::string lower;
        for (char ch : item)
            if (!std::isspace(static_cast<unsigned char>(ch))) lower += char(std::tolower(static_cast<unsigned char>(ch)));
        const size_t semi = lower.find(';');
        const std::string coding = lower.substr(0, semi);
        if (coding != "gzip" && coding != "x-gzip" && coding != "*") continue;
        if (semi == std::string::npos) return true;
        const std::string params = lower.substr(semi + 1);
        const size_t q = params.find("q=");
        if (q == std::string::npos) return true;
        // q=0, q=0.0, q=0.000 refuse; any other weight accepts.
        const std::string weight = params.substr(q + 2);
        if (weight.find_first_not_of("0.") != std::string::npos && !weight.empty()) return true;
    }
    return false;
}

} // namespace vura::server
