// Every flow that writes, against our server and against its plain mode (only the
// published requests: no lookup by id, no versions, no write keys, no tokens). The same
// table runs with either peer (VURA_TEST_PLAIN=1 picks the plain one) and expects the
// same stock, prices and movements on the server.
#include "api.h"
#include "await.h"
#include "format.h"
#include "outbox.h"
#include "ref_server.h"
#include "satis/satis_islemi.h"
#include "sayim_sirasi.h"
#include "surumlu_yazim.h"
#include "vura_giris_kurallari.h"

#include <QElapsedTimer>
#include <QDate>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <algorithm>

using namespace vura;
using outbox::Outbox;
using outbox::Yazim;

namespace {

struct Hareket {
    QString tip;
    double miktar = 0;
    QString aciklama;
    int iptal = 0;
    bool operator==(const Hareket&) const = default;
};

char* toString(const Hareket& h)
{
    return qstrdup(qPrintable(QStringLiteral("%1 %2 %3 iptal=%4").arg(h.tip).arg(h.miktar).arg(h.aciklama).arg(h.iptal)));
}

const QString kCikis = QStringLiteral("ÇIKIŞ");
const QString kGiris = QStringLiteral("GİRİŞ");

} // namespace

class YazimAkislari : public QObject {
    Q_OBJECT

    bool m_plain = qEnvironmentVariable("VURA_TEST_PLAIN") == QLatin1String("1");
    std::unique_ptr<RefServer> m_server;
    QTemporaryDir m_dir;
    qint64 m_user = 0;
    QString m_name = QStringLiteral("kasa"), m_password = QStringLiteral("Gizli-123");

    Outbox& kutu() { return Outbox::instance(); }

    qint64 login()
    {
        auto r = awaitOrAbort(api::girisYap(m_name, m_password), "login");
        if (!r.ok() || !r->has_value()) qFatal("login failed");
        return (**r)["girisKontrol"].get<qint64>();
    }

    Urunler newProduct(double stock, const QString& name)
    {
        Urunler u;
        u.u_adi = name;
        u.u_barkod = QStringLiteral("869%1").arg(QRandomGenerator::global()->bounded(1000000000));
        u.u_kodu = name.left(3);
        u.u_miktar = stock;
        u.u_birim = QStringLiteral("ADET");
        u.u_maliyet = 5;
        u.u_satis = 10;
        u.u_kampanyali_fiyat = 9;
        u.u_kdv = 10;
        u.u_doviz = QStringLiteral("TRY");
        u.u_kullanici = m_user;
        return u;
    }

    qint64 addProduct(double stock, const QString& name)
    {
        auto r = awaitOrAbort(api::urunEkle(newProduct(stock, name)), "product add");
        if (!r.ok() || !r->has_value()) qFatal("product add failed");
        return **r;
    }

    // The product as the server's list holds it (the one read both peers have).
    std::optional<Urunler> product(qint64 id)
    {
        auto r = awaitOrAbort(api::urunGetir(m_user), "product list");
        if (!r.ok()) qFatal("product list failed: %s", qPrintable(r.ok() ? QString() : r.error()));
        for (const Urunler& u : *r)
            if (u.u_id == id) return u;
        return std::nullopt;
    }
    // `n` products of stock 10, and a sale of 1 of each.
    void salesOfNewProducts(int n, const QString& prefix, QList<qint64>& ids, QList<Yazim>& writes)
    {
        for (int i = 0; i < n; ++i) {
            const QString name = prefix + QStringLiteral(" %1").arg(i);
            ids << addProduct(10, name);
            writes << oldSale(ids.last(), name, 1).first();
        }
    }
    double stock(qint64 id) { return product(id).value_or(Urunler{}).u_miktar; }

    QList<Hareketler> rawMovements(qint64 urunId)
    {
        // Around midnight a movement may carry either day.
        const QDate today = QDate::currentDate();
        auto r = awaitOrAbort(api::ikiTarihArasiHareketler(m_user, today.addDays(-1).toString(Qt::ISODate),
                                                           today.addDays(1).toString(Qt::ISODate)),
                              "movements");
        if (!r.ok()) qFatal("movements failed");
        QList<Hareketler> out;
        for (const Hareketler& h : *r)
            if (h.h_urun == urunId) out.append(h);
        return out;
    }
    QList<Hareket> movements(qint64 urunId)
    {
        QList<Hareket> out;
        for (const Hareketler& h : rawMovements(urunId)) out.append({h.h_tip, h.h_miktar, h.h_aciklama, int(h.h_iptal)});
        return out;
    }

    bool drained(int timeoutMs = 60000)
    {
        return QTest::qWaitFor([&] { return kutu().toplam() == 0 && kutu().idle(); }, timeoutMs);
    }

    // The movement of one checkout line, as the checkout makes it.
    Json saleLine(qint64 urunId, const QString& name, double quantity)
    {
        api::HareketGirdisi h;
        h.urunId = urunId;
        h.urunAdi = name;
        h.kdv = 10;
        h.kullaniciId = m_user;
        h.miktar = quantity;
        h.satis = 10;
        h.tutar = quantity * 10;
        h.kdvTutar = h.tutar - h.tutar * 100 / 110;
        h.doviz = QStringLiteral("TRY");
        return api::hareketNesnesi(h, api::HareketKaynagi::HizliSatis);
    }

    // A one-line checkout as the checkout records it: one write.
    QList<Yazim> sale(qint64 urunId, const QString& name, double quantity)
    {
        return {Yazim::satis({saleLine(urunId, name, quantity)}, api::GuncelleyenEkran::HizliSatis)};
    }

    // The writes of one checkout line as the checkout recorded them before a sale was one
    // write (an outbox file from then is still delivered).
    QList<Yazim> oldSale(qint64 urunId, const QString& name, double quantity)
    {
        api::HareketGirdisi h;
        h.urunId = urunId;
        h.urunAdi = name;
        h.kdv = 10;
        h.kullaniciId = m_user;
        h.miktar = quantity;
        h.satis = 10;
        h.tutar = quantity * 10;
        h.kdvTutar = h.tutar - h.tutar * 100 / 110;
        h.doviz = QStringLiteral("TRY");
        return {Yazim::stok(urunId, name, -quantity, api::GuncelleyenEkran::HizliSatis),
                Yazim::hareketKaydi(api::hareketNesnesi(h, api::HareketKaynagi::HizliSatis))};
    }

    api::HareketGirdisi entry(const Urunler& u, double n)
    {
        api::HareketGirdisi h;
        h.urunId = u.u_id;
        h.urunAdi = u.u_adi;
        h.kdv = u.u_kdv;
        h.kullaniciId = m_user;
        h.miktar = n;
        h.satis = u.u_satis;
        h.tutar = n * u.u_satis;
        return h;
    }

    vura::Status count(qint64 id, double counted, sayim::SayimSirasi& sira)
    {
        const auto u = product(id);
        if (!u) return Failure{QStringLiteral("no product")};
        return awaitOrAbort(sira.calistir({sayim::satirYap(*u, counted)}, m_user), "count");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("VURA_OUTBOX_FILE", m_dir.filePath(QStringLiteral("outbox.sqlite")).toUtf8());
        m_server = std::make_unique<RefServer>();
        m_server->setPlainApi(m_plain);
        QString error;
        QVERIFY2(m_server->start(&error), qPrintable(error));
        QVERIFY(m_server->registerUser(m_name, m_password, QStringLiteral("kasa@example.com"), QStringLiteral("Kasa Bir")));
        m_user = login();
        QCOMPARE(api::hasToken(), !m_plain);
        kutu().setBackoff(20, 200);
        kutu().setKullanici(m_user);
    }

    void init() { QVERIFY(drained()); }

    // Each flow starts from a product with stock 10 and sale price 10 (none for the adds)
    // and must leave the same figures on either server.
    void writeFlows_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<double>("stok");
        QTest::addColumn<double>("satis");
        QTest::addColumn<QList<Hareket>>("hareketler");
        QTest::newRow("checkout") << "checkout" << 7.0 << 10.0 << QList<Hareket>{{kCikis, 3, "Hızlı satış", 0}};
        QTest::newRow("checkout of three lines")
            << "checkout_lines" << 4.5 << 10.0
            << QList<Hareket>{{kCikis, 3, "Hızlı satış", 0}, {kCikis, 1, "Hızlı satış", 0}, {kCikis, 1.5, "Hızlı satış", 0}};
        // Three scale labels (two weights and a price) at 10 a kilogram: each its own line.
        QTest::newRow("checkout of weighed packages")
            << "checkout_weighed" << 8.828 << 10.0
            << QList<Hareket>{{kCikis, 0.75, "Hızlı satış", 0}, {kCikis, 0.355, "Hızlı satış", 0},
                              {kCikis, 0.067, "Hızlı satış", 0}};
        QTest::newRow("checkout recorded as two writes a line")
            << "checkout_old" << 7.0 << 10.0 << QList<Hareket>{{kCikis, 3, "Hızlı satış", 0}};
        // "EVET" on the stock warning sells beyond the stock.
        QTest::newRow("checkout past the stock warning")
            << "checkout_warning" << -2.0 << 10.0 << QList<Hareket>{{kCikis, 12, "Hızlı satış", 0}};
        QTest::newRow("receipt") << "receipt" << 15.0 << 10.0 << QList<Hareket>{{kGiris, 5, "Vura giriş", 0}};
        QTest::newRow("count") << "count" << 4.0 << 10.0 << QList<Hareket>{{kCikis, 6, "Sayım sonucu", 0}};
        QTest::newRow("editor add") << "editor_add" << 8.0 << 10.0 << QList<Hareket>{{kGiris, 8, "Ürün kayıt", 0}};
        QTest::newRow("editor update") << "editor_update" << 12.0 << 12.5 << QList<Hareket>{};
        QTest::newRow("import, existing product")
            << "import_existing" << 14.0 << 11.0 << QList<Hareket>{{kGiris, 4, "Excell giriş", 0}};
        QTest::newRow("import, new product") << "import_new" << 6.0 << 10.0 << QList<Hareket>{{kGiris, 6, "Excell giriş", 0}};
        QTest::newRow("bulk prices") << "bulk" << 10.0 << 12.35 << QList<Hareket>{};
        QTest::newRow("sale cancellation")
            << "cancel" << 10.0 << 10.0 << QList<Hareket>{{kCikis, 2, "Hızlı satış", 1}};
    }
    void writeFlows()
    {
        QFETCH(QString, flow);
        QFETCH(double, stok);
        QFETCH(double, satis);
        QFETCH(QList<Hareket>, hareketler);
        const QString name = QStringLiteral("Ürün %1").arg(flow);
        qint64 id = 0;
        if (flow == u"editor_add" || flow == u"import_new") {
            const bool editor = flow == u"editor_add";
            const double n = editor ? 8 : 6;
            auto added = awaitOrAbort(api::urunEkle(newProduct(n, name)), "add");
            QVERIFY(added.ok() && added->has_value());
            id = **added;
            Urunler u = newProduct(n, name);
            u.u_id = id;
            const auto st = awaitOrAbort(api::hareketKaydet(entry(u, n), editor ? api::HareketKaynagi::UrunKayit
                                                                                  : api::HareketKaynagi::ExcellGiris),
                                         "movement");
            QVERIFY2(st.ok(), qPrintable(st.ok() ? QString() : st.error()));
        } else {
            id = addProduct(10, name);
        }
        const Urunler once = product(id).value();
        if (flow == u"checkout") {
            QVERIFY(kutu().kaydet(m_user, sale(id, name, 3)).ok());
        } else if (flow == u"checkout_lines") {
            // With a line of another product between: each product's lines in their order.
            const qint64 other = addProduct(10, name + QStringLiteral(" 2"));
            const QList<Json> lines{saleLine(id, name, 3), saleLine(id, name, 1), saleLine(other, name, 2),
                                    saleLine(id, name, 1.5)};
            QVERIFY(kutu().kaydet(m_user, {Yazim::satis(lines, api::GuncelleyenEkran::HizliSatis)}).ok());
            QVERIFY(drained());
            QCOMPARE(stock(other), 8.0);
            QCOMPARE(movements(other), (QList<Hareket>{{kCikis, 2, "Hızlı satış", 0}}));
        } else if (flow == u"checkout_weighed") {
            Urunler u = once;
            u.u_birim = QStringLiteral("KG");
            u.u_kodu = QStringLiteral("42");
            terazi::Ayarlar ayar;
            ayar.fiyatOnekleri = {QStringLiteral("29")};
            SatisSepeti sepet;
            for (const char* kod : {"2700042007507", "2800042003551", "2900042000670"})
                QCOMPARE(sepet.okutulanEkle(u, terazi::coz(QLatin1String(kod), ayar)).tur, SepetMesaji::Tur::Yok);
            QCOMPARE(sepet.satirlar().size(), 3);
            QVERIFY(satis::SatisIslemi(sepet.satirlar(), sepet.secilenDoviz(), m_user).kaydet().ok());
            QVERIFY(drained());
            QList<double> tutarlar;
            for (const Hareketler& h : rawMovements(id)) tutarlar << h.h_tutar;
            QCOMPARE(tutarlar, (QList<double>{7.5, 3.55, 0.67}));  // the price label's amount as printed
            QCOMPARE(vura::fmt::doubleText(stock(id)), QStringLiteral("8.828"));
        } else if (flow == u"checkout_old") {
            QVERIFY(kutu().kaydet(m_user, oldSale(id, name, 3)).ok());
        } else if (flow == u"checkout_warning") {
            QVERIFY(kutu().kaydet(m_user, sale(id, name, 12)).ok());
        } else if (flow == u"receipt") {
            const auto r = awaitOrAbort(vura_giris::girisKaydet(m_user, once, 5), "receipt");
            QVERIFY2(r.ok(), qPrintable(r.ok() ? QString() : r.error()));
        } else if (flow == u"count") {
            sayim::SayimSirasi sira;
            const auto r = count(id, 4, sira);
            QVERIFY2(r.ok(), qPrintable(r.ok() ? QString() : r.error()));
        } else if (flow == u"editor_update") {
            Urunler sonra = once;
            sonra.u_satis = 12.5;
            sonra.u_miktar = 12;
            const auto r = awaitOrAbort(api::urunDegistir(id, api::UrunDegisikligi::fark(once, sonra),
                                                          api::GuncelleyenEkran::UrunEditoru),
                                        "editor");
            QVERIFY2(r.ok(), qPrintable(r.tamMetin()));
        } else if (flow == u"import_existing") {
            api::UrunDegisikligi d = api::UrunDegisikligi::stokFarki(4);
            d.satis = 11;
            const auto r = awaitOrAbort(api::urunDegistir(id, d, api::GuncelleyenEkran::ExcellGiris), "import");
            QVERIFY2(r.ok(), qPrintable(r.tamMetin()));
            const auto st = awaitOrAbort(api::hareketKaydet(entry(once, 4), api::HareketKaynagi::ExcellGiris), "movement");
            QVERIFY(st.ok());
        } else if (flow == u"bulk") {
            api::UrunDegisikligi d;
            d.satis = once.u_satis + 2.35;
            const auto r = awaitOrAbort(api::urunDegistir(id, d, api::GuncelleyenEkran::UrunEditoru), "bulk");
            QVERIFY2(r.ok(), qPrintable(r.tamMetin()));
        } else if (flow == u"cancel") {
            QVERIFY(kutu().kaydet(m_user, sale(id, name, 2)).ok());
            QVERIFY(drained());
            QCOMPARE(stock(id), 8.0);
            const QList<Hareketler> sold = rawMovements(id);
            QCOMPARE(sold.size(), 1);
            Sayilar s;
            s.id = id;
            s.sayi = sold[0].h_miktar;
            s.sts_id = sold[0].h_id;
            const auto r = awaitOrAbort(api::satisIptal(s), "cancel");
            QVERIFY(r.ok() && *r);
        }
        QVERIFY(drained());
        QCOMPARE(kutu().basarisiz(), 0);
        const Urunler sonra = product(id).value();
        QCOMPARE(sonra.u_miktar, stok);
        QCOMPARE(sonra.u_satis, satis);
        // Nothing else of the product moved.
        QCOMPARE(sonra.u_adi, name);
        QCOMPARE(sonra.u_maliyet, 5.0);
        QCOMPARE(sonra.u_kampanyali_fiyat, 9.0);
        QCOMPARE(movements(id), hareketler);
    }

    // A count never lands under a sale still waiting, nor beside another till's sale that
    // lands after the count screen read the product: the difference is taken from the
    // stock the server holds when the count arrives, and the movements add up to the stock.
    void countAfterQueuedSale()
    {
        const QString name = QStringLiteral("Sayılan çay");
        const qint64 id = addProduct(10, name);
        const Urunler loaded = product(id).value();  // what the count screen shows: 10
        // The sale waits in the outbox (nobody is sending yet).
        kutu().setKullanici(0);
        QVERIFY(kutu().kaydet(m_user, sale(id, name, 3)).ok());
        QCOMPARE(kutu().toplam(m_user), 1);
        // Another till sells 1 after the count screen read the product.
        QVERIFY(awaitOrAbort(api::urunAdetGuncelle(id, 9), "other till's stock").ok());
        QVERIFY(awaitOrAbort(api::hareketKaydet(entry(loaded, 1), api::HareketKaynagi::HizliSatis), "other till").ok());
        // The count, from the screen's figure (it starts sending the queue).
        sayim::SayimSirasi sira;
        const auto r = awaitOrAbort(sira.calistir({sayim::satirYap(loaded, 4)}, m_user), "count");
        QVERIFY2(r.ok(), qPrintable(r.ok() ? QString() : r.error()));
        QVERIFY(drained());
        QCOMPARE(stock(id), 4.0);
        // 10 - 1 (other till) - 3 (this till's sale) = 6 before the count: "ÇIKIŞ 2".
        // In the order of the amounts: the server orders them by their own dates.
        QList<Hareket> gelen = movements(id);
        std::sort(gelen.begin(), gelen.end(), [](const Hareket& a, const Hareket& b) { return a.miktar < b.miktar; });
        const QList<Hareket> beklenen{{kCikis, 1, "Hızlı satış", 0}, {kCikis, 2, "Sayım sonucu", 0}, {kCikis, 3, "Hızlı satış", 0}};
        QCOMPARE(gelen, beklenen);
        double toplam = 10;
        for (const Hareket& h : movements(id)) toplam += h.tip == kGiris ? h.miktar : -h.miktar;
        QCOMPARE(toplam, stock(id));
        const auto sayimlar = awaitOrAbort(api::sayimGetir(m_user, QDate::currentDate().toString(Qt::ISODate)), "counts");
        QVERIFY(sayimlar.ok());
        QList<Sayimlar> bunun;
        for (const Sayimlar& s : *sayimlar)
            if (s.s_urun == id) bunun << s;
        QCOMPARE(bunun.size(), 1);
        QCOMPARE(bunun[0].s_miktar, 4.0);
        QCOMPARE(bunun[0].s_miktar_vura, 6.0);
    }

    // A product gone from the server keeps its write failed: not sent again by itself, sent
    // on "ŞİMDİ DENE", discarded on "SİL"; meanwhile the product cannot be counted.
    void goneProductKeepsItsWriteFailed()
    {
        const QString name = QStringLiteral("Silinen simit");
        const qint64 id = addProduct(10, name);
        const Urunler loaded = product(id).value();
        QVERIFY(awaitOrAbort(api::urunSil(id), "delete").ok());
        QVERIFY(kutu().kaydet(m_user, {oldSale(id, name, 1).first()}).ok());
        QVERIFY(QTest::qWaitFor([&] { return kutu().basarisiz() == 1 && kutu().idle(); }, 30000));
        const outbox::Kayit failed = kutu().liste().first();
        QVERIFY2(failed.sonHata.contains(QStringLiteral("Ürün bulunamadı")), qPrintable(failed.sonHata));
        QCOMPARE(failed.deneme, 1);
        // Other writes come and go; the failed one stays as it was.
        const qint64 other = addProduct(5, QStringLiteral("Başka"));
        QVERIFY(kutu().kaydet(m_user, sale(other, QStringLiteral("Başka"), 1)).ok());
        QVERIFY(QTest::qWaitFor([&] { return kutu().toplam() == 1 && kutu().idle(); }, 30000));
        QCOMPARE(kutu().liste().first().deneme, 1);
        // The receipt says the product is gone and records nothing.
        const auto receipt = awaitOrAbort(vura_giris::girisKaydet(m_user, loaded, 5), "receipt");
        QVERIFY(!receipt.ok());
        QCOMPARE(receipt.error(), vura_giris::kUrunYok);
        QCOMPARE(kutu().toplam(), 1);

        // The count refuses while the failed write is kept, and records nothing.
        sayim::SayimSirasi sira;
        const auto refused = awaitOrAbort(sira.calistir({sayim::satirYap(loaded, 4)}, m_user), "count");
        QVERIFY(!refused.ok());
        QVERIFY2(refused.error().contains(sayim::kGonderilemeyenVar), qPrintable(refused.ok() ? QString() : refused.error()));
        QCOMPARE(kutu().toplam(), 1);

        kutu().tekrarDene(failed.id);
        QVERIFY(QTest::qWaitFor([&] { return kutu().idle() && kutu().liste().value(0).deneme == 2; }, 30000));
        QCOMPARE(kutu().basarisiz(), 1);
        QVERIFY(kutu().sil(failed.id));
        QCOMPARE(kutu().toplam(), 0);
    }

    // Writes recorded together read the product list once between them, never once each;
    // our server is read by id and not by list at all.
    void sideBySideWritesShareOneListRead()
    {
        QList<qint64> ids;
        QList<Yazim> writes;
        salesOfNewProducts(6, QStringLiteral("Yan yana"), ids, writes);
        // The first round finds out what the server offers.
        QVERIFY(kutu().kaydet(m_user, {writes.takeFirst()}).ok());
        QVERIFY(drained());
        QCOMPARE(api::idIleOkumaYok(), m_plain);
        const qint64 before = api::paylasilanListeOkumalari();
        QVERIFY(kutu().kaydet(m_user, writes).ok());
        QVERIFY(drained());
        // The list the first round read may still serve: none of these products was written since.
        QVERIFY(api::paylasilanListeOkumalari() - before <= (m_plain ? 1 : 0));
        for (qint64 id : ids) QCOMPARE(stock(id), 9.0);
    }

    // More waiting writes than go out at once: the later ones, started as the first ones
    // end, still share the list the first ones read.
    void longQueueSharesOneListRead()
    {
        QList<qint64> ids;
        QList<Yazim> writes;
        salesOfNewProducts(45, QStringLiteral("Kuyruk"), ids, writes);
        QVERIFY(kutu().kaydet(m_user, {writes.takeFirst()}).ok());
        QVERIFY(drained());
        QTest::qWait(0);  // the outbox lets go of its list once it falls quiet
        const qint64 before = api::paylasilanListeOkumalari();
        QElapsedTimer sure;
        sure.start();
        QVERIFY(kutu().kaydet(m_user, writes).ok());
        QVERIFY(drained());
        // The outbox holds a read only briefly (it writes stock from it): a slow machine may
        // read again once per hold, never once per sale.
        const qint64 okumalar = api::paylasilanListeOkumalari() - before;
        if (m_plain)
            QVERIFY2(okumalar >= 1 && okumalar <= 1 + sure.elapsed() / api::OrtakListe::kGonderimTuru,
                     qPrintable(QString::number(okumalar)));
        else
            QCOMPARE(okumalar, 0);
        for (qint64 id : ids) QCOMPARE(stock(id), 9.0);
    }

    // A bulk change writes many products one after another: a plain server's list is read
    // once for all of them, not once per product; every product keeps its stock and gets
    // its price.
    void bulkChangeReadsTheListOnce()
    {
        QList<qint64> ids;
        for (int i = 0; i < 40; ++i) ids << addProduct(10 + i, QStringLiteral("Toplu %1").arg(i));
        const qint64 before = api::paylasilanListeOkumalari();
        QElapsedTimer sure;
        sure.start();
        {
            const api::OrtakListe ortak;
            for (qint64 id : ids) {
                api::UrunDegisikligi d;
                d.satis = 7.5;
                QVERIFY(awaitTask(api::urunDegistir(id, d, api::GuncelleyenEkran::UrunEditoru, {}, m_user))->ok());
            }
        }
        const qint64 okumalar = api::paylasilanListeOkumalari() - before;
        if (m_plain)
            QVERIFY2(okumalar >= 1 && okumalar <= 1 + sure.elapsed() / api::OrtakListe::kTopluIslem,
                     qPrintable(QString::number(okumalar)));
        else
            QCOMPARE(okumalar, 0);
        for (int i = 0; i < ids.size(); ++i) {
            const Urunler u = product(ids.at(i)).value_or(Urunler{});
            QCOMPARE(u.u_miktar, 10.0 + i);
            QCOMPARE(u.u_satis, 7.5);
        }
    }

    // The held list never stands in for a product this till wrote after it was read, by
    // the same kind of write or another: nothing written is lost.
    void heldListNeverHidesOwnWrites()
    {
        const qint64 a = addProduct(10, QStringLiteral("Tutulan A"));
        const qint64 b = addProduct(10, QStringLiteral("Tutulan B"));
        const qint64 c = addProduct(10, QStringLiteral("Tutulan C"));
        const api::OrtakListe ortak;
        // Two changes of one product: the second sees the first.
        QVERIFY(awaitTask(api::urunDegistir(a, api::UrunDegisikligi::stokFarki(-1), api::GuncelleyenEkran::HizliSatis, {}, m_user))->ok());
        QVERIFY(awaitTask(api::urunDegistir(a, api::UrunDegisikligi::stokFarki(-2), api::GuncelleyenEkran::HizliSatis, {}, m_user))->ok());
        QCOMPARE(stock(a), 7.0);
        // A counted stock set by its own request, then a price change from the held list.
        QVERIFY(awaitTask(api::adetGonder(b, 50))->ok());
        api::UrunDegisikligi fiyat;
        fiyat.satis = 3;
        QVERIFY(awaitTask(api::urunDegistir(b, fiyat, api::GuncelleyenEkran::UrunEditoru, {}, m_user))->ok());
        QCOMPARE(stock(b), 50.0);
        // A write that names no product of the list (an added product) drops the held list.
        QVERIFY(awaitTask(api::urunDegistir(c, fiyat, api::GuncelleyenEkran::UrunEditoru, {}, m_user))->ok());
        const qint64 d = addProduct(4, QStringLiteral("Tutulan D"));
        QVERIFY(awaitTask(api::urunDegistir(d, api::UrunDegisikligi::stokFarki(1), api::GuncelleyenEkran::HizliSatis, {}, m_user))->ok());
        QCOMPARE(stock(d), 5.0);
        QCOMPARE(stock(c), 10.0);
    }

    // A missing lookup is remembered for the session only: the next login asks again.
    void lookupAskedAgainAfterLogin()
    {
        const qint64 id = addProduct(10, QStringLiteral("Oturum"));
        QVERIFY(awaitOrAbort(api::urunDegistir(id, api::UrunDegisikligi::stokFarki(-1), api::GuncelleyenEkran::HizliSatis),
                             "write")
                    .ok());
        QCOMPARE(api::idIleOkumaYok(), m_plain);
        QCOMPARE(login(), m_user);
        QVERIFY(!api::idIleOkumaYok());
        QVERIFY(awaitOrAbort(api::urunDegistir(id, api::UrunDegisikligi::stokFarki(-1), api::GuncelleyenEkran::HizliSatis),
                             "write")
                    .ok());
        QCOMPARE(api::idIleOkumaYok(), m_plain);
        QCOMPARE(stock(id), 8.0);
    }

    // A sale is one request to our server; a plain server is asked once, and the lines go
    // one by one from then on, until the next login asks again.
    void saleRequestAskedOncePerLogin()
    {
        QCOMPARE(login(), m_user);  // what earlier cases found out is forgotten
        const QString name = QStringLiteral("Tek istek");
        const qint64 id = addProduct(20, name);
        const qint64 before = api::topluKayitIstekleri();
        for (int i = 0; i < 2; ++i) {
            QVERIFY(kutu().kaydet(m_user, sale(id, name, 1)).ok());
            QVERIFY(drained());
        }
        QCOMPARE(api::topluKayitIstekleri() - before, m_plain ? 1 : 2);
        QCOMPARE(api::topluKayitYok(), m_plain);
        QCOMPARE(login(), m_user);
        QVERIFY(!api::topluKayitYok());
        QVERIFY(kutu().kaydet(m_user, sale(id, name, 1)).ok());
        QVERIFY(drained());
        QCOMPARE(api::topluKayitIstekleri() - before, m_plain ? 2 : 3);
        QCOMPARE(stock(id), 17.0);
        QCOMPARE(movements(id).size(), 3);
    }

    // The server stops in the middle of a sale: on a plain server after some of its lines
    // went one by one, on ours before the sale request. Back again, every line is on the
    // server once, in its order.
    void saleStoppedPartWayEveryLineOnce()
    {
        const QString name = QStringLiteral("Yarım satış");
        const qint64 id = addProduct(20, name);
        const QList<Json> lines{saleLine(id, name, 1), saleLine(id, name, 2), saleLine(id, name, 3)};
        int answered = 0;
        kutu().adimSonrasi = [&](qint64, int) {
            // The first line and the second line's stock write are in: the server goes.
            if (++answered == 3) m_server->stop();
        };
        if (!m_plain) m_server->stop();
        QVERIFY(kutu().kaydet(m_user, {Yazim::satis(lines, api::GuncelleyenEkran::HizliSatis)}).ok());
        QVERIFY(QTest::qWaitFor([&] { return kutu().idle() && kutu().liste().value(0).deneme > 0; }, 30000));
        QCOMPARE(answered, m_plain ? 3 : 0);
        const outbox::Kayit waiting = kutu().liste().value(0);
        QCOMPARE(waiting.satirlar, 3);
        QCOMPARE(waiting.gonderilen, m_plain ? 1 : 0);
        QCOMPARE(waiting.urunAdi, name);
        QCOMPARE(waiting.miktar, 6.0);
        QVERIFY(!waiting.basarisiz);
        QString error;
        QVERIFY2(m_server->restart(&error), qPrintable(error));
        QVERIFY(drained());
        kutu().adimSonrasi = nullptr;
        QCOMPARE(answered, m_plain ? 6 : 0);
        QCOMPARE(stock(id), 14.0);
        QCOMPARE(movements(id), (QList<Hareket>{{kCikis, 1, "Hızlı satış", 0}, {kCikis, 2, "Hızlı satış", 0},
                                                {kCikis, 3, "Hızlı satış", 0}}));
    }

    // A sale with a product deleted on the server meanwhile: the other lines reach the
    // stock, the sale stays failed and shown for that line alone; sent again on the
    // owner's word, only that line goes; a count of the good product is not held up.
    void saleWithGoneProductFailsOnlyThatLine()
    {
        const QString good = QStringLiteral("Kalan ürün"), gone = QStringLiteral("Giden ürün");
        const qint64 a = addProduct(10, good), b = addProduct(10, gone);
        QVERIFY(awaitOrAbort(api::urunSil(b), "delete").ok());
        const QList<Json> lines{saleLine(a, good, 1), saleLine(b, gone, 2), saleLine(a, good, 3)};
        QVERIFY(kutu().kaydet(m_user, {Yazim::satis(lines, api::GuncelleyenEkran::HizliSatis)}).ok());
        QVERIFY(QTest::qWaitFor([&] { return kutu().basarisiz() == 1 && kutu().idle(); }, 30000));
        QCOMPARE(stock(a), 6.0);
        QCOMPARE(movements(a).size(), 2);
        QVERIFY(movements(b).isEmpty());
        const outbox::Kayit failed = kutu().liste().value(0);
        QCOMPARE(kutu().liste().size(), 1);
        QCOMPARE(failed.satirlar, 3);
        QCOMPARE(failed.gonderilen, 2);
        QCOMPARE(failed.urunAdi, good + QStringLiteral(", ") + gone);
        QCOMPARE(failed.islem, QStringLiteral("Hareket: Hızlı satış (3 satır, 2 gönderildi)"));
        QVERIFY2(failed.sonHata.startsWith(gone + QStringLiteral(": ")), qPrintable(failed.sonHata));
        QVERIFY2(failed.sonHata.contains(QStringLiteral("Ürün bulunamadı")), qPrintable(failed.sonHata));
        QVERIFY(kutu().basarisizVar(m_user, b));
        QVERIFY(!kutu().basarisizVar(m_user, a));

        sayim::SayimSirasi sira;
        const auto counted = count(a, 5, sira);
        QVERIFY2(counted.ok(), qPrintable(counted.ok() ? QString() : counted.error()));
        QVERIFY(QTest::qWaitFor([&] { return kutu().toplam() == 1 && kutu().idle(); }, 30000));
        QCOMPARE(stock(a), 5.0);

        kutu().tekrarDene(failed.id);
        QVERIFY(QTest::qWaitFor([&] { return kutu().idle() && kutu().liste().value(0).deneme == 2; }, 30000));
        QCOMPARE(kutu().basarisiz(), 1);
        QCOMPARE(stock(a), 5.0);
        QCOMPARE(movements(a).size(), 3);  // two of the sale, one of the count
        QVERIFY(kutu().sil(failed.id));
        QCOMPARE(kutu().toplam(), 0);
    }

    void cleanupTestCase() { m_server.reset(); }
};

QTEST_GUILESS_MAIN(YazimAkislari)
#include "test_yazim_akislari.moc"
