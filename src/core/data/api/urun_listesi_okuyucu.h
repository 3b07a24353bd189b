#pragma once
// Reading a product list reply ({"urunList": [...]}) straight from its text into records.
//
// A catalogue of 100,000 products is a 34 MB reply. Parsed into a JSON tree first, it
// costs seconds and a few hundred megabytes; read event by event into the records it
// costs the records. The outcome is exactly that of parsing the whole reply and reading
// each element with Urunler::fromJson: same records, same failure for the same text.
// Pure: safe to run on a worker thread.

#include "urunler.h"

#include <QList>
#include <QString>
#include <string_view>

namespace vura::api {

struct UrunListesiOkumasi {
    enum class Sonuc {
        Tamam,       // `urunler` holds the list
        JsonDegil,   // not JSON text
        NesneDegil,  // JSON, but not an object
        ListeYok,    // no "urunList" member, or null
        ListeDegil,  // "urunList" is not an array
        ElemanHatasi // an element breaks the record rules; `hata` says how
    };
    Sonuc sonuc = Sonuc::JsonDegil;
    QList<Urunler> urunler;
    std::string hata;           // ReadError text for ElemanHatasi ("element", "u_id: missing", ...)
    bool listeAnahtariVar = false;  // the reply has an "urunList" member (even null)
};

// Elements whose `u_iptal` is the number 1 are left out before they are read when
// `silinenleriAtla` is set (the list read); the reorder list keeps them.
UrunListesiOkumasi urunListesiOku(std::string_view utf8, bool silinenleriAtla);

} // namespace vura::api
