/*
 * One catalogue product, read from and written to JSON; the defaulted equality compares every
 * field, and the catalogue uses it to tell whether a refreshed product list differs from the kept
 * one.
 */
#pragma once
#include "json_util.h"
#include <QString>

// One product of a user's catalogue.
struct Urunler {
    qint64 u_id = 0;
    QString u_tarih;
    QString u_adi;
    QString u_barkod;
    QString u_kodu;
    double u_miktar = 0;
    QString u_birim;
    double u_maliyet = 0;
    double u_satis = 0;
    // The catalogue blob does not store this field; reading a record back copies it from u_satis.
    double u_normal_fiyat = 0;   // always the sale price
    double u_kampanyali_fiyat = 0;
    qint64 u_kdv = 0;
    QString u_doviz;
    qint64 u_kategori = 0;
    QString u_aciklama;
    qint64 u_kullanici = 0;
    qint64 u_iptal = 0;

    static Urunler fromJson(const vura::Json& obj);  // throws vura::ReadError
    vura::Json toJson() const;
    bool operator==(const Urunler&) const = default;
};
