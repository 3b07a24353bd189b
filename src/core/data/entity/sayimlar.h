/*
 * One stock-count line, read from and written to JSON; fromJson throws on a bad value and the
 * defaulted equality compares every field.
 */
#pragma once
#include "json_util.h"
#include <QString>

// One line of a stock count.
struct Sayimlar {
    qint64 s_id = 0;
    QString s_barkod;
    QString s_tarih;
    qint64 s_urun = 0;
    QString s_urun_adi;
    double s_miktar = 0;
    double s_miktar_vura = 0;
    qint64 s_kullanici = 0;

    static Sayimlar fromJson(const vura::Json& obj);  // throws vura::ReadError
    vura::Json toJson() const;
    bool operator==(const Sayimlar&) const = default;
};
