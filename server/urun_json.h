#pragma once
// The product list is the one large reply: 100,000 products are 34 MB of JSON. Building a
// JSON value per product and dumping it costs most of a second of CPU on every rebuild
// (after each sale); this writes the same bytes straight into the reply text.

#include "urunler.h"

#include <string>

namespace vura::server {

// Appends exactly u.toJson().dump(-1, ' ', false, error_handler_t::replace).
void urunJsonEkle(std::string& out, const Urunler& u);

} // namespace vura::server
