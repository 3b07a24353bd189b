// Bulk prices: the input and rounding rules as tables, and the run against the reference
// server (percentage and amount, one group and all, the refusal below zero, a failure in
// the middle).
#include "await.h"
#include "ref_server.h"
#include "test_env.h"
#include "toplu_fiyat.h"
#include "surumlu_yazim.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace toplu_fiyat;

Q_DECLARE_METATYPE(toplu_fiyat::Islem)

namespace {

// Builds a product with the sale price and the normal price both set to satis; kategori defaults
// to 0 (no group) and the currency to "TRY", and every other field keeps what a
// default-constructed Urunler holds.
Urunler urun(qint64 id, const QString& ad, double satis, qint64 kategori = 0, const QString& doviz = QStringLiteral("TRY"))
{
    Urunler u;
    u.u_id = id;
    u.u_adi = ad;
    u.u_satis = satis;
    u.u_normal_fiyat = satis;
    u.u_kategori = kategori;
    u.u_doviz = doviz;
    return u;
}

} // namespace

class TopluFiyatTest : public QObject {
    Q_OBJECT
private slots:
    void input_data()
    {
        QTest::addColumn<QString>("metin");
        QTest::addColumn<double>("deger");  // 0: refused
        QTest::newRow("point") << "2.5" << 2.5;
        QTest::newRow("comma") << "2,5" << 2.5;
        QTest::newRow("blanks") << " 10 " << 10.0;
        QTest::newRow("zero") << "0" << 0.0;
        QTest::newRow("negative") << "-5" << 0.0;
        QTest::newRow("text") << "on" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        // A value with both a dot and a comma is refused rather than read as grouped thousands,
        // and a leading % sign is refused too.
        QTest::newRow("grouped") << "1.234,5" << 0.0;
        QTest::newRow("percent sign") << "%10" << 0.0;
    }
    void input()
    {
        QFETCH(QString, metin);
        QFETCH(double, deger);
        const auto d = girdiOku(metin);
        // Because 0 in the table stands for a refusal, no row can expect an accepted zero; the
        // "zero" row therefore pins that girdiOku refuses 0 itself.
        if (deger == 0) QVERIFY(!d);
        else QCOMPARE(*d, deger);
    }

    void newPrice_data()
    {
        QTest::addColumn<double>("eski");
        QTest::addColumn<Islem>("islem");
        QTest::addColumn<double>("deger");
        QTest::addColumn<double>("yeni");
        // yeniFiyat rounds to two decimals, e.g. 35 × 1.10 = 38.5; the rows below expect a half
        // cent to go up.
        QTest::newRow("10 % up") << 35.0 << Islem::YuzdeZam << 10.0 << 38.5;
        QTest::newRow("half cent up") << 19.9 << Islem::YuzdeZam << 15.0 << 22.89;   // 22.885
        QTest::newRow("half cent up 2") << 10.05 << Islem::YuzdeZam << 10.0 << 11.06; // 11.055
        // 129 × (1 − 0.125) = 112.875, which ends at 112.88 under the same half-up rule.
        QTest::newRow("12.5 % down") << 129.0 << Islem::YuzdeIndirim << 12.5 << 112.88; // 112.875
        QTest::newRow("100 % down") << 44.9 << Islem::YuzdeIndirim << 100.0 << 0.0;
        QTest::newRow("amount down") << 10.0 << Islem::TutarIndirim << 2.35 << 7.65;
        QTest::newRow("amount up") << 0.1 << Islem::TutarZam << 0.2 << 0.3;
        // yeniFiyat itself returns a negative price; refusing it is left to planla, which puts
        // such products in eksiyeDusenler.
        QTest::newRow("below zero") << 1.0 << Islem::TutarIndirim << 1.5 << -0.5;
        // The result is always cut to two decimals even when the old price had three: 0.333 + 1 =
        // 1.333 → 1.33.
        QTest::newRow("three decimals kept as two") << 0.333 << Islem::TutarZam << 1.0 << 1.33;
    }
    void newPrice()
    {
        QFETCH(double, eski);
        QFETCH(Islem, islem);
        QFETCH(double, deger);
        QFETCH(double, yeni);
        QCOMPARE(yeniFiyat(eski, islem, deger), yeni);
    }

    void plan()
    {
        // Three products in group 7 (one of them at price 0) and one USD product in group 8, so
        // both the group filter and the zero price can be seen in one plan.
        const QList<Urunler> urunler{urun(1, QStringLiteral("Kola"), 35, 7), urun(2, QStringLiteral("Su"), 0, 7),
                                     urun(3, QStringLiteral("Sakız"), 2, 8, QStringLiteral("USD")),
                                     urun(4, QStringLiteral("Çay"), 210, 7)};
        // Group 7 with +10 %: kapsanan counts all three group-7 products, but only those whose
        // price moves go into degisenler, kept in input order (Kola first, Çay second: 210 × 1.1 =
        // 231).
        Plan p = planla(urunler, qint64(7), Islem::YuzdeZam, 10);
        QCOMPARE(p.kapsanan, 3);
        QCOMPARE(p.degisenler.size(), 2);  // a zero price stays zero: nothing to write
        QCOMPARE(p.degisenler[0].urun.u_id, qint64(1));
        QCOMPARE(p.degisenler[1].yeni, 231.0);
        QVERIFY(!p.reddedildi());
        // The confirmation is a count line followed by one line per change, with a decimal comma
        // and each product's own currency.
        QCOMPARE(onayMetni(p), QStringLiteral("2 ürünün satış fiyatı değişecek:\nKola: 35,00 → 38,50 TRY\nÇay: 210,00 → 231,00 TRY"));

        // std::nullopt takes every product; an amount is subtracted in each product's own
        // currency, with no conversion, so Su goes 0 − 2 = −2 and the whole plan is refused.
        p = planla(urunler, std::nullopt, Islem::TutarIndirim, 2);
        QCOMPARE(p.kapsanan, 4);
        // Refused products are listed apart in eksiyeDusenler and are not in degisenler.
        QVERIFY(p.reddedildi());  // Su would be -2
        QCOMPARE(p.eksiyeDusenler.size(), 1);
        QCOMPARE(p.eksiyeDusenler[0].urun.u_adi, QStringLiteral("Su"));
        QCOMPARE(p.degisenler.size(), 3);  // Sakız: 2 USD - 2 = 0, allowed

        // An amount does move a zero price (Su 0 → 1), unlike a percentage; ornekler shows only
        // the first 2 changes and then a line with an ellipsis.
        QCOMPARE(ornekler(planla(urunler, std::nullopt, Islem::TutarZam, 1).degisenler, 2),
                 QStringLiteral("Kola: 35,00 → 36,00 TRY\nSu: 0,00 → 1,00 TRY\n…"));
    }

    // A campaign price above 0 takes the same change and rounding as the sale price; one
    // that would fall below 0 refuses the whole change; the confirmation shows both.
    void campaignPriceMovesWithTheSalePrice_data()
    {
        QTest::addColumn<double>("satis");
        QTest::addColumn<double>("kampanya");
        QTest::addColumn<Islem>("islem");
        QTest::addColumn<double>("deger");
        QTest::addColumn<double>("yeniSatis");
        QTest::addColumn<double>("yeniKampanya");
        QTest::addColumn<bool>("reddedildi");
        QTest::addColumn<QString>("ornek");
        // 210 × 0.875 = 183.75 and 199 × 0.875 = 174.125, which rounds up to 174.13.
        QTest::newRow("12.5 % down, campaign below the price")
            << 210.0 << 199.0 << Islem::YuzdeIndirim << 12.5 << 183.75 << 174.13 << false
            << QStringLiteral("Çay 1 KG: 210,00 → 183,75; kampanya 199,00 → 174,13 TRY");
        QTest::newRow("amount up, campaign equal to the price")
            << 50.0 << 50.0 << Islem::TutarZam << 2.35 << 52.35 << 52.35 << false
            << QStringLiteral("Çay 1 KG: 50,00 → 52,35; kampanya 50,00 → 52,35 TRY");
        // Both prices take +15 %: 35 × 1.15 = 40.25 and 19.9 × 1.15 = 22.885 → 22.89.
        QTest::newRow("10 % up, half cent of the campaign rounds up")
            << 35.0 << 19.9 << Islem::YuzdeZam << 15.0 << 40.25 << 22.89 << false
            << QStringLiteral("Çay 1 KG: 35,00 → 40,25; kampanya 19,90 → 22,89 TRY");
        // A campaign price of 0 means none: it stays 0 and the example line drops the campaign
        // part.
        QTest::newRow("no campaign stays none")
            << 35.0 << 0.0 << Islem::YuzdeZam << 10.0 << 38.5 << 0.0 << false
            << QStringLiteral("Çay 1 KG: 35,00 → 38,50 TRY");
        // Exactly 0 is allowed: 2 − 2 = 0 is not a refusal.
        QTest::newRow("campaign down to exactly 0")
            << 10.0 << 2.0 << Islem::TutarIndirim << 2.0 << 8.0 << 0.0 << false
            << QStringLiteral("Çay 1 KG: 10,00 → 8,00; kampanya 2,00 → 0,00 TRY");
        // 10 − 2 = 8 is fine, but 1.5 − 2 = −0.5 refuses the change; the example still shows the
        // negative campaign price.
        QTest::newRow("campaign below 0 refuses, the price alone would not")
            << 10.0 << 1.5 << Islem::TutarIndirim << 2.0 << 8.0 << -0.5 << true
            << QStringLiteral("Çay 1 KG: 10,00 → 8,00; kampanya 1,50 → -0,50 TRY");
    }
    void campaignPriceMovesWithTheSalePrice()
    {
        QFETCH(double, satis);
        QFETCH(double, kampanya);
        QFETCH(Islem, islem);
        QFETCH(double, deger);
        QFETCH(double, yeniSatis);
        QFETCH(double, yeniKampanya);
        QFETCH(bool, reddedildi);
        QFETCH(QString, ornek);
        Urunler u = urun(1, QStringLiteral("Çay 1 KG"), satis);
        u.u_kampanyali_fiyat = kampanya;
        // A second product whose change alone is fine: a refusal still refuses it too.
        Urunler v = urun(2, QStringLiteral("Su"), 100);
        // Product v stays at or above 0 in every row (at worst 100 − 2 and 90 − 2), so any refusal
        // comes from u alone.
        v.u_kampanyali_fiyat = 90;
        const Plan p = planla({u, v}, std::nullopt, islem, deger);
        QCOMPARE(p.reddedildi(), reddedildi);
        // A refused plan keeps the offending product in eksiyeDusenler, so that is where u is
        // looked up.
        const QList<Degisiklik>& liste = reddedildi ? p.eksiyeDusenler : p.degisenler;
        QVERIFY(!liste.isEmpty());
        const Degisiklik& d = liste.first();
        QCOMPARE(d.urun.u_id, qint64(1));
        QCOMPARE(d.yeni, yeniSatis);
        QCOMPARE(d.yeniKampanya, yeniKampanya);
        QCOMPARE(ornekler({d}), ornek);
        // The confirmation text is only checked for plans that are not refused.
        if (!reddedildi) QVERIFY(onayMetni(p).contains(ornek));
    }

    // The sequence that turned campaigns into surcharges: +2,35 on a group, then -12,5 %
    // on all. No campaign ends above its sale price.
    void campaignNeverEndsAboveThePrice()
    {
        QList<Urunler> urunler;
        // Five products in group 7 with ids 1 to 5, so the change loop below can find each one at
        // index u_id − 1; the last has no campaign.
        for (auto [satis, kampanya] : {std::pair{210.0, 199.0}, std::pair{19.9, 19.9}, std::pair{7.35, 7.0},
                                       std::pair{1.0, 0.99}, std::pair{44.4, 0.0}}) {
            Urunler u = urun(qint64(urunler.size() + 1), QStringLiteral("Ü%1").arg(urunler.size()), satis, 7);
            u.u_kampanyali_fiyat = kampanya;
            urunler << u;
        }
        for (auto [kategori, islem, deger] : {std::tuple{std::optional<qint64>(7), Islem::TutarZam, 2.35},
                                              std::tuple{std::optional<qint64>(), Islem::YuzdeIndirim, 12.5}}) {
            // Each pass plans against the prices written back by the previous pass, as a real run
            // would.
            const Plan p = planla(urunler, kategori, islem, deger);
            QVERIFY(!p.reddedildi());
            for (const Degisiklik& d : p.degisenler) {
                Urunler& u = urunler[d.urun.u_id - 1];
                u.u_satis = d.yeni;
                // A campaign price is only written back when the change carries one, so the
                // product without a campaign keeps 0.
                if (d.kampanyaVar()) u.u_kampanyali_fiyat = d.yeniKampanya;
            }
        }
        // 210 + 2.35 = 212.35, then × 0.875 = 185.80625 → 185.81; the campaign goes 199 → 201.35 →
        // 176.18125 → 176.18.
        QCOMPARE(urunler[0].u_satis, 185.81);
        QCOMPARE(urunler[0].u_kampanyali_fiyat, 176.18);
        QCOMPARE(urunler[4].u_kampanyali_fiyat, 0.0);
        for (const Urunler& u : urunler) QVERIFY2(u.u_kampanyali_fiyat <= u.u_satis, qPrintable(u.u_adi));
    }

    // QTest runs initTestCase before any other slot, so every server test below finds the
    // environment isolated in m_dir and the reference server running.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        isolateEnvironment(m_dir);
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
    }

    // A group's products by percentage, then all products by an amount, written to the
    // server: the sale price and a campaign price above 0 change, each product keeps its
    // currency, stock and group.
    void runAgainstServer()
    {
        const qint64 user = girisYap(QStringLiteral("fiyat1"));
        QVERIFY(user > 0);
        const qint64 icecek = grupEkle(user, QStringLiteral("İçecek"));
        // Two groups with the same name get different ids; grupEkle tells them apart by count, not
        // by name.
        const qint64 diger = grupEkle(user, QStringLiteral("İçecek"));  // same name, another group
        QVERIFY(icecek > 0 && diger > 0 && icecek != diger);
        // Kola has a campaign price of 32.50 and Enerji none; Cips sits in the other group and
        // must not be touched.
        ekle(user, QStringLiteral("Kola"), 35, icecek, QStringLiteral("TRY"), 32.5);
        ekle(user, QStringLiteral("Enerji"), 1.5, icecek, QStringLiteral("USD"), 0);
        ekle(user, QStringLiteral("Cips"), 19.9, diger, QStringLiteral("TRY"), 0);

        auto plan = planla(liste(user), icecek, Islem::YuzdeZam, 10);
        QCOMPARE(plan.degisenler.size(), 2);
        QList<int> ilerleme;
        // The progress callback records its first argument; for two changes it sees 0, 1 and 2,
        // one call more than there are products.
        auto sonuc = awaitOrAbort(uygula(plan.degisenler, [&](int i, int) { ilerleme << i; }), "apply");
        QVERIFY(sonuc.tamam());
        QCOMPARE(ilerleme, (QList<int>{0, 1, 2}));
        QCOMPARE(sonucMetni(sonuc, 2), QStringLiteral("2 ürünün fiyatı güncellendi."));
        auto urunler = liste(user);
        // The checks index the list by insertion order: Kola, Enerji, Cips.
        QCOMPARE(urunler[0].u_satis, 38.5);
        QCOMPARE(urunler[0].u_kampanyali_fiyat, 35.75);  // 32,50 + 10 %, as the price
        // Stock, group, cost and unit were set by ekle and must survive a write that only changes
        // prices.
        QCOMPARE(urunler[0].u_miktar, 5.0);
        QCOMPARE(urunler[0].u_kategori, icecek);
        QCOMPARE(urunler[0].u_maliyet, 20.0);
        QCOMPARE(urunler[0].u_birim, QStringLiteral("ADET"));
        QCOMPARE(urunler[1].u_satis, 1.65);
        QCOMPARE(urunler[1].u_doviz, QStringLiteral("USD"));
        QCOMPARE(urunler[2].u_satis, 19.9);

        // Plans from the list just read back, so it starts from the server's prices: 38.5 − 0.5 =
        // 38, 35.75 − 0.5 = 35.25, 1.65 − 0.5 = 1.15, 19.9 − 0.5 = 19.4.
        plan = planla(urunler, std::nullopt, Islem::TutarIndirim, 0.5);
        sonuc = awaitOrAbort(uygula(plan.degisenler), "apply");
        QVERIFY(sonuc.tamam());
        urunler = liste(user);
        QCOMPARE(urunler[0].u_satis, 38.0);
        QCOMPARE(urunler[0].u_kampanyali_fiyat, 35.25);
        QCOMPARE(urunler[1].u_satis, 1.15);
        QCOMPARE(urunler[1].u_kampanyali_fiyat, 0.0);  // no campaign stays none
        QCOMPARE(urunler[2].u_satis, 19.4);
    }

    // A write the server refuses stops the run: the products before it keep their new
    // price, the ones after it their old one, and the result names what was changed.
    void failureInTheMiddleStops()
    {
        // A product owned by a different user, so that a write to it fails on the server.
        const qint64 baska = girisYap(QStringLiteral("fiyat2"));
        ekle(baska, QStringLiteral("Başkasının"), 5, 0, QStringLiteral("TRY"), 0);
        const Urunler yabanci = liste(baska).first();

        const qint64 user = girisYap(QStringLiteral("fiyat3"));
        ekle(user, QStringLiteral("A"), 10, 0, QStringLiteral("TRY"), 0);
        ekle(user, QStringLiteral("B"), 20, 0, QStringLiteral("TRY"), 0);
        const QList<Urunler> urunler = liste(user);
        // Plans A 10 → 11 and B 20 → 21.
        QList<Degisiklik> plan = planla(urunler, std::nullopt, Islem::TutarZam, 1).degisenler;
        // Another user's product between them: the server answers "not yours".
        plan.insert(1, Degisiklik{yabanci, 5, 6});
        const auto sonuc = awaitOrAbort(uygula(plan), "apply");
        QVERIFY(!sonuc.tamam());
        // Only A was written before the failure; B is never attempted.
        QCOMPARE(sonuc.yazilan.size(), 1);
        QCOMPARE(sonuc.basarisiz->urun.u_adi, QStringLiteral("Başkasının"));
        // The second argument of sonucMetni is the planned total, shown as "1 / 3".
        QCOMPARE(sonucMetni(sonuc, 3), QStringLiteral("Fiyat güncelleme yarıda kaldı: Başkasının güncellenemedi (Ürün "
                                                      "güncelleme başarısız oldu.).\nFiyatı değişen 1 / 3 ürün: A."));
        const QList<Urunler> sonra = liste(user);
        QCOMPARE(sonra[0].u_satis, 11.0);
        QCOMPARE(sonra[1].u_satis, 20.0);
    }

    // Against a server without the lookup by id the whole change reads the product list
    // once, not once per product; every product keeps its stock.
    void plainServerReadsTheListOnce()
    {
        // A second server in plain mode; starting it makes the client talk to it until
        // m_server.pointClientHere() at the end of the test.
        RefServer plain;
        plain.setPlainApi(true);
        QString error;
        QVERIFY2(plain.start(&error), qPrintable(error));
        const qint64 user = girisYap(QStringLiteral("fiyat4"), plain);
        for (int i = 0; i < 30; ++i) ekle(user, QStringLiteral("Düz %1").arg(i), 10, 0, QStringLiteral("TRY"), 0);
        const auto plan = planla(liste(user), std::nullopt, Islem::TutarZam, 1);
        QCOMPARE(plan.degisenler.size(), 30);
        // The counter is read after the setup reads, so only the reads made by uygula are counted.
        const qint64 once = vura::api::paylasilanListeOkumalari();
        QElapsedTimer sure;
        sure.start();
        const auto sonuc = awaitOrAbort(uygula(plan.degisenler), "apply");
        QVERIFY(sonuc.tamam());
        // A machine slow enough to outlast the hold reads again once per hold, never per product.
        const qint64 okumalar = vura::api::paylasilanListeOkumalari() - once;
        // At least one read, and at most one more for each full kTopluIslem span of elapsed
        // milliseconds; a run shorter than one span must read exactly once.
        QVERIFY2(okumalar >= 1 && okumalar <= 1 + sure.elapsed() / vura::api::OrtakListe::kTopluIslem,
                 qPrintable(QString::number(okumalar)));
        for (const Urunler& u : liste(user)) {
            QCOMPARE(u.u_satis, 11.0);
            QCOMPARE(u.u_miktar, 5.0);
        }
        plain.stop();
        m_server.pointClientHere();
    }

private:
    // Helpers that return a value cannot use QVERIFY, which returns from a void function, so they
    // end the whole run with qFatal instead.
    qint64 girisYap(const QString& ad) { return girisYap(ad, m_server); }
    qint64 girisYap(const QString& ad, RefServer& server)
    {
        if (!server.registerUser(ad, QStringLiteral("Gizli-123"), ad + QStringLiteral("@example.com"), QStringLiteral("Ali Veli")))
            qFatal("register failed");
        auto login = awaitOrAbort(vura::api::girisYap(ad, QStringLiteral("Gizli-123")), "login");
        if (!login.ok() || !login->has_value()) qFatal("login failed");
        // The user id is the "girisKontrol" field of the login response.
        return (**login)["girisKontrol"].get<qint64>();
    }

    qint64 grupEkle(qint64 user, const QString& ad)
    {
        const auto once = awaitOrAbort(vura::api::kategoriGetir(user), "groups");
        const auto s = awaitOrAbort(vura::api::kategoriKaydet(Kategori{0, ad, user}), "group add");
        // Only a status of 200 counts as added.
        if (!s.ok() || *s != 200) return 0;
        const auto sonra = awaitOrAbort(vura::api::kategoriGetir(user), "groups");
        // The new group is taken to be the last one, and only if the list grew by exactly one; a
        // failed first read counts as an empty list, and any other outcome gives 0.
        return sonra && sonra->size() == (once ? once->size() : 0) + 1 ? sonra->last().kat_id : 0;
    }

    void ekle(qint64 user, const QString& ad, double satis, qint64 grup, const QString& doviz, double kampanya)
    {
        // Id 0: the server assigns the id of the new product.
        Urunler u = urun(0, ad, satis, grup, doviz);
        u.u_miktar = 5;
        u.u_maliyet = 20;
        u.u_birim = QStringLiteral("ADET");
        u.u_kampanyali_fiyat = kampanya;
        u.u_kdv = 20;
        u.u_kullanici = user;
        const auto id = awaitOrAbort(vura::api::urunEkle(u), "add");
        if (!id.ok() || !id->has_value()) qFatal("add failed");
    }

    QList<Urunler> liste(qint64 user)
    {
        auto r = awaitOrAbort(vura::api::urunGetir(user), "list");
        if (!r.ok()) qFatal("list failed");
        return *r;
    }

    // Lives as long as the test object, so the isolated environment stays in place for every slot.
    QTemporaryDir m_dir;
    RefServer m_server;
};

QTEST_GUILESS_MAIN(TopluFiyatTest)
#include "test_toplu_fiyat.moc"
