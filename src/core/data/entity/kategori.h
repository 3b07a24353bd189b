#pragma once
#include "json_util.h"
#include <QString>

// One product group.
struct Kategori {
    qint64 kat_id = 0;
    QString kat_adi;
    qint64 kat_kullanici = 0;

    // Reading rule of a kategoriList element: kat_id any number (truncated).
    static Kategori fromJson(const vura::Json& obj);  // throws vura::ReadError
    vura::Json toJson() const;
    bool operator==(const Kategori&) const = default;
};
