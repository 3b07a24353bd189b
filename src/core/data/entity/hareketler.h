/*
 * Declares the movement record with its JSON reading and writing, and the two texts that h_tip
 * holds.
 */
#pragma once
#include "json_util.h"
#include <QString>

// One stock or sale movement.
struct Hareketler {
    qint64 h_id = 0;
    QString h_tarih;
    QString urun_adi;
    qint64 h_urun = 0;
    double h_miktar = 0;
    double h_satis = 0;
    double h_tutar = 0;
    qint64 h_kdv = 0;
    double h_kdv_tutar = 0;
    QString h_tip;      // "GİRİŞ" or "ÇIKIŞ"
    QString h_doviz;
    qint64 h_iptal = 0;
    qint64 h_kullanici = 0;
    QString h_aciklama;

    static Hareketler fromJson(const vura::Json& obj);  // throws vura::ReadError
    vura::Json toJson() const;
    bool operator==(const Hareketler&) const = default;
};

namespace hareket_tip {
// Being inline, each text is one shared object across every file that includes this header.
inline const QString giris = QStringLiteral("GİRİŞ");
inline const QString cikis = QStringLiteral("ÇIKIŞ");
}
