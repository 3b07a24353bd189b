// The till's local catalogue against the real reference server, in its full mode and in
// its plain mode (no changes request: the list read fills the copy): filled by a refresh,
// open with the server stopped, changes and deletions made by another client applied,
// a copy of another database replaced and not merged, private file, kept at logout.
#include "api.h"
#include "await.h"
#include "katalog.h"
#include "ref_server.h"
#include "surumlu_yazim.h"
#include "test_env.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace vura;

namespace {

QStringList adlar(const katalog::IcerikPtr& i)
{
    QStringList out;
    if (i)
        for (const Urunler& u : i->urunler) out << u.u_adi;
    return out;
}

const Urunler* bul(const katalog::IcerikPtr& i, qint64 id)
{
    for (const Urunler& u : i->urunler)
        if (u.u_id == id) return &u;
    return nullptr;
}

int kipi(const QString& yol)
{
    struct stat st {};
    if (::stat(QFile::encodeName(yol).constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

// Writes into the copy's file as a till that held another database would have: a product
// that database had and this one never had, under another identity and a change number.
void yabanciVeritabani(const QString& yol, qint64 kullanici)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("yabanci"));
        db.setDatabaseName(yol);
        QVERIFY(db.open());
        QSqlQuery q(db);
        Urunler u;
        u.u_id = 987654;
        u.u_adi = QStringLiteral("Eski veritabanının ürünü");
        u.u_kullanici = kullanici;
        QByteArray b;
        QDataStream s(&b, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_6_4);
        s << u.u_id << u.u_tarih << u.u_adi << u.u_barkod << u.u_kodu << u.u_miktar << u.u_birim << u.u_maliyet
          << u.u_satis << u.u_kampanyali_fiyat << u.u_kdv << u.u_doviz << u.u_kategori << u.u_aciklama
          << u.u_kullanici << u.u_iptal;
        q.prepare(QStringLiteral("INSERT INTO urunler (id, veri) VALUES (?, ?)"));
        q.addBindValue(u.u_id);
        q.addBindValue(b);
        QVERIFY(q.exec());
        QVERIFY(q.exec(QStringLiteral("UPDATE bilgi SET deger = 'baska-bir-veritabani' WHERE anahtar = 'kimlik'")));
        QVERIFY(q.exec(QStringLiteral("UPDATE bilgi SET deger = '3' WHERE anahtar = 'no'")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("yabanci"));
}

} // namespace

class KatalogTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_serial = 0;

    qint64 urunEkle(qint64 kullanici, const QString& ad, const QString& barkod, double miktar, qint64 kategori = 0)
    {
        Urunler u;
        u.u_adi = ad;
        u.u_barkod = barkod;
        u.u_kodu = barkod.right(4);
        u.u_miktar = miktar;
        u.u_birim = QStringLiteral("ADET");
        u.u_maliyet = 5;
        u.u_satis = 10;
        u.u_kdv = 18;
        u.u_doviz = QStringLiteral("TRY");
        u.u_kategori = kategori;
        u.u_kullanici = kullanici;
        auto r = awaitOrAbort(api::urunEkle(u), "urunEkle");
        return r.ok() && r->has_value() ? **r : 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        isolateEnvironment(m_dir);
    }

    void yasamDongusu_data()
    {
        QTest::addColumn<bool>("plain");
        QTest::newRow("our server") << false;
        QTest::newRow("plain server (list read)") << true;
    }

    void yasamDongusu()
    {
        QFETCH(bool, plain);
        // A folder of its own per row: a new server is a new address anyway.
        qputenv("VURA_KATALOG_DIR", m_dir.filePath(QStringLiteral("katalog-%1").arg(++m_serial)).toUtf8());
        katalog::bellegiUnut();
        RefServer server;
        server.setPlainApi(plain);
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        QVERIFY(server.registerUser(QStringLiteral("kasa"), QStringLiteral("Gizli-123"), QStringLiteral("kasa@example.com"),
                                    QStringLiteral("Kasa Bir")));
        auto login = awaitOrAbort(api::girisYap(QStringLiteral("kasa"), QStringLiteral("Gizli-123")), "login");
        QVERIFY(login.ok() && login->has_value());
        const qint64 kullanici = (**login)["girisKontrol"].get<qint64>();

        Kategori grup;
        grup.kat_adi = QStringLiteral("İçecek");
        grup.kat_kullanici = kullanici;
        QCOMPARE(*awaitOrAbort(api::kategoriKaydet(grup), "kategori"), 200);
        const qint64 ayran = urunEkle(kullanici, QStringLiteral("Ayran"), QStringLiteral("8690000000011"), 10);
        const qint64 simit = urunEkle(kullanici, QStringLiteral("Simit"), QStringLiteral("8690000000028"), 20);
        QVERIFY(ayran && simit);

        // Nothing kept yet: an empty copy, no file.
        const QString yol = katalog::dosyaYolu(kullanici);
        katalog::IcerikPtr bos = awaitOrAbort(katalog::ac(kullanici), "ac");
        QVERIFY(!bos->dolu);
        QVERIFY(bos->urunler.isEmpty());

        // Filled by the first refresh; screens are told.
        QSignalSpy guncellendi(katalog::Bildirici::instance(), &katalog::Bildirici::guncellendi);
        QVERIFY(awaitOrAbort(katalog::yenileSonuclu(kullanici), "yenile"));
        QCOMPARE(guncellendi.size(), 1);
        QCOMPARE(katalog::degisikliklerYok(), plain);
        katalog::IcerikPtr i = katalog::mevcut(kullanici);
        QCOMPARE(adlar(i), (QStringList{"Ayran", "Simit"}));
        QCOMPARE(i->kategoriler.size(), 1);
        QCOMPARE(i->kategoriler[0].kat_adi, QStringLiteral("İçecek"));
        if (!plain) {
            QVERIFY(i->degisiklikNo > 0);
            QVERIFY(!i->kimlik.isEmpty());
        }

        // The file and its journals are the owner's only.
        QVERIFY(QFileInfo::exists(yol));
        for (const char* ek : {"", "-wal", "-shm"}) {
            const QString f = yol + QString::fromLatin1(ek);
            if (QFileInfo::exists(f)) QCOMPARE(kipi(f), 0600);
        }

        // A refresh with nothing changed on the server rewrites nothing and tells no one.
        guncellendi.clear();
        QVERIFY(awaitOrAbort(katalog::yenileSonuclu(kullanici), "yenile"));
        QCOMPARE(guncellendi.size(), 0);
        QCOMPARE(katalog::mevcut(kullanici), i);

        // Another till changes a stock, deletes a product, adds one and a group.
        QVERIFY(awaitOrAbort(api::urunAdetGuncelle(ayran, 4), "adet").ok());
        QVERIFY(awaitOrAbort(api::urunSil(simit), "sil").ok());
        const qint64 cay = urunEkle(kullanici, QStringLiteral("Çay"), QStringLiteral("8690000000035"), 50);
        Kategori grup2;
        grup2.kat_adi = QStringLiteral("Fırın");
        grup2.kat_kullanici = kullanici;
        QCOMPARE(*awaitOrAbort(api::kategoriKaydet(grup2), "kategori"), 200);
        QVERIFY(awaitOrAbort(katalog::yenileSonuclu(kullanici), "yenile"));
        i = katalog::mevcut(kullanici);
        QCOMPARE(adlar(i), (QStringList{"Ayran", "Çay"}));
        QCOMPARE(bul(i, ayran)->u_miktar, 4.0);
        QVERIFY(bul(i, cay));
        QCOMPARE(i->kategoriler.size(), 2);

        // A new start of the program with the server gone: the copy opens from the file.
        server.stop();
        katalog::bellegiUnut();
        katalog::IcerikPtr acilan = awaitOrAbort(katalog::ac(kullanici), "ac");
        QVERIFY(acilan->dolu);
        QCOMPARE(adlar(acilan), (QStringList{"Ayran", "Çay"}));
        QCOMPARE(bul(acilan, ayran)->u_miktar, 4.0);
        QCOMPARE(bul(acilan, cay)->u_barkod, QStringLiteral("8690000000035"));
        QCOMPARE(acilan->kategoriler.size(), 2);
        QCOMPARE(acilan->degisiklikNo, i->degisiklikNo);
        QCOMPARE(acilan->kimlik, i->kimlik);
        // A refresh without the server fails quietly and keeps the copy.
        QVERIFY(!awaitOrAbort(katalog::yenileSonuclu(kullanici), "yenile"));
        QCOMPARE(katalog::mevcut(kullanici), acilan);

        // Logging out keeps the copy.
        api::clearToken();
        QVERIFY(QFileInfo::exists(yol));

        // The copy of another database (restored from a backup, another server at this
        // address) is replaced by this server's catalogue, not merged into it.
        yabanciVeritabani(yol, kullanici);
        katalog::bellegiUnut();
        QCOMPARE(adlar(awaitOrAbort(katalog::ac(kullanici), "ac")),
                 (QStringList{"Ayran", "Çay", "Eski veritabanının ürünü"}));
        QVERIFY(server.restart(&error));  // a new port: the copy's file is chosen by address
        // Same address as the copy's: point the file at the new address by moving it.
        const QString yeniYol = katalog::dosyaYolu(kullanici);
        for (const char* ek : {"", "-wal", "-shm"}) {
            QFile::remove(yeniYol + QString::fromLatin1(ek));
            if (QFileInfo::exists(yol + QString::fromLatin1(ek)))
                QVERIFY(QFile::rename(yol + QString::fromLatin1(ek), yeniYol + QString::fromLatin1(ek)));
        }
        katalog::bellegiUnut();
        login = awaitOrAbort(api::girisYap(QStringLiteral("kasa"), QStringLiteral("Gizli-123")), "login");
        QVERIFY(login.ok() && login->has_value());
        QVERIFY(awaitOrAbort(katalog::yenileSonuclu(kullanici), "yenile"));
        i = katalog::mevcut(kullanici);
        QCOMPARE(adlar(i), (QStringList{"Ayran", "Çay"}));
        if (!plain) QVERIFY(i->kimlik != QStringLiteral("baska-bir-veritabani"));
        katalog::bellegiUnut();
        QCOMPARE(adlar(awaitOrAbort(katalog::ac(kullanici), "ac")), (QStringList{"Ayran", "Çay"}));

        // Deleting the account removes it.
        katalog::sil(kullanici);
        QVERIFY(!QFileInfo::exists(yeniYol));
        QVERIFY(!QFileInfo::exists(yeniYol + QStringLiteral("-wal")));
        QVERIFY(!awaitOrAbort(katalog::ac(kullanici), "ac")->dolu);
    }

    // Refreshes asked for while one runs share it and one more round: none is lost, and
    // the copy is written by one refresh at a time.
    void tekUcus()
    {
        qputenv("VURA_KATALOG_DIR", m_dir.filePath(QStringLiteral("katalog-%1").arg(++m_serial)).toUtf8());
        katalog::bellegiUnut();
        RefServer server;
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        QVERIFY(server.registerUser(QStringLiteral("kasa"), QStringLiteral("Gizli-123"), QStringLiteral("kasa@example.com"),
                                    QStringLiteral("Kasa Bir")));
        auto login = awaitOrAbort(api::girisYap(QStringLiteral("kasa"), QStringLiteral("Gizli-123")), "login");
        QVERIFY(login.ok() && login->has_value());
        const qint64 kullanici = (**login)["girisKontrol"].get<qint64>();
        urunEkle(kullanici, QStringLiteral("Ayran"), QStringLiteral("8690000000011"), 10);

        QSignalSpy bitti(katalog::Bildirici::instance(), &katalog::Bildirici::yenilendi);
        QCoro::Task<bool> birinci = katalog::yenileSonuclu(kullanici);
        QCoro::Task<bool> ikinci = katalog::yenileSonuclu(kullanici);
        QCoro::Task<bool> ucuncu = katalog::yenileSonuclu(kullanici);
        QCOMPARE(awaitTask(std::move(birinci)), std::optional<bool>(true));
        QCOMPARE(awaitTask(std::move(ikinci)), std::optional<bool>(true));
        QCOMPARE(awaitTask(std::move(ucuncu)), std::optional<bool>(true));
        QCOMPARE(bitti.size(), 1);
        QCOMPARE(adlar(katalog::mevcut(kullanici)), QStringList{"Ayran"});
    }
};

QTEST_GUILESS_MAIN(KatalogTest)
#include "test_katalog.moc"
