#pragma once
#include "json_util.h"
#include <QString>

// A new user account at registration (written only).
struct Kullanicilar {
    qint64 id = 0;
    QString tarih;
    QString adSoyad;
    QString kullaniciAdi;
    QString sifre;
    QString tel;
    QString mail;

    vura::Json toJson() const;
};
