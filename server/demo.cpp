/*
 * Creates or updates a demo login and fills its shop once. `ensureDemoAccount` finds the user or
 * inserts a new one. It resets the password hash when it no longer matches and runs `seed` when
 * the `demo_seeded` setting does not hold this user's id. `seed` works inside one `Transaction`
 * and inserts in order: groups, then products from `kItems`, then six days of movements and two
 * counts of the first six products. It ends with the `demo_seeded` setting before `commit`.
 */
#include "demo.h"

#include "log.h"
#include "repo.h"
#include "security.h"
#include "storage.h"

#include <QDateTime>
#include <QMap>

namespace vura::server::demo {
namespace {

// One row of the shelf table. `kdv` is used as a percentage included in the price, `doviz` is the
// currency the prices are in, and `miktar` becomes the product's stock.
struct Item {
    const char* adi;
    const char* grup;
    const char* birim;
    int kdv;
    const char* doviz;
    double maliyet;
    double satis;
    double kampanya;  // 0: no campaign price
    double miktar;
};

// A corner shop's shelves. Some stock is low on purpose so the reorder list has rows.
const Item kItems[] = {
    {"Ayran 250 ml", "İçecek", "ADET", 1, "TRY", 6.5, 10.0, 0, 120},
    {"Maden Suyu 200 ml", "İçecek", "ADET", 1, "TRY", 4.0, 7.5, 0, 200},
    {"Kola 1 L", "İçecek", "ADET", 20, "TRY", 22.0, 35.0, 32.5, 48},
    {"Portakal Suyu 1 L", "İçecek", "ADET", 20, "TRY", 28.0, 44.9, 0, 3},
    {"Su 5 L", "İçecek", "ADET", 1, "TRY", 11.0, 19.9, 0, 60},
    {"Çay 1 KG", "İçecek", "KG", 1, "TRY", 145.0, 210.0, 199.0, 25},
    {"Türk Kahvesi 100 g", "İçecek", "ADET", 1, "TRY", 38.0, 59.9, 0, 2},
    {"Soğuk Çay Şeftali 330 ml", "İçecek", "ADET", 20, "TRY", 12.0, 20.0, 0, 36},
    {"Enerji İçeceği 250 ml", "İçecek", "ADET", 20, "USD", 0.9, 1.5, 0, 24},
    {"Süt 1 LT", "İçecek", "LT", 1, "TRY", 21.0, 32.5, 0, 40},
    {"Limonata 1 LT", "İçecek", "LT", 20, "TRY", 18.0, 29.9, 0, 4},
    {"Patates Cipsi 150 g", "Atıştırmalık", "ADET", 10, "TRY", 24.0, 39.9, 34.9, 30},
    {"Çikolatalı Gofret", "Atıştırmalık", "ADET", 10, "TRY", 5.5, 9.0, 0, 150},
    {"Sütlü Çikolata 80 g", "Atıştırmalık", "ADET", 10, "TRY", 18.0, 29.5, 0, 64},
    {"Leblebi 250 g", "Atıştırmalık", "ADET", 1, "TRY", 32.0, 49.9, 0, 1},
    {"Fındık İçi 200 g", "Atıştırmalık", "ADET", 1, "TRY", 85.0, 129.0, 0, 18},
    {"Kraker 100 g", "Atıştırmalık", "ADET", 10, "TRY", 7.0, 12.5, 0, 80},
    {"Bisküvi 300 g", "Atıştırmalık", "ADET", 10, "TRY", 19.0, 31.0, 0, 45},
    {"Antep Fıstığı", "Atıştırmalık", "KG", 1, "TRY", 620.0, 890.0, 0, 4.5},
    {"Kuru Kayısı", "Atıştırmalık", "KG", 1, "TRY", 180.0, 260.0, 0, 7.25},
    {"Belçika Çikolatası 100 g", "Atıştırmalık", "ADET", 10, "EUR", 2.1, 3.5, 0, 12},
    {"Sakız 10'lu", "Atıştırmalık", "ADET", 10, "TRY", 6.0, 10.0, 0, 3},
    {"Bulaşık Deterjanı 750 ml", "Temizlik", "ADET", 20, "TRY", 38.0, 59.9, 54.9, 22},
    {"Çamaşır Suyu 1 LT", "Temizlik", "LT", 20, "TRY", 16.0, 26.5, 0, 30},
    {"Yüzey Temizleyici 1 LT", "Temizlik", "LT", 20, "TRY", 29.0, 45.0, 0, 2},
    {"Toz Deterjan 4 KG", "Temizlik", "ADET", 20, "TRY", 160.0, 239.0, 219.0, 9},
    {"Sıvı Sabun 500 ml", "Temizlik", "ADET", 20, "TRY", 24.0, 37.5, 0, 27},
    {"Tuvalet Kağıdı 16'lı", "Temizlik", "ADET", 20, "TRY", 120.0, 179.9, 0, 14},
    {"Kağıt Havlu 6'lı", "Temizlik", "ADET", 20, "TRY", 75.0, 114.9, 0, 1},
    {"Çöp Torbası Büyük", "Temizlik", "ADET", 20, "TRY", 22.0, 34.9, 0, 40},
    {"Bulaşık Süngeri 3'lü", "Temizlik", "ADET", 20, "TRY", 12.0, 19.9, 0, 55},
    {"Oda Spreyi", "Temizlik", "ADET", 20, "GBP", 1.8, 3.2, 0, 8},
    {"Tükenmez Kalem Mavi", "Kırtasiye", "ADET", 10, "TRY", 4.5, 8.0, 0, 300},
    {"Kurşun Kalem HB", "Kırtasiye", "ADET", 10, "TRY", 3.0, 5.5, 0, 240},
    {"Spiralli Defter A4", "Kırtasiye", "ADET", 10, "TRY", 28.0, 44.9, 0, 35},
    {"Fotokopi Kağıdı A4 500'lü", "Kırtasiye", "ADET", 20, "TRY", 135.0, 189.0, 179.0, 2},
    {"Yapıştırıcı Stick", "Kırtasiye", "ADET", 10, "TRY", 9.0, 15.0, 0, 60},
    {"Silgi", "Kırtasiye", "ADET", 10, "TRY", 2.5, 4.5, 0, 4},
    {"Makas", "Kırtasiye", "ADET", 20, "TRY", 18.0, 29.9, 0, 16},
    {"Dosya Klasörü", "Kırtasiye", "ADET", 20, "TRY", 22.0, 36.0, 0, 20},
    {"Keçeli Kalem 12'li", "Kırtasiye", "ADET", 10, "EUR", 3.0, 5.2, 0, 10},
    {"Not Kağıdı", "Kırtasiye", "ADET", 10, "TRY", 11.0, 18.5, 0, 3},
    {"AA Pil 4'lü", "Elektronik", "ADET", 20, "TRY", 55.0, 89.9, 79.9, 40},
    {"AAA Pil 4'lü", "Elektronik", "ADET", 20, "TRY", 55.0, 89.9, 0, 2},
    {"USB Şarj Kablosu", "Elektronik", "ADET", 20, "USD", 2.5, 5.0, 0, 15},
    {"Kulaklık", "Elektronik", "ADET", 20, "USD", 6.0, 12.0, 10.5, 6},
    {"Priz Çoğaltıcı", "Elektronik", "ADET", 20, "EUR", 7.0, 12.9, 0, 4},
    {"LED Ampul 9 W", "Elektronik", "ADET", 20, "TRY", 32.0, 54.9, 0, 48},
    {"Hafıza Kartı 32 GB", "Elektronik", "ADET", 20, "GBP", 5.0, 9.5, 0, 7},
    {"Powerbank 10000 mAh", "Elektronik", "ADET", 20, "USD", 11.0, 19.9, 0, 3},
};

// Builds 12 digits (the fixed 7 plus the serial zero-padded to 5) and appends the EAN-13 check
// digit. For serial 1, "869052600001" gives a weighted sum of 55 and a check digit of 5, so the
// result is "8690526000015".
QString ean13(int serial)
{
    // 869 is the Turkish GS1 prefix; the rest is a made-up maker and item number.
    QString digits = QStringLiteral("8690526%1").arg(serial, 5, 10, QLatin1Char('0'));
    int sum = 0;
    // Weights alternate 1, 3, 1, … starting from the first digit.
    for (int i = 0; i < 12; ++i) sum += (digits[i].digitValue()) * (i % 2 == 0 ? 1 : 3);
    // The outer `% 10` turns a sum ending in 0 into check digit 0 rather than 10.
    return digits + QString::number((10 - sum % 10) % 10);
}

// Movement and count dates use this local millisecond format, while product and user dates use ISO
// with milliseconds.
QString plain(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")); }

void seed(qint64 userId)
{
    Transaction tx;
    // One group is inserted per distinct `grup` name, in first-seen order, and its id becomes each
    // product's `u_kategori`.
    QMap<QString, qint64> groupIds;
    for (const Item& it : kItems) {
        const QString g = QString::fromUtf8(it.grup);
        if (!groupIds.contains(g)) groupIds[g] = repo::insertGroup(g, userId);
    }
    const QDateTime now = QDateTime::currentDateTime();
    // Keeps each new product's id beside its table row, so movements and counts can use both the
    // id and the row's name, prices and currency.
    struct Placed { qint64 id; const Item* item; };
    std::vector<Placed> placed;
    // Serials follow table order from 1, so `placed[k]` carries barcode `ean13(k + 1)`. The counts
    // below rely on this pairing.
    int serial = 1;
    for (const Item& it : kItems) {
        Urunler u;
        u.u_tarih = now.addDays(-10).toString(Qt::ISODateWithMs);
        u.u_adi = QString::fromUtf8(it.adi);
        u.u_barkod = ean13(serial);
        // A product code such as "VD0001" for serial 1.
        u.u_kodu = QStringLiteral("VD%1").arg(serial, 4, 10, QLatin1Char('0'));
        u.u_miktar = it.miktar;
        u.u_birim = QString::fromUtf8(it.birim);
        u.u_maliyet = it.maliyet;
        u.u_satis = it.satis;
        u.u_normal_fiyat = it.satis;
        // A zero `kampanya` falls back to the normal price, so this field always holds a usable
        // price: Kola gets 32.5, Ayran 10.0.
        u.u_kampanyali_fiyat = it.kampanya > 0 ? it.kampanya : it.satis;
        u.u_kdv = it.kdv;
        u.u_doviz = QString::fromUtf8(it.doviz);
        u.u_kategori = groupIds.value(QString::fromUtf8(it.grup));
        u.u_aciklama = QString::fromUtf8(it.grup) + QStringLiteral(" rafı");
        u.u_kullanici = userId;
        placed.push_back({repo::insertProduct(u), &it});
        ++serial;
    }

    // Past days: goods received in the morning, a few quick sales through the day.
    for (int day = 6; day >= 1; --day) {
        // Each day starts at 09:12:30.250. Entry k is placed `k * 3300 + day * 37` seconds later,
        // so k = 6 falls near 14:42:30 and days differ by a few seconds.
        const QDateTime base = QDateTime(now.date().addDays(-day), QTime(9, 12, 30, 250));
        for (int k = 0; k < 7; ++k) {
            // The product is chosen round-robin over the 50 rows. For day 6, k = 0 gives 42, k = 1
            // gives 47 and k = 2 wraps to 2.
            const Placed& p = placed[size_t((day * 7 + k * 5) % placed.size())];
            const bool giris = k == 0;
            // The first entry of each day receives 12 units. The rest sell `1 + (k + day) % 3`,
            // i.e. 1 to 3 units; day 6, k = 1 sells 2.
            const double miktar = giris ? 12.0 : double(1 + (k + day) % 3);
            Hareketler h;
            h.h_tarih = plain(base.addSecs(k * 3300 + day * 37));
            h.urun_adi = QString::fromUtf8(p.item->adi);
            h.h_urun = p.id;
            h.h_miktar = miktar;
            // Receipts are valued at cost and sales at the selling price.
            h.h_satis = giris ? p.item->maliyet : p.item->satis;
            h.h_tutar = miktar * h.h_satis;
            h.h_kdv = p.item->kdv;
            // Takes the tax share out of a gross amount: 20.0 at `kdv` 20 gives 20 × 20 / 120 ≈
            // 3.33.
            h.h_kdv_tutar = h.h_tutar * p.item->kdv / (100.0 + p.item->kdv);
            h.h_tip = giris ? QStringLiteral("GİRİŞ") : QStringLiteral("ÇIKIŞ");
            // Receipts leave the currency empty, while sales carry the product's currency.
            h.h_doviz = giris ? QString() : QString::fromUtf8(p.item->doviz);
            h.h_kullanici = userId;
            h.h_aciklama = giris ? QStringLiteral("Vura giriş") : QStringLiteral("Hızlı satış");
            repo::insertMovement(h);
        }
    }

    // Two counts of the drinks shelf.
    for (int day : {5, 2}) {
        // Counts are taken at 18:40:05.500 on the day, with the six rows 20 seconds apart.
        const QDateTime at = QDateTime(now.date().addDays(-day), QTime(18, 40, 5, 500));
        for (size_t k = 0; k < 6; ++k) {
            const Placed& p = placed[k];
            Sayimlar s;
            s.s_tarih = plain(at.addSecs(qint64(k) * 20));
            // Matches `placed[k]`'s barcode because serials started at 1 in table order.
            s.s_barkod = ean13(int(k) + 1);
            s.s_urun = p.id;
            s.s_urun_adi = QString::fromUtf8(p.item->adi);
            s.s_miktar_vura = p.item->miktar;
            // The counted amount falls short by 0, 1, 2, 0, 1, 2. For example, Maden Suyu is
            // recorded at 199 against 200 held.
            s.s_miktar = p.item->miktar - double(k % 3);
            s.s_kullanici = userId;
            repo::insertCount(s);
        }
    }
    // Stores the seeded user's id, written in the same transaction as the data it marks.
    repo::setSetting(QStringLiteral("demo_seeded"), QString::number(userId));
    tx.commit();
}

} // namespace

void ensureDemoAccount(const QString& user, const QString& password)
{
    // With no password, nothing is created or changed, even for an existing demo user.
    if (password.isEmpty()) {
        vura::log::line(QStringLiteral("vura-server: no demo password configured; no demo login is created"));
        return;
    }
    // A blank or whitespace-only name returns silently, without logging.
    if (user.trimmed().isEmpty()) return;
    qint64 id = 0;
    if (const auto existing = repo::userByName(user)) {
        id = existing->id;
        // A changed configured password replaces the stored hash on the next call. A matching
        // password leaves the hash untouched.
        if (!security::verifyPassword(existing->sifreHash, password))
            repo::setPasswordHash(id, security::hashPassword(password));
    } else {
        repo::User u;
        u.tarih = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        u.adSoyad = QStringLiteral("Demo Kullanıcı");
        u.kullaniciAdi = user;
        u.sifreHash = security::hashPassword(password);
        // The phone and mail are placeholders; the mail uses the reserved `.invalid` domain.
        u.tel = QStringLiteral("08500000000");
        u.mail = QStringLiteral("demo@vura-duvud.invalid");
        id = repo::insertUser(u);
        vura::log::line(QStringLiteral("vura-server: demo login created for user ") + user);
    }
    // Seeded once per demo account; a deleted and re-created demo login gets a fresh shop.
    if (repo::setting(QStringLiteral("demo_seeded")) != QString::number(id)) seed(id);
}

} // namespace vura::server::demo
