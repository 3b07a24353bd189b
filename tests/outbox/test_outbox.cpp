// The durable outbox against the real reference server: writes recorded while the
// server is away are delivered exactly once when it is back, after a client restart,
// after a lost reply, between tills that sell the same product, and never dropped.
#include "api.h"
#include "await.h"
#include "format.h"
#include "outbox.h"
#include "outbox_peek.h"
#include "ref_server.h"
#include "settings.h"
#include "surumlu_yazim.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace vura;
using outbox::Outbox;
using outbox::Yazim;

namespace {

const QString kGun = QStringLiteral("2024-09-17");

} // namespace

class OutboxTest : public QObject {
    Q_OBJECT

    std::unique_ptr<RefServer> m_server;
    QTemporaryDir m_dir;
    qint64 m_user = 0;
    QString m_name, m_password;
    int m_serial = 0;

    QString newFile() { return m_dir.filePath(QStringLiteral("outbox-%1.sqlite").arg(++m_serial)); }

    qint64 login(const QString& name, const QString& password)
    {
        auto r = awaitOrAbort(api::girisYap(name, password), "login");
        if (!r.ok() || !r->has_value()) qFatal("login failed");
        return (**r)["girisKontrol"].get<qint64>();
    }

    qint64 addProduct(double stock, const QString& name = QStringLiteral("Simit"))
    {
        Urunler u;
        u.u_adi = name;
        u.u_barkod = QStringLiteral("8690000000017");
        u.u_kodu = QStringLiteral("S-1");
        u.u_miktar = stock;
        u.u_birim = QStringLiteral("ADET");
        u.u_maliyet = 5;
        u.u_satis = 10;
        u.u_kampanyali_fiyat = 9;
        u.u_kdv = 10;
        u.u_doviz = QStringLiteral("TRY");
        u.u_kullanici = m_user;
        auto r = awaitOrAbort(api::urunEkle(u), "product add");
        if (!r.ok() || !r->has_value()) qFatal("product add failed");
        return **r;
    }

    double stock(qint64 id)
    {
        auto r = awaitOrAbort(api::urunGetirIdIle(id), "product read");
        if (!r.sonuc.ok()) qFatal("product read failed: %s", qPrintable(r.sonuc.hata));
        return r.urun.u_miktar;
    }

    QList<Hareketler> movements(qint64 urunId)
    {
        auto r = awaitOrAbort(api::ikiTarihArasiHareketler(m_user, kGun, kGun), "movements");
        if (!r.ok()) qFatal("movements failed");
        QList<Hareketler> out;
        for (const Hareketler& h : *r)
            if (h.h_urun == urunId) out.append(h);
        return out;
    }

    // The writes of one sale line as the checkout records them.
    QList<Yazim> sale(qint64 urunId, double quantity, const QString& tarih)
    {
        api::HareketGirdisi h;
        h.tarih = tarih;
        h.urunId = urunId;
        h.urunAdi = QStringLiteral("Simit");
        h.kdv = 10;
        h.kullaniciId = m_user;
        h.miktar = quantity;
        h.satis = 10;
        h.tutar = quantity * 10;
        h.kdvTutar = h.tutar * 10 / 100;
        h.doviz = QStringLiteral("TRY");
        return {Yazim::stok(urunId, h.urunAdi, -quantity, api::GuncelleyenEkran::HizliSatis),
                Yazim::hareketKaydi(api::hareketNesnesi(h, api::HareketKaynagi::HizliSatis))};
    }

    // A whole sale as the checkout records it: one write holding every line.
    Yazim wholeSale(const QList<std::pair<qint64, double>>& lines, const QString& tarih)
    {
        QList<Json> movements;
        for (const auto& [urunId, quantity] : lines) movements << sale(urunId, quantity, tarih).last().hareket;
        return Yazim::satis(movements, api::GuncelleyenEkran::HizliSatis);
    }

    static bool drained(const Outbox& o, int timeoutMs = 60000)
    {
        return QTest::qWaitFor([&] { return o.toplam() == 0 && o.idle(); }, timeoutMs);
    }
    // The oldest write has been tried and tried again (the others of its product wait
    // behind it), and nothing is out.
    static bool retried(const Outbox& o, int timeoutMs = 30000)
    {
        return QTest::qWaitFor([&] {
            const auto list = o.liste();
            return o.idle() && !list.isEmpty() && list.first().deneme >= 2;
        }, timeoutMs);
    }

    std::unique_ptr<Outbox> makeOutbox(const QString& file)
    {
        auto o = std::make_unique<Outbox>(file);
        o->setBackoff(20, 200);
        return o;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_server = std::make_unique<RefServer>();
        QString error;
        QVERIFY2(m_server->start(&error), qPrintable(error));
        m_name = QStringLiteral("kasa");
        m_password = QStringLiteral("Gizli-123");
        QVERIFY(m_server->registerUser(m_name, m_password, QStringLiteral("kasa@example.com"), QStringLiteral("Kasa Bir")));
        m_user = login(m_name, m_password);
    }

    // The queue holds the shop's sales: its file and journals are its user's only, also
    // when an earlier version left them readable by everyone.
    void fileIsPrivate()
    {
        const QString fresh = newFile(), old = newFile();
        for (const QString& f : {old, old + QStringLiteral("-wal")}) {
            QFile file(f);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                        | QFileDevice::ReadGroup));
        }
        QFile::remove(old);  // an empty file is no database; the stray journal is what is checked
        for (const QString& f : {fresh, old}) {
            auto ob = makeOutbox(f);
            QVERIFY(ob->isOpen());
            QVERIFY(ob->kaydet(m_user + 2000, {Yazim::stok(1, QStringLiteral("Çay"), -1, api::GuncelleyenEkran::HizliSatis)}).ok());
            for (const QString& path : {f, f + QStringLiteral("-wal")}) {
                QVERIFY2(QFileInfo::exists(path), qPrintable(path));
                QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther
                                                          | QFileDevice::WriteGroup | QFileDevice::WriteOther),
                         QFileDevice::Permissions());
            }
        }
    }

    void changeAppliesOnlyNamedFields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("sale price") << "satis";
        QTest::newRow("name") << "adi";
        QTest::newRow("stock difference") << "fark";
    }
    void changeAppliesOnlyNamedFields()
    {
        QFETCH(QString, field);
        Urunler once;
        once.u_adi = QStringLiteral("Çay");
        once.u_miktar = 10;
        once.u_satis = once.u_normal_fiyat = 5;
        Urunler sonra = once;
        api::UrunDegisikligi d;
        if (field == u"satis") { sonra.u_satis = sonra.u_normal_fiyat = 7; d = api::UrunDegisikligi::fark(once, sonra); }
        if (field == u"adi") { sonra.u_adi = QStringLiteral("Demli çay"); d = api::UrunDegisikligi::fark(once, sonra); }
        if (field == u"fark") { sonra.u_miktar = 7; d = api::UrunDegisikligi::stokFarki(-3); }
        // Another till changed the stock and the group meanwhile: kept.
        Urunler fresh = once;
        fresh.u_miktar = 25;
        fresh.u_kategori = 4;
        d.uygula(fresh);
        Urunler expected = sonra;
        expected.u_kategori = 4;
        expected.u_miktar = field == u"fark" ? 22 : 25;
        QCOMPARE(fresh, expected);
        QCOMPARE(api::UrunDegisikligi::fromJson(d.toJson()), d);
    }

    // The server goes away in the middle of the day: the sale is recorded, kept while the
    // server is down, and applied exactly once when it is back, on the sale's own day.
    void serverDownDuringSale()
    {
        const qint64 a = addProduct(10), b = addProduct(20);
        auto ob = makeOutbox(newFile());
        ob->setKullanici(m_user);
        m_server->stop();
        QList<Yazim> writes = sale(a, 3, kGun + QStringLiteral(" 10:00:00.25"));
        writes += sale(b, 1.5, kGun + QStringLiteral(" 10:00:00.25"));
        QVERIFY(ob->kaydet(m_user, writes).ok());
        QCOMPARE(ob->toplam(), 4);
        QVERIFY(retried(*ob));
        QCOMPARE(ob->bekleyen(), 4);
        QCOMPARE(ob->basarisiz(), 0);
        QVERIFY(!ob->liste().first().sonHata.isEmpty());

        QString error;
        QVERIFY2(m_server->start(&error), qPrintable(error));
        QVERIFY(drained(*ob));
        QCOMPARE(stock(a), 7.0);
        QCOMPARE(stock(b), 18.5);
        const auto ma = movements(a), mb = movements(b);
        QCOMPARE(ma.size(), 1);
        QCOMPARE(mb.size(), 1);
        QCOMPARE(ma[0].h_tarih, kGun + QStringLiteral(" 10:00:00.25"));
        QCOMPARE(ma[0].h_miktar, 3.0);
        QCOMPARE(ma[0].h_tip, QStringLiteral("ÇIKIŞ"));
        QCOMPARE(mb[0].h_miktar, 1.5);
    }

    // Closed with writes waiting, opened again: they go once the user has logged in, and
    // another user's queue stays where it is.
    void restartDeliversAfterLogin()
    {
        const qint64 a = addProduct(10);
        const QString file = newFile();
        {
            auto ob = makeOutbox(file);
            QVERIFY(ob->kaydet(m_user, sale(a, 2, kGun + QStringLiteral(" 11:00:00"))).ok());
            QVERIFY(ob->kaydet(m_user + 1000, sale(a, 5, kGun + QStringLiteral(" 11:00:01"))).ok());
        }
        auto ob = makeOutbox(file);
        QCOMPARE(ob->toplam(m_user), 2);
        QTest::qWait(100);
        QCOMPARE(stock(a), 10.0);  // nobody logged in yet
        ob->setKullanici(m_user);
        QVERIFY(drained(*ob));
        QCOMPARE(stock(a), 8.0);
        QCOMPARE(movements(a).size(), 1);
        QCOMPARE(ob->toplam(m_user + 1000), 2);
    }

    // A receipt made at another till between the sale and its replay is kept.
    void receiptBetweenSaleAndReplay()
    {
        const qint64 a = addProduct(10);
        auto ob = makeOutbox(newFile());
        QVERIFY(ob->kaydet(m_user, sale(a, 3, kGun + QStringLiteral(" 12:00:00"))).ok());
        const auto receipt = awaitOrAbort(
            api::urunDegistir(a, api::UrunDegisikligi::stokFarki(5), api::GuncelleyenEkran::VuraGiris), "receipt");
        QVERIFY2(receipt.ok(), qPrintable(receipt.hata));
        QCOMPARE(stock(a), 15.0);
        ob->setKullanici(m_user);
        QVERIFY(drained(*ob));
        QCOMPARE(stock(a), 12.0);
    }

    // Twenty tills sell one unit of the same product ten times each, all at once.
    void twentyTillsSellTheSameProduct()
    {
        const qint64 a = addProduct(500);
        std::vector<std::unique_ptr<Outbox>> tills;
        for (int t = 0; t < 20; ++t) {
            tills.push_back(makeOutbox(newFile()));
            for (int s = 0; s < 10; ++s)
                QVERIFY(tills.back()->kaydet(m_user, sale(a, 1, kGun + QStringLiteral(" 13:00:00"))).ok());
        }
        for (auto& till : tills) till->setKullanici(m_user);
        for (auto& till : tills) QVERIFY(drained(*till, 180000));
        QCOMPARE(stock(a), 300.0);
        QCOMPARE(movements(a).size(), 200);
    }

    // The first send of a write was applied but its reply never came back: the outbox
    // sends it again under the same key and the server applies it once.
    void lostReplyIsAppliedOnce()
    {
        const qint64 a = addProduct(10);
        const QString file = newFile();
        auto ob = makeOutbox(file);
        const QList<Yazim> writes = sale(a, 1, kGun + QStringLiteral(" 14:00:00"));
        QVERIFY(ob->kaydet(m_user, writes).ok());
        // What the lost first attempt did: the stock write, under the recorded key.
        const QString key = recordedKey(file);
        QVERIFY(!key.isEmpty());
        auto first = awaitOrAbort(api::urunDegistir(a, writes[0].degisiklik, writes[0].ekran, key), "first send");
        QVERIFY(first.ok());
        QCOMPARE(stock(a), 9.0);
        ob->setKullanici(m_user);
        QVERIFY(drained(*ob));
        QCOMPARE(stock(a), 9.0);
        QCOMPARE(movements(a).size(), 1);
    }

    // A refusal is kept as failed and shown; it does not hold up the writes after it.
    void refusalIsKeptAsFailed()
    {
        const qint64 a = addProduct(10);
        auto ob = makeOutbox(newFile());
        Json bad = sale(a, 1, kGun + QStringLiteral(" 15:00:00")).last().hareket;
        bad["h_tarih"] = "dün";
        QVERIFY(ob->kaydet(m_user, {Yazim::hareketKaydi(bad)}).ok());
        QVERIFY(ob->kaydet(m_user, sale(a, 2, kGun + QStringLiteral(" 15:00:01"))).ok());
        QSignalSpy changed(ob.get(), &Outbox::changed);
        ob->setKullanici(m_user);
        QVERIFY(QTest::qWaitFor([&] { return ob->toplam() == 1 && ob->idle(); }, 30000));
        QCOMPARE(ob->basarisiz(), 1);
        QVERIFY(changed.size() > 0);
        const auto list = ob->liste();
        QCOMPARE(list.size(), 1);
        QVERIFY(list[0].basarisiz);
        QVERIFY2(list[0].sonHata.contains(QStringLiteral("400")), qPrintable(list[0].sonHata));
        QCOMPARE(list[0].islem, QStringLiteral("Hareket: Hızlı satış"));
        QCOMPARE(stock(a), 8.0);
        ob->retryNow();
        QVERIFY(QTest::qWaitFor([&] { return ob->basarisiz() == 1 && ob->idle(); }, 30000));
        QCOMPARE(ob->liste()[0].deneme, 2);
    }

    // An expired session keeps the writes waiting (not failed) until the user logs in again.
    void sessionExpiryWaitsForLogin()
    {
        const qint64 a = addProduct(10);
        auto ob = makeOutbox(newFile());
        ob->setKullanici(m_user);
        api::clearToken();
        QVERIFY(ob->kaydet(m_user, sale(a, 4, kGun + QStringLiteral(" 16:00:00"))).ok());
        QVERIFY(QTest::qWaitFor([&] { return ob->idle() && !ob->liste().isEmpty() && ob->liste()[0].deneme > 0; }, 30000));
        QCOMPARE(ob->bekleyen(), 2);
        QCOMPARE(ob->basarisiz(), 0);
        // Logging in again anywhere ends the wait; nobody has to tell the outbox.
        QCOMPARE(login(m_name, m_password), m_user);
        QVERIFY(drained(*ob));
        QCOMPARE(stock(a), 6.0);
    }

    // Writes of one product reach the server in the order they were made.
    void oneProductInOrder()
    {
        const qint64 a = addProduct(100);
        auto ob = makeOutbox(newFile());
        QStringList times;
        for (int i = 0; i < 8; ++i) {
            times << kGun + QStringLiteral(" 17:00:0%1").arg(i);
            QVERIFY(ob->kaydet(m_user, sale(a, 1, times.last())).ok());
        }
        ob->setKullanici(m_user);
        QVERIFY(drained(*ob));
        QStringList got;
        for (const Hareketler& h : movements(a)) got << h.h_tarih;  // in h_id order
        QCOMPARE(got, times);
        QCOMPARE(stock(a), 92.0);
    }

    // Killed right after the sale was reported: the writes are in the outbox next time.
    void killedAfterSuccessKeepsWrites()
    {
        const qint64 a = addProduct(10);
        const QString file = newFile();
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QStringLiteral(OUTBOX_KILL_HELPER),
                     {file, QString::number(m_user), QString::number(a), kGun + QStringLiteral(" 18:00:00")});
        QVERIFY(helper.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return helper.canReadLine() || helper.state() != QProcess::Running; }, 30000));
        QCOMPARE(helper.readLine().trimmed(), QByteArray("SATIŞ BAŞARILI!"));
        helper.kill();  // SIGKILL: no clean-up of any kind
        QVERIFY(helper.waitForFinished(10000));
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);

        auto ob = makeOutbox(file);
        QCOMPARE(ob->toplam(m_user), 2);
        ob->setKullanici(m_user);
        QVERIFY(drained(*ob));
        QCOMPARE(stock(a), 7.0);
        QCOMPARE(movements(a).size(), 1);
    }

    // An editor's price change made on a stale copy keeps another till's stock change.
    void editorChangeKeepsOtherFields()
    {
        const qint64 a = addProduct(10);
        auto loaded = awaitOrAbort(api::urunGetirIdIle(a), "read").urun;
        Urunler edited = loaded;
        edited.u_satis = edited.u_normal_fiyat = 12.5;
        // Another till sells 4 meanwhile.
        auto sold = awaitOrAbort(api::urunDegistir(a, api::UrunDegisikligi::stokFarki(-4), api::GuncelleyenEkran::HizliSatis), "sale");
        QVERIFY(sold.ok());
        auto r = awaitOrAbort(api::urunDegistir(a, api::UrunDegisikligi::fark(loaded, edited), api::GuncelleyenEkran::UrunEditoru), "edit");
        QVERIFY2(r.ok(), qPrintable(r.hata));
        auto now = awaitOrAbort(api::urunGetirIdIle(a), "read").urun;
        QCOMPARE(now.u_miktar, 6.0);
        QCOMPARE(now.u_satis, 12.5);
    }

    // A sale of three lines over two products is one write and one request: stored with
    // the sale's own date, each line once, every stock lowered.
    void saleIsOneWriteAndOneRequest()
    {
        const qint64 a = addProduct(10), b = addProduct(20);
        auto ob = makeOutbox(newFile());
        const qint64 before = api::topluKayitIstekleri();
        QVERIFY(ob->kaydet(m_user, {wholeSale({{a, 2}, {b, 1.5}, {a, 1}}, kGun + QStringLiteral(" 19:00:00.5"))}).ok());
        QCOMPARE(ob->toplam(m_user), 1);
        ob->setKullanici(m_user);  // sending starts; the reply comes back on the event loop
        const outbox::Kayit k = ob->liste().value(0);
        QCOMPARE(k.tur, outbox::Tur::Satis);
        QCOMPARE(k.satirlar, 3);
        QCOMPARE(k.urunAdi, QStringLiteral("Simit"));
        QCOMPARE(k.miktar, 4.5);
        QCOMPARE(k.islem, QStringLiteral("Hareket: Hızlı satış (3 satır)"));
        QVERIFY(drained(*ob));
        QCOMPARE(api::topluKayitIstekleri() - before, 1);
        QCOMPARE(stock(a), 7.0);
        QCOMPARE(stock(b), 18.5);
        const auto ma = movements(a);
        QCOMPARE(ma.size(), 2);
        QCOMPARE(ma[0].h_miktar, 2.0);
        QCOMPARE(ma[1].h_miktar, 1.0);
        QCOMPARE(ma[0].h_tarih, kGun + QStringLiteral(" 19:00:00.5"));
        QCOMPARE(movements(b).size(), 1);
    }

    // A sale holds every product of it: it waits behind an earlier write of any of them,
    // and a later write of any of them waits behind it. The counted figures recorded
    // around the sale end up as the last word exactly as recorded.
    void saleHoldsAllItsProducts()
    {
        const qint64 a = addProduct(10), b = addProduct(10), c = addProduct(10);
        auto ob = makeOutbox(newFile());
        QVERIFY(ob->kaydet(m_user, {Yazim::adet(b, QStringLiteral("Simit"), 100)}).ok());
        QVERIFY(ob->kaydet(m_user, {wholeSale({{a, 1}, {b, 3}, {c, 2}}, kGun + QStringLiteral(" 20:00:00"))}).ok());
        QVERIFY(ob->kaydet(m_user, {Yazim::adet(c, QStringLiteral("Simit"), 50)}).ok());
        QVERIFY(ob->kaydet(m_user, sale(a, 4, kGun + QStringLiteral(" 20:00:01"))).ok());
        ob->setKullanici(m_user);
        QVERIFY(drained(*ob));
        QCOMPARE(stock(a), 5.0);
        QCOMPARE(stock(b), 97.0);
        QCOMPARE(stock(c), 50.0);
        const auto ma = movements(a);
        QCOMPARE(ma.size(), 2);
        QCOMPARE(ma[0].h_tarih, kGun + QStringLiteral(" 20:00:00"));
        QCOMPARE(ma[1].h_tarih, kGun + QStringLiteral(" 20:00:01"));
    }

    // The sale request was applied but its reply never came back: sent again under the
    // record's key, the server answers with the stored reply and applies nothing more.
    void saleLostReplyIsAppliedOnce()
    {
        const qint64 a = addProduct(10), b = addProduct(10);
        const QString file = newFile();
        auto ob = makeOutbox(file);
        const Yazim whole = wholeSale({{a, 1}, {b, 2}}, kGun + QStringLiteral(" 21:00:00"));
        QVERIFY(ob->kaydet(m_user, {whole}).ok());
        const QString key = recordedKey(file);
        QVERIFY(!key.isEmpty());
        Json lines = Json::array();
        for (const Json& h : whole.hareketler) lines.push_back(h);
        const auto first = awaitOrAbort(api::hareketlerGonder(lines, key), "first send");
        QVERIFY2(first.ok(), qPrintable(first.tamMetin()));
        QCOMPARE(first.cevap["h_idler"].size(), size_t(2));
        ob->setKullanici(m_user);
        QVERIFY(drained(*ob));
        QCOMPARE(stock(a), 9.0);
        QCOMPARE(stock(b), 8.0);
        QCOMPARE(movements(a).size(), 1);
        QCOMPARE(movements(b).size(), 1);
    }

    // The server holds the sale's key for another sale (a cloned till, a restored outbox
    // file): 422. The sale is not done and not sent line by line; it is shown, and sent
    // again under a new key only when the owner asks, then stored once.
    void saleUnderATakenKeyWaitsForTheOwner()
    {
        const qint64 a = addProduct(10), b = addProduct(10);
        const QString file = newFile();
        auto ob = makeOutbox(file);
        QVERIFY(ob->kaydet(m_user, {wholeSale({{a, 1}, {b, 2}}, kGun + QStringLiteral(" 21:30:00"))}).ok());
        const QString key = recordedKey(file);
        Json clone = Json::array();
        clone.push_back(wholeSale({{a, 3}}, kGun + QStringLiteral(" 21:29:00")).hareketler.first());
        QVERIFY(awaitOrAbort(api::hareketlerGonder(clone, key), "other sale").ok());
        const qint64 before = api::topluKayitIstekleri();
        ob->setKullanici(m_user);
        QVERIFY(QTest::qWaitFor([&] { return ob->basarisiz() == 1 && ob->idle(); }, 30000));
        const outbox::Kayit k = ob->liste().value(0);
        QVERIFY2(k.sonHata.startsWith(outbox::metin::karisiyor), qPrintable(k.sonHata));
        QCOMPARE(k.gonderilen, 0);
        QCOMPARE(api::topluKayitIstekleri() - before, 1);
        QCOMPARE(stock(a), 7.0);
        QCOMPARE(stock(b), 10.0);
        QVERIFY(recordedKey(file) != key);
        // Nothing goes again by itself.
        QTest::qWait(300);
        QCOMPARE(ob->liste().value(0).deneme, 1);
        ob->tekrarDene(k.id);
        QVERIFY(drained(*ob));
        QCOMPARE(stock(a), 6.0);
        QCOMPARE(stock(b), 8.0);
        QCOMPARE(movements(a).size(), 2);
        QCOMPARE(movements(b).size(), 1);
    }

    // A count record is a write of its own kind: refused, it is kept as failed and shown,
    // holds up nothing, and is no stock difference that would stop the next count.
    void countRecordRefusalIsKeptAsFailed()
    {
        const qint64 a = addProduct(10);
        auto ob = makeOutbox(newFile());
        Sayimlar refused;
        refused.s_tarih = kGun + QStringLiteral(" 22:00:00");
        refused.s_urun = 987654321;  // nobody's product
        refused.s_urun_adi = QStringLiteral("Yok");
        refused.s_miktar = 3;
        refused.s_kullanici = m_user;
        Sayimlar counted = refused;
        counted.s_urun = a;
        counted.s_urun_adi = QStringLiteral("Simit");
        counted.s_miktar = 8;
        counted.s_miktar_vura = 10;
        QVERIFY(ob->kaydet(m_user, {Yazim::sayimKaydi(refused), Yazim::sayimKaydi(counted),
                                    Yazim::adet(a, QStringLiteral("Simit"), 8)}).ok());
        ob->setKullanici(m_user);
        QVERIFY(QTest::qWaitFor([&] { return ob->toplam() == 1 && ob->idle(); }, 30000));
        QCOMPARE(ob->basarisiz(), 1);
        const outbox::Kayit k = ob->liste().value(0);
        QVERIFY(k.basarisiz);
        QCOMPARE(k.islem, QStringLiteral("Sayım kaydı"));
        QCOMPARE(k.urunAdi, QStringLiteral("Yok"));
        QVERIFY2(k.sonHata.contains(QStringLiteral("403")), qPrintable(k.sonHata));
        QVERIFY(!ob->basarisizVar(m_user, refused.s_urun));
        QCOMPARE(stock(a), 8.0);
        auto r = awaitOrAbort(api::sayimGetir(m_user, kGun), "counts");
        QVERIFY(r.ok());
        QCOMPARE(r->size(), 1);
        QCOMPARE(r->first().s_urun, a);
        QCOMPARE(r->first().s_tarih, kGun + QStringLiteral(" 22:00:00"));
    }

    void cleanupTestCase() { m_server.reset(); }
};

QTEST_GUILESS_MAIN(OutboxTest)
#include "test_outbox.moc"
