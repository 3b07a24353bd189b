// A sale's payment on its way to the server through the outbox, against our server and
// its plain mode: it goes with its sale in one request and arrives once; a payment the
// server refuses keeps the sale as failed with that reason and never sends its lines
// alone; a server without the sale request gets the lines one by one.
#include "api.h"
#include "await.h"
#include "http_exchange.h"
#include "kasa/odeme_kurallari.h"
#include "outbox.h"
#include "outbox_peek.h"
#include "ref_server.h"
#include "surumlu_yazim.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace vura;
using outbox::Outbox;
using outbox::Yazim;

namespace {

// The single day used by every sale line, the movements query and the payment summary. Sale lines
// are stamped with it, so a query from this day to the same day finds exactly what the test sent.
const QString kGun = QStringLiteral("2026-12-17");

} // namespace

class OdemeTeslimTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // This counter is shared by user names and outbox file names. Each data row increments it, so
    // every row gets a new user and a new outbox file.
    int m_serial = 0;
    // The logged-in user's id. startServer sets it, and every other helper reads it, so
    // startServer must run first in each test.
    qint64 m_user = 0;

    // Starts the reference server in plain or full mode, then registers and logs in a new user.
    // Any failure ends the whole run through qFatal instead of failing just the row.
    std::unique_ptr<RefServer> startServer(bool plain)
    {
        auto s = std::make_unique<RefServer>();
        s->setPlainApi(plain);
        QString error;
        if (!s->start(&error)) qFatal("server: %s", qPrintable(error));
        const QString name = QStringLiteral("kasa%1").arg(++m_serial);
        if (!s->registerUser(name, QStringLiteral("Gizli-123"), name + QStringLiteral("@example.com"),
                             QStringLiteral("Kasa Bir")))
            qFatal("register failed");
        auto r = awaitOrAbort(api::girisYap(name, QStringLiteral("Gizli-123")), "login");
        if (!r.ok() || !r->has_value()) qFatal("login failed");
        // The login reply's girisKontrol field holds the user id that later requests send as
        // kullaniciId.
        m_user = (**r)["girisKontrol"].get<qint64>();
        return s;
    }

    // Adds one product and returns its server id. The tests give it a stock of 10, which covers
    // the three units each sale takes.
    qint64 addProduct(double stock)
    {
        Urunler u;
        u.u_adi = QStringLiteral("Simit");
        u.u_barkod = QStringLiteral("8690000000017");
        u.u_kodu = QStringLiteral("S-1");
        u.u_miktar = stock;
        u.u_birim = QStringLiteral("ADET");
        // Three units at 3.375 make 10.125. The sale's comment rounds this to 10,13 payable, and
        // the tests pass it to odemeKur as 1013 kuruş.
        u.u_satis = 3.375;
        u.u_kdv = 10;
        u.u_doviz = QStringLiteral("TRY");
        u.u_kullanici = m_user;
        auto r = awaitOrAbort(api::urunEkle(u), "product add");
        if (!r.ok() || !r->has_value()) qFatal("product add failed");
        return **r;
    }

    QList<Hareketler> movements()
    {
        auto r = awaitOrAbort(api::ikiTarihArasiHareketler(m_user, kGun, kGun), "movements");
        if (!r.ok()) qFatal("movements failed");
        return *r;
    }

    // Our server's payment figures of the day: (kind, amount, sales).
    QList<std::tuple<QString, double, qint64>> summary()
    {
        // The request is built by hand through api::detail, with the user and the same day as both
        // date bounds.
        api::detail::Request req{api::detail::Method::Get, QStringLiteral("/api/Kasa/OdemeOzeti"),
                         {{QStringLiteral("kullaniciId"), QString::number(m_user)},
                          {QStringLiteral("ilktarih"), kGun}, {QStringLiteral("sontarih"), kGun}}, {}};
        auto r = awaitOrAbort(api::detail::exchange(std::move(req)), "summary");
        // A failed or non-200 reply aborts the run. Only rows against our own server (plain false)
        // call this helper.
        if (!r || r->status != 200) qFatal("summary failed");
        QList<std::tuple<QString, double, qint64>> out;
        const Json reply = Json::parse(r->body.toStdString());
        // Each odemeList row becomes a (kind, amount, sale count) tuple in reply order. Tests
        // compare the whole list, so the order matters.
        for (const Json& row : reply["odemeList"])
            out.append({QString::fromStdString(row["tur"].get<std::string>()), row["tutar"].get<double>(),
                        row["adet"].get<qint64>()});
        return out;
    }

    // Three lines of 3,375: 10,13 payable.
    Yazim sale(qint64 urunId, const kasa::Odeme& odeme)
    {
        QList<Json> lines;
        for (int i = 0; i < 3; ++i) {
            api::HareketGirdisi h;
            // Seconds 00 to 02 give the three lines different timestamps on the same day.
            h.tarih = kGun + QStringLiteral(" 12:00:0%1").arg(i);
            h.urunId = urunId;
            h.urunAdi = QStringLiteral("Simit");
            h.kdv = 10;
            h.kullaniciId = m_user;
            h.miktar = 1;
            h.satis = 3.375;
            h.tutar = 3.375;
            h.kdvTutar = 0.31;
            h.doviz = QStringLiteral("TRY");
            lines << api::hareketNesnesi(h, api::HareketKaynagi::HizliSatis);
        }
        // One Yazim holds all three lines and the payment's JSON, so the outbox can deliver them
        // together.
        return Yazim::satis(lines, api::GuncelleyenEkran::HizliSatis, odeme.toJson());
    }

    std::unique_ptr<Outbox> makeOutbox(const QString& file)
    {
        auto o = std::make_unique<Outbox>(file);
        // Small backoff bounds let failed attempts retry quickly, well inside the tests' waits.
        o->setBackoff(20, 200);
        return o;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void delivery_data()
    {
        QTest::addColumn<bool>("plain");
        QTest::addColumn<qint64>("alinan");  // kuruş handed over; under 1013 is a payment the till must not make
        QTest::addColumn<bool>("refused");
        QTest::newRow("ours, cash with change") << false << qint64(2000) << false;
        QTest::newRow("ours, cash refused") << false << qint64(1000) << true;
        QTest::newRow("plain, cash with change") << true << qint64(2000) << false;
    }
    void delivery()
    {
        QFETCH(bool, plain);
        QFETCH(qint64, alinan);
        QFETCH(bool, refused);
        auto server = startServer(plain);
        const qint64 a = addProduct(10);
        // In every row the payable is 1013 kuruş. With 2000 handed over, the change is 987. With
        // 1000 handed over, the payment is 13 short.
        const kasa::Odeme odeme =
            kasa::odemeKur(kasa::OdemeTuru::Nakit, 1013, 0, alinan, QStringLiteral("TRY"), QStringLiteral("kasa-1"));
        auto ob = makeOutbox(m_dir.filePath(QStringLiteral("outbox-%1.sqlite").arg(++m_serial)));
        // The counter is read before the test, so later differences count only this test's sale
        // requests.
        const qint64 before = api::topluKayitIstekleri();
        // The record is stored while the outbox has no user yet. Delivery starts only after
        // setKullanici below.
        QVERIFY(ob->kaydet(m_user, {sale(a, odeme)}).ok());
        ob->setKullanici(m_user);
        if (refused) {
            QVERIFY(QTest::qWaitFor([&] { return ob->basarisiz() == 1 && ob->idle(); }, 30000));
            const outbox::Kayit k = ob->liste().value(0);
            QVERIFY2(k.sonHata.startsWith(outbox::metin::odemeReddi), qPrintable(k.sonHata));
            // gonderilen stays 0: after the refusal, not a single line went out on its own.
            QCOMPARE(k.gonderilen, 0);
            // Exactly one sale request was made, and it was not retried after the refusal.
            QCOMPARE(api::topluKayitIstekleri() - before, 1);
            QCOMPARE(movements().size(), 0);
            QCOMPARE(summary().size(), 0);
            return;
        }
        QVERIFY(QTest::qWaitFor([&] { return ob->toplam() == 0 && ob->idle(); }, 60000));
        QCOMPARE(movements().size(), 3);
        if (!plain) {
            // Only our server receives everything in one request. In plain mode the lines go one
            // by one, so the counter is not checked there.
            QCOMPARE(api::topluKayitIstekleri() - before, 1);
            // The recorded amount is the 10.13 payable, not the 20.00 handed over.
            QCOMPARE(summary(), (QList<std::tuple<QString, double, qint64>>{{QStringLiteral("NAKIT"), 10.13, 1}}));
        }
    }

    // The sale with its payment reached the server but the till never heard back (it was
    // stopped): sent again under the record's key, the payment is counted once.
    void paymentArrivesOnce()
    {
        auto server = startServer(false);
        const qint64 a = addProduct(10);
        const QString file = m_dir.filePath(QStringLiteral("outbox-%1.sqlite").arg(++m_serial));
        auto ob = makeOutbox(file);
        const kasa::Odeme odeme =
            kasa::odemeKur(kasa::OdemeTuru::Parcali, 1013, 500, 500, QStringLiteral("TRY"), QStringLiteral("kasa-1"));
        const Yazim whole = sale(a, odeme);
        // No user is set yet, so the outbox keeps the record without sending it.
        QVERIFY(ob->kaydet(m_user, {whole}).ok());
        Json lines = Json::array();
        for (const Json& h : whole.hareketler) lines.push_back(h);
        // Sends the same lines and payment directly, under the key read from the outbox file. This
        // plays the delivery that reached the server while the till never got the reply.
        const auto first = awaitOrAbort(api::hareketlerGonder(lines, recordedKey(file), odeme.toJson()), "first");
        QVERIFY2(first.ok(), qPrintable(first.tamMetin()));
        ob->setKullanici(m_user);
        // The outbox now sends the same record again under the same key.
        QVERIFY(QTest::qWaitFor([&] { return ob->toplam() == 0 && ob->idle(); }, 60000));
        // Three movements, not six: the resend was not counted a second time.
        QCOMPARE(movements().size(), 3);
        // The split payment shows as 5.13 on card and 5.00 in cash, each counted as one sale.
        QCOMPARE(summary(), (QList<std::tuple<QString, double, qint64>>{{QStringLiteral("KART"), 5.13, 1},
                                                                         {QStringLiteral("NAKIT"), 5.0, 1}}));
    }
};

// No GUI is needed. qWaitFor spins the event loop so the outbox and the server calls can make
// progress.
QTEST_GUILESS_MAIN(OdemeTeslimTest)
#include "test_odeme_teslim.moc"
