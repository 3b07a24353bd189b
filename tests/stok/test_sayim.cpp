// The stock count: its sequence and its screen against the reference server.
#include "stok_fixture.h"

#include "urun/sayim_sirasi.h"

#include <QFile>
#include <QSignalSpy>
#include <memory>

using namespace sayim;

namespace {

struct Counted {
    qint64 id;
    QString adi;
};

} // namespace

class TestSayim : public QObject {
    Q_OBJECT
    StokSunucu m_peer;
    int m_prefix = 0;
    // An outbox whose file cannot be opened: every record fails, as on a full disk.
    std::unique_ptr<vura::outbox::Outbox> m_kirik;

    // A fresh product for one test (names and barcodes never repeat across tests).
    Urunler product(double stock, double price)
    {
        const QString code = QStringLiteral("77%1").arg(++m_prefix, 5, 10, QLatin1Char('0'));
        const qint64 id = m_peer.urunEkle(QStringLiteral("Sayım Ürünü %1").arg(m_prefix), code, stock, price);
        return m_peer.urun(id);
    }

    // In the order of `ids`: the outbox keeps each product's writes in order, but two
    // products' movements may reach the server either way round.
    QList<Hareketler> movementsOf(const QList<qint64>& ids)
    {
        QList<Hareketler> out;
        for (qint64 id : ids)
            for (const Hareketler& h : m_peer.hareketler())
                if (h.h_urun == id) out << h;
        return out;
    }

    // In the order of `ids` too: count records go through the outbox as well.
    QList<Sayimlar> countsOf(const QList<qint64>& ids)
    {
        QList<Sayimlar> out;
        const QList<Sayimlar> all = m_peer.sayimlar();
        for (qint64 id : ids)
            for (const Sayimlar& s : all)
                if (s.s_urun == id) out << s;
        return out;
    }

    vura::Status run(SayimSirasi& seq, const QList<SayimTablosu>& rows)
    {
        return awaitOrAbort(seq.calistir(rows, m_peer.userId), "count sequence");
    }

    // The two-row count of the shop's example: 10 against 7 at price 4, 3 against 5 at 2.
    void checkTwoRowResult(const Urunler& a, const Urunler& b)
    {
        // Stock settings and movements reach the server through the outbox.
        QVERIFY(StokSunucu::teslimEdildi());
        const auto counts = countsOf({a.u_id, b.u_id});
        QCOMPARE(counts.size(), 2);
        QCOMPARE(counts[0].s_urun, a.u_id);
        QCOMPARE(counts[0].s_miktar, 10.0);
        QCOMPARE(counts[0].s_miktar_vura, 7.0);
        QCOMPARE(counts[0].s_barkod, a.u_barkod);
        QCOMPARE(counts[1].s_urun, b.u_id);
        QCOMPARE(counts[1].s_miktar, 3.0);
        QCOMPARE(counts[1].s_miktar_vura, 5.0);

        const auto hs = movementsOf({a.u_id, b.u_id});
        QCOMPARE(hs.size(), 2);
        QCOMPARE(hs[0].h_urun, a.u_id);
        QCOMPARE(hs[0].h_tip, kGiris);
        QCOMPARE(hs[0].h_miktar, 3.0);
        QCOMPARE(hs[0].h_tutar, 40.0);
        QCOMPARE(hs[0].h_kdv, 0);
        QCOMPARE(hs[0].h_kdv_tutar, 0.0);
        QCOMPARE(hs[0].h_aciklama, kAciklama);
        QCOMPARE(hs[1].h_urun, b.u_id);
        QCOMPARE(hs[1].h_tip, kCikis);
        QCOMPARE(hs[1].h_miktar, 2.0);
        QCOMPARE(hs[1].h_tutar, 6.0);

        QCOMPARE(m_peer.stok(a.u_id), 10.0);
        QCOMPARE(m_peer.stok(b.u_id), 3.0);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_peer.start(&error), qPrintable(error));
        QFile engel(m_peer.tmp.filePath(QStringLiteral("dosya")));
        QVERIFY(engel.open(QIODevice::WriteOnly));
        m_kirik = std::make_unique<vura::outbox::Outbox>(m_peer.tmp.filePath(QStringLiteral("dosya/kutu.sqlite")));
        QVERIFY(!m_kirik->isOpen());
    }

    void twoRowsStoreCountsStocksAndMovements()
    {
        const Urunler a = product(7, 4), b = product(5, 2);
        SayimSirasi seq;
        QVERIFY(run(seq, {satirYap(a, 10), satirYap(b, 3)}).ok());
        checkTwoRowResult(a, b);
    }

    // Counts equal to the stocks send nothing at all; of three rows only the different
    // one moves, by its own count less its own stock.
    void onlyDifferencesMove()
    {
        const Urunler a = product(4, 1), b = product(6, 1), c = product(9, 3);
        SayimSirasi seq;
        QVERIFY(seq.plan({satirYap(a, 4), satirYap(b, 6)}, m_peer.userId).isEmpty());
        QVERIFY(run(seq, {satirYap(a, 4), satirYap(b, 6)}).ok());
        QVERIFY(countsOf({a.u_id, b.u_id}).isEmpty());

        SayimSirasi seq2;
        QVERIFY(run(seq2, {satirYap(a, 4), satirYap(b, 6), satirYap(c, 11.5)}).ok());
        QVERIFY(StokSunucu::teslimEdildi());
        QCOMPARE(countsOf({a.u_id, b.u_id, c.u_id}).size(), 3);
        const auto hs = movementsOf({a.u_id, b.u_id, c.u_id});
        QCOMPARE(hs.size(), 1);
        QCOMPARE(hs[0].h_urun, c.u_id);
        QCOMPARE(hs[0].h_miktar, 2.5);
        QCOMPARE(hs[0].h_tutar, 34.5);
        QCOMPARE(m_peer.stok(c.u_id), 11.5);
    }

    // The server goes away after the first count is recorded and the outbox cannot record
    // either: the run stops there with a failure; the next run records only the rest.
    void failedRunResumesWithoutRepeating()
    {
        const Urunler a = product(7, 4), b = product(5, 2);
        const QList<SayimTablosu> rows{satirYap(a, 10), satirYap(b, 3)};
        SayimSirasi seq;
        QCOMPARE(seq.plan(rows, m_peer.userId).size(), 2);
        int done = 0;
        seq.adimSonrasi = [&](const Adim&) {
            if (++done != 1) return;
            m_peer.server.stop();
            seq.outbox = m_kirik.get();
        };
        QVERIFY(!run(seq, rows).ok());
        QCOMPARE(done, 1);

        QString error;
        QVERIFY2(m_peer.restart(&error), qPrintable(error));
        seq.outbox = nullptr;
        QCOMPARE(seq.plan(rows, m_peer.userId).size(), 1);
        QVERIFY(run(seq, rows).ok());
        checkTwoRowResult(a, b);
        QVERIFY(seq.plan(rows, m_peer.userId).isEmpty());
    }

    // A count corrected after a failed run is recorded again and moves from the stock the
    // first one left: here 7 counted as 10, then corrected to 12, and a third row added.
    void correctedCountMovesFromTheFirst()
    {
        const Urunler a = product(7, 4), b = product(5, 2), c = product(1, 10);
        QList<SayimTablosu> rows{satirYap(a, 10), satirYap(b, 3)};
        SayimSirasi seq;
        seq.adimSonrasi = [&](const Adim&) { seq.outbox = m_kirik.get(); };
        QVERIFY(!run(seq, rows).ok());
        seq.outbox = nullptr;
        QVERIFY(StokSunucu::teslimEdildi());
        QCOMPARE(m_peer.stok(a.u_id), 10.0);

        rows[0].sayimAdet = 12;
        rows << satirYap(c, 2);
        seq.adimSonrasi = nullptr;
        QVERIFY(run(seq, rows).ok());
        QVERIFY(StokSunucu::teslimEdildi());

        QCOMPARE(m_peer.stok(a.u_id), 12.0);
        QCOMPARE(m_peer.stok(b.u_id), 3.0);
        QCOMPARE(m_peer.stok(c.u_id), 2.0);
        const auto hs = movementsOf({a.u_id});
        QCOMPARE(hs.size(), 2);  // 7 -> 10, then 10 -> 12: together the stock's change, once
        double toplam = 0;
        for (const Hareketler& h : hs) {
            QCOMPARE(h.h_tip, kGiris);
            toplam += h.h_miktar;
        }
        QCOMPARE(toplam, 5.0);
        QCOMPARE(movementsOf({b.u_id}).size(), 1);
        QCOMPARE(movementsOf({c.u_id}).size(), 1);
        // a's first record (10) stays; its corrected count is a new record, from 10.
        const auto counts = countsOf({a.u_id, b.u_id, c.u_id});
        QCOMPARE(counts.size(), 4);
        QCOMPARE(counts[1].s_miktar, 12.0);
        QCOMPARE(counts[1].s_miktar_vura, 10.0);
    }

    // A row deleted after its count was recorded: the count is still applied.
    void deletedRowStillBooksItsStockChange()
    {
        const Urunler a = product(7, 4), b = product(5, 2);
        QList<SayimTablosu> rows{satirYap(a, 10), satirYap(b, 3)};
        SayimSirasi seq;
        seq.adimSonrasi = [&](const Adim&) { seq.outbox = m_kirik.get(); };
        QVERIFY(!run(seq, rows).ok());
        seq.outbox = nullptr;
        rows.removeFirst();
        seq.adimSonrasi = nullptr;
        QVERIFY(run(seq, rows).ok());
        QVERIFY(StokSunucu::teslimEdildi());
        const auto hs = movementsOf({a.u_id});
        QCOMPARE(hs.size(), 1);
        QCOMPARE(hs[0].h_miktar, 3.0);
        QCOMPARE(m_peer.stok(b.u_id), 3.0);
    }

    void countEntry_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("value");
        QTest::newRow("point") << QStringLiteral("12.5") << true << 12.5;
        QTest::newRow("blanks around") << QStringLiteral(" 7 ") << true << 7.0;
        QTest::newRow("negative") << QStringLiteral("-2") << true << -2.0;
        QTest::newRow("comma") << QStringLiteral("12,5") << false << 0.0;
        QTest::newRow("empty") << QString() << false << 0.0;
        QTest::newRow("letters") << QStringLiteral("on") << false << 0.0;
    }

    void countEntry()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(double, value);
        const auto v = miktarOku(text);
        QCOMPARE(v.has_value(), accepted);
        if (accepted) QCOMPARE(*v, value);
    }

    void finishChecksAndCells()
    {
        QCOMPARE(bitirKarari({}), BitirKarari::UrunYok);
        Urunler u;
        u.u_id = 1;
        u.u_barkod = QStringLiteral("123");
        u.u_adi = QStringLiteral("Ürün");
        u.u_miktar = 12;
        QCOMPARE(bitirKarari({satirYap(u, 3)}), BitirKarari::Onayla);
        QCOMPARE(hucreler(satirYap(u, 3)),
                 (QStringList{QStringLiteral("123"), QStringLiteral("Ürün"), QStringLiteral("12.0"), QStringLiteral("3.0")}));
    }
};

QTEST_MAIN(TestSayim)
#include "test_sayim.moc"
