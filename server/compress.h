#pragma once
// gzip for replies: lists are large and repetitive, so a till on a slow line gets them
// in a tenth of the bytes.
#include <string>
#include <string_view>

namespace vura::server {

// The gzip member of `data`; empty on a zlib failure (the caller then sends it plain).
std::string gzipCompress(std::string_view data, int level = 5);
// Whether an Accept-Encoding value admits gzip ("gzip", "x-gzip" or "*" without q=0).
bool acceptsGzip(std::string_view acceptEncoding);

} // namespace vura::server
