#pragma once
// The product list is the one large reply: 100,000 products are 34 MB of JSON. Building a
// JSON value per product and dumping it costs most of a second of CPU on every rebuild
// (after each sale); this writes the same bytes straight into the reply text.

#include "urunler.h"

#include <QtGlobal>

#include <string>
#include <string_view>

namespace vura::server {

// Appends exactly u.toJson().dump(-1, ' ', false, error_handler_t::replace).
void urunJsonEkle(std::string& out, const Urunler& u);

// A product as its stored UTF-8 text (a lookup's row, valid while the row is): written the
// same way without a QString per member.
struct UrunMetni {
    qint64 u_id = 0;
    std::string_view u_tarih, u_adi, u_barkod, u_kodu;
    double u_miktar = 0;
    std::string_view u_birim;
    double u_maliyet = 0, u_satis = 0, u_kampanyali_fiyat = 0;
    qint64 u_kdv = 0;
    std::string_view u_doviz;
    qint64 u_kategori = 0;
    std::string_view u_aciklama;
    qint64 u_kullanici = 0, u_iptal = 0;
};
void urunJsonEkle(std::string& out, const UrunMetni& u);

} // namespace vura::server
