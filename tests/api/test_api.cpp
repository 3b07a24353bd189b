// The server API against a real HTTPS peer whose CA is made for this run.
#include "api.h"
#include "await.h"
#include "https_test_server.h"

#include "http_exchange.h"
#include "http_overrides.h"
#include "log.h"
#include "settings.h"
#include "statics.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

using namespace vura;
using namespace vura::api;

// A call of one operation, summarised as text: "ok:<detail>", "none" or "fail:<message>".
using Call = std::function<QString()>;
Q_DECLARE_METATYPE(Call)

namespace {

QString summary(const Result<Json>& r) { return r ? QStringLiteral("ok:") + jsonText(*r) : "fail:" + r.error(); }

QString summary(const MaybeResult<Json>& r)
{
    if (!r) return "fail:" + r.error();
    return r->has_value() ? QStringLiteral("ok:") + jsonText(**r) : QStringLiteral("none");
}

QString summary(const std::optional<Json>& r) { return r ? QStringLiteral("ok:") + jsonText(*r) : QStringLiteral("none"); }

QString summary(const Result<int>& r) { return r ? QStringLiteral("ok:%1").arg(*r) : "fail:" + r.error(); }

QString summary(const Status& r) { return r ? QStringLiteral("ok") : "fail:" + r.error(); }

QString summary(const Result<bool>& r)
{
    if (!r) return "fail:" + r.error();
    return *r ? QStringLiteral("ok:1") : QStringLiteral("ok:0");
}

QString summary(const MaybeResult<qint64>& r)
{
    if (!r) return "fail:" + r.error();
    return r->has_value() ? QStringLiteral("ok:%1").arg(**r) : QStringLiteral("none");
}

QString summary(const Result<HesapSilSonucu>& r)
{
    if (!r) return "fail:" + r.error();
    switch (*r) {
    case HesapSilSonucu::Silindi: return QStringLiteral("ok:Silindi");
    case HesapSilSonucu::Reddedildi: return QStringLiteral("ok:Reddedildi");
    case HesapSilSonucu::Belirsiz: return QStringLiteral("ok:Belirsiz");
    }
    return {};
}

template <class T>
QString ids(const QList<T>& list, qint64 T::*id)
{
    QStringList out;
    for (const T& e : list) out << QString::number(e.*id);
    return QStringLiteral("ok:") + out.join(QLatin1Char(','));
}

QString summary(const Result<QList<Urunler>>& r) { return r ? ids(*r, &Urunler::u_id) : "fail:" + r.error(); }
QString summary(const Result<QList<Hareketler>>& r) { return r ? ids(*r, &Hareketler::h_id) : "fail:" + r.error(); }
QString summary(const Result<QList<Sayimlar>>& r) { return r ? ids(*r, &Sayimlar::s_id) : "fail:" + r.error(); }
QString summary(const std::optional<QList<Kategori>>& r)
{
    return r ? ids(*r, &Kategori::kat_id) : QStringLiteral("none");
}

template <class F>
Call call(F f)
{
    return [f] { return summary(awaitOrAbort(f(), "an API call")); };
}

Urunler sampleUrun()
{
    Urunler u;
    u.u_adi = QStringLiteral("Çay");
    u.u_barkod = QStringLiteral("869");
    u.u_kodu = QStringLiteral("C1");
    u.u_miktar = 5;
    u.u_birim = QStringLiteral("ADET");
    u.u_maliyet = 1.5;
    u.u_satis = 10;
    u.u_normal_fiyat = 12;
    u.u_kampanyali_fiyat = 9;
    u.u_kdv = 18;
    u.u_doviz = QStringLiteral("TRY");
    u.u_kategori = 3;
    u.u_kullanici = 1;
    u.u_iptal = 1;
    return u;
}

UrunGuncelleGirdisi sampleGuncelle(const QString& miktar = QStringLiteral("7"))
{
    UrunGuncelleGirdisi in;
    in.urunId = 9;
    in.adi = QStringLiteral("Çay");
    in.barkod = QStringLiteral("869");
    in.kodu = QStringLiteral("C1");
    in.miktarText = miktar;
    in.birim = QStringLiteral("ADET");
    in.maliyetText = QStringLiteral("1.5");
    in.satisText = QStringLiteral(" 10 ");
    in.kampanyaliFiyatText = QStringLiteral("9.25");
    in.kdv = 18;
    in.kategori = 3;
    in.aciklama = QStringLiteral("");
    in.kullaniciId = 1;
    in.doviz = QStringLiteral("USD");
    return in;
}

HareketGirdisi sampleHareket(const QString& tarih = QStringLiteral("2024-03-05 14:07:09.123"))
{
    HareketGirdisi in;
    in.tarih = tarih;
    in.urunId = 9;
    in.urunAdi = QStringLiteral("Çay");
    in.kdv = 18;
    in.kullaniciId = 1;
    in.miktar = 2;
    in.satis = 10;
    in.tutar = 20;
    in.kdvTutar = 3.05;
    in.doviz = QStringLiteral("EUR");
    in.tip = QStringLiteral("ÇIKIŞ");
    return in;
}

const QRegularExpression kIsoNow(QStringLiteral(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?)"));
const QRegularExpression kProductTimeNow(QStringLiteral(R"("u_tarih":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?")"));
const QRegularExpression kPlainNow(QStringLiteral(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}(\d{3})?)"));

bool runScript(const QString& dir)
{
    QProcess p;
    p.start(QStringLiteral("bash"), {QStringLiteral(VURA_TEST_CA_SCRIPT), dir});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void pointClientAt(int port)
{
    qputenv("VURA_BASE_URL", QByteArray("https://localhost:") + QByteArray::number(port));
    InstallSettings::reload();
}

} // namespace

class TstApi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void requestShape_data();
    void requestShape();
    void queryValuesReachServerIntact_data();
    void queryValuesReachServerIntact();
    void replies_data();
    void replies();
    void charset_data();
    void charset();
    void tokenFromLogin();
    void secretsNeverLogged_data();
    void secretsNeverLogged();
    void personalDataNeverLogged_data();
    void personalDataNeverLogged();
    void movementPerCaller_data();
    void movementPerCaller();
    void untrustedServer_data();
    void untrustedServer();
    void shortSecretsLeaveLogReadable_data();
    void shortSecretsLeaveLogReadable();
    void retryAfter_data();
    void retryAfter();
    void throttledLogin();
    void baseUrlMustBeHttps_data();
    void baseUrlMustBeHttps();
    void plainHttpBaseUrlSendsNothing();
    void unauthorizedEndsTheSession();
    void productListCopyWithEtag();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<HttpsTestServer> m_server;
    std::unique_ptr<HttpsTestServer> m_otherCa;
    QStringList m_log;
};

void TstApi::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString trusted = m_dir.filePath(QStringLiteral("trusted"));
    const QString other = m_dir.filePath(QStringLiteral("other"));
    QVERIFY(runScript(trusted));
    QVERIFY(runScript(other));

    m_server = std::make_unique<HttpsTestServer>(trusted + "/server.crt", trusted + "/server.key");
    QVERIFY(m_server->start());
    // Same host name, but its certificate comes from a CA the client does not trust.
    m_otherCa = std::make_unique<HttpsTestServer>(other + "/server.crt", other + "/server.key");
    QVERIFY(m_otherCa->start());
    m_otherCa->reply(200, R"({"statusCode":200})");

    qputenv("VURA_SETTINGS", m_dir.filePath(QStringLiteral("none.ini")).toLocal8Bit());
    qputenv("VURA_EXTRA_CA_FILE", (trusted + "/ca.crt").toLocal8Bit());
    pointClientAt(m_server->port());
    QVERIFY(MyHttpOverrides::install());
    // The connection state notes when the till loses or finds the server; the lines
    // checked here are the operations' own.
    log::setSink([this](const QString& line) {
        if (!line.startsWith(QStringLiteral("Bağlantı: "))) m_log << line;
    });
}

void TstApi::init()
{
    clearToken();
    pointClientAt(m_server->port());
    m_server->clear();
    m_server->reply(200, R"({"statusCode":200})");
    m_log.clear();
}

void TstApi::cleanupTestCase()
{
    log::setSink({});
    m_server.reset();
    m_otherCa.reset();
}

// ---- what is sent --------------------------------------------------------------------

void TstApi::requestShape_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("body");  // NOW stands for the current time

    const QByteArray G = "GET", P = "POST";
    auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

    row("GirisKontrol") << call([] { return girisYap("ali", "p&ss +=#"); }) << G << QByteArray("/api/Kullanici/GirisKontrol")
                        << QByteArray("kullanici=ali&sifre=p%26ss%20%2B%3D%23") << QByteArray();
    row("KullaniciGetir") << call([] { return kullaniciGetir(5); }) << G << QByteArray("/api/Kullanici/KullaniciGetir")
                          << QByteArray("id=5") << QByteArray();
    row("HesabiSil") << call([] { return hesabiSil(5); }) << G << QByteArray("/api/Kullanici/HesabiSil") << QByteArray("id=5")
                     << QByteArray();
    row("MailKontrol") << call([] { return mailKontrol("a+b@x.com"); }) << G << QByteArray("/api/Kullanici/MailKontrol")
                       << QByteArray("mail=a%2Bb%40x.com") << QByteArray();
    row("KullaniciEkle") << call([] {
        return kullaniciKaydet(Kullanicilar{0, "2024-03-05T14:07:09.123", "Ayşe Öz", "ayse", "pw", "0532", "a@x.com"});
    }) << P << QByteArray("/api/Kullanici/KullaniciEkle")
                         << QByteArray()
                         << QByteArray(R"({"id":0,"tarih":"2024-03-05T14:07:09.123","adSoyad":"Ayşe Öz",)"
                                       R"("kullaniciAdi":"ayse","sifre":"pw","tel":"0532","mail":"a@x.com"})");
    row("KodEkle") << call([] { return kodEkle("a@x.com", "123456"); }) << P << QByteArray("/api/Dogrula/KodEkle")
                   << QByteArray() << QByteArray(R"({"d_id":0,"d_tarih":"string","d_mail":"a@x.com","d_kod":"123456"})");
    row("MailDogrula") << call([] { return mailDogrula("a@x.com", "123456"); }) << G
                       << QByteArray("/api/Dogrula/MailDogrula") << QByteArray("mail=a%40x.com&kod=123456") << QByteArray();
    row("KategoriListe") << call([] { return kategoriGetir(3); }) << G << QByteArray("/api/Kategori/KategoriListe")
                         << QByteArray("kullaniciId=3") << QByteArray();
    row("KategoriEkle") << call([] { return kategoriKaydet(Kategori{0, "İçecek", 3}); }) << P
                        << QByteArray("/api/Kategori/KategoriEkle") << QByteArray()
                        << QByteArray(R"({"kat_id":0,"kat_adi":"İçecek","kat_kullanici":3})");
    row("KategoriSil") << call([] { return kategoriSil(4); }) << G << QByteArray("/api/Kategori/KategoriSil")
                       << QByteArray("katId=4") << QByteArray();
    row("UrunlerListe") << call([] { return urunGetir(3, {QStringLiteral("x"), true}); }) << G
                        << QByteArray("/api/Urun/UrunlerListe") << QByteArray("kullaniciId=3") << QByteArray();
    row("SiparisListesi") << call([] { return siparisListesi(3, 5); }) << G << QByteArray("/api/Urun/SiparisListesi")
                          << QByteArray("kullaniciId=3&miktar=5") << QByteArray();
    row("UrunGetirBarkodaGore") << call([] { return urunGetirBarkodaGore(3, "869 1"); }) << G
                                << QByteArray("/api/Urun/UrunGetirBarkodaGore") << QByteArray("kullaniciId=3&barkod=869%201")
                                << QByteArray();
    row("UrunGetirUrunKodunaGore") << call([] { return urunGetirUrunKodunaGore(3, "A&B C"); }) << G
                                   << QByteArray("/api/Urun/UrunGetirUrunKodunaGore")
                                   << QByteArray("kullaniciId=3&urunkodu=A%26B%20C") << QByteArray();
    // u_tarih now, list price = sale price, deletion mark cleared.
    row("UrunEkle") << call([] { return urunEkle(sampleUrun()); }) << P << QByteArray("/api/Urun/UrunEkle") << QByteArray()
                    << QByteArray(R"({"u_id":0,"u_tarih":"NOW","u_adi":"Çay","u_barkod":"869","u_kodu":"C1","u_miktar":5.0,)"
                                  R"("u_birim":"ADET","u_maliyet":1.5,"u_kdv":18,"u_doviz":"TRY","u_satis":10.0,)"
                                  R"("u_normal_fiyat":10.0,"u_kampanyali_fiyat":9.0,"u_kategori":3,"u_aciklama":"",)"
                                  R"("u_kullanici":1,"u_iptal":0})");
    // The editor sends the id in the query and in the body; "7" goes out as 7.0.
    row("UrunGuncelle editor") << call([] { return urunGuncelle(sampleGuncelle(), GuncelleyenEkran::UrunEditoru); }) << P
                               << QByteArray("/api/Urun/UrunGuncelle") << QByteArray("urunId=9")
                               << QByteArray(R"({"u_id":9,"u_tarih":"NOW","u_adi":"Çay","u_barkod":"869","u_kodu":"C1",)"
                                             R"("u_miktar":7.0,"u_birim":"ADET","u_kdv":18,"u_maliyet":1.5,"u_satis":10.0,)"
                                             R"("u_kampanyali_fiyat":9.25,"u_kategori":3,"u_aciklama":"","u_kullanici":1,)"
                                             R"("u_iptal":0,"u_doviz":"USD"})");
    row("UrunGuncelle receipt") << call([] { return urunGuncelle(sampleGuncelle(), GuncelleyenEkran::VuraGiris); }) << P
                                << QByteArray("/api/Urun/UrunGuncelle") << QByteArray("urunId=9")
                                << QByteArray(R"({"u_id":0,"u_tarih":"NOW","u_adi":"Çay","u_barkod":"869","u_kodu":"C1",)"
                                              R"("u_miktar":7.0,"u_birim":"ADET","u_kdv":18,"u_maliyet":1.5,"u_satis":10.0,)"
                                              R"("u_kampanyali_fiyat":9.25,"u_kategori":3,"u_aciklama":"","u_kullanici":1,)"
                                              R"("u_iptal":0,"u_doviz":"USD"})");
    row("UrunAdetGuncelle") << call([] { return urunAdetGuncelle(9, 3); }) << G << QByteArray("/api/Urun/UrunAdetGuncelle")
                            << QByteArray("id=9&miktar=3.0") << QByteArray();
    row("UrunSil") << call([] { return urunSil(9); }) << G << QByteArray("/api/Urun/UrunSil")
                   << QByteArray("sil_degeri=1&urunId=9") << QByteArray();
    row("HepsiniSil") << call([] { return urunListesiSil(3); }) << G << QByteArray("/api/Urun/HepsiniSil")
                      << QByteArray("kullaniciId=3") << QByteArray();
    row("HareketEkle receipt") << call([] { return hareketKaydet(sampleHareket(), HareketKaynagi::VuraGiris); }) << P
                               << QByteArray("/api/Hareket/HareketEkle") << QByteArray()
                               << QByteArray(R"({"h_id":0,"h_tarih":"2024-03-05 14:07:09.123","h_urun":9,"urun_adi":"Çay",)"
                                             R"("h_miktar":2.0,"h_kdv":18,"h_kdv_tutar":3.05,"h_satis":10.0,"h_tutar":20.0,)"
                                             R"("h_tip":"GİRİŞ","h_iptal":0,"h_kullanici":1,"h_aciklama":"Vura giriş"})");
    row("HareketEkle sale") << call([] { return hareketKaydet(sampleHareket(), HareketKaynagi::HizliSatis); }) << P
                            << QByteArray("/api/Hareket/HareketEkle") << QByteArray()
                            << QByteArray(R"({"h_id":0,"h_tarih":"2024-03-05 14:07:09.123","h_urun":9,"urun_adi":"Çay",)"
                                          R"("h_miktar":2.0,"h_kdv":18,"h_kdv_tutar":3.05,"h_satis":10.0,"h_tutar":20.0,)"
                                          R"("h_tip":"ÇIKIŞ","h_doviz":"EUR","h_iptal":0,"h_kullanici":1,)"
                                          R"("h_aciklama":"Hızlı satış"})");
    row("IkiTarihArasiHareketlerList") << call([] { return ikiTarihArasiHareketler(3, "2024-03-01", "2024-03-05 23:59"); })
                                       << G << QByteArray("/api/Hareket/IkiTarihArasiHareketlerList")
                                       << QByteArray("kullaniciId=3&ilktarih=2024-03-01&sontarih=2024-03-05%2023%3A59")
                                       << QByteArray();
    row("SatisIptal") << call([] { return satisIptal(Sayilar{7, 2, 12}); }) << P << QByteArray("/api/Hareket/SatisIptal")
                      << QByteArray() << QByteArray(R"({"id":7,"sayi":2.0,"sts_id":12})");
    row("SayimEkle") << call([] {
        return sayimKaydet(Sayimlar{0, "869", "2024-03-05 14:07:09.123", 9, "Çay", 4, 5.5, 1});
    }) << P << QByteArray("/api/Sayim/SayimEkle")
                     << QByteArray()
                     << QByteArray(R"({"s_id":0,"s_tarih":"2024-03-05 14:07:09.123","s_barkod":"869","s_urun":9,)"
                                   R"("s_urun_adi":"Çay","s_miktar":4.0,"s_miktar_vura":5.5,"s_kullanici":1})");
    row("SayimListe") << call([] { return sayimGetir(3, "2024-03-05"); }) << G << QByteArray("/api/Sayim/SayimListe")
                      << QByteArray("kullaniciId=3&tarih=2024-03-05") << QByteArray();
}

void TstApi::requestShape()
{
    QFETCH(Call, call);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, body);

    m_server->reply(200, R"({"statusCode":200,"sonUrunId":1,"urunList":[],"kategoriList":[],"hareketList":[],)"
                         R"("sayimList":[],"kullaniciList":[]})");
    const QString outcome = call();
    QVERIFY2(!outcome.startsWith(QLatin1String("fail")), qPrintable(outcome));

    const auto seen = m_server->requests();
    QCOMPARE(seen.size(), size_t(1));
    const SeenRequest& r = seen.front();
    QCOMPARE(QByteArray::fromStdString(r.method), method);
    QCOMPARE(QByteArray::fromStdString(r.path), path);
    QCOMPARE(QByteArray::fromStdString(r.query), query);
    QString sent = QString::fromStdString(r.body);
    sent.replace(kProductTimeNow, QStringLiteral(R"("u_tarih":"NOW")"));
    QCOMPARE(sent, QString::fromUtf8(body));
    // Exactly one header of our own, on GET as well; no token while none is held.
    QCOMPARE(r.headerCount("Content-Type"), size_t(1));
    QCOMPARE(r.header("Content-Type"), std::string("application/json; charset=UTF-8"));
    QCOMPARE(r.headerCount("Authorization"), size_t(0));
}

void TstApi::queryValuesReachServerIntact_data()
{
    QTest::addColumn<QString>("code");
    QTest::newRow("ampersand and blank") << QStringLiteral("A&B C");
    QTest::newRow("plus equals hash") << QStringLiteral("a+b=c#d");
    QTest::newRow("percent") << QStringLiteral("100%25 x%");
    QTest::newRow("turkish") << QStringLiteral("ŞEKER/çay?1");
    QTest::newRow("semicolon") << QStringLiteral("a;b,c'\"");
}

void TstApi::queryValuesReachServerIntact()
{
    QFETCH(QString, code);
    const QString outcome = call([&] { return urunGetirUrunKodunaGore(3, code); })();
    QVERIFY(outcome.startsWith(QLatin1String("ok")));
    const auto seen = m_server->requests();
    QCOMPARE(seen.size(), size_t(1));
    QCOMPARE(QString::fromStdString(seen.front().param("urunkodu")), code);
    QCOMPARE(seen.front().params.size(), size_t(2));
}

// ---- what is made of the reply -------------------------------------------------------

void TstApi::replies_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QStringList>("logs");  // a line ending in '*' matches by prefix
    QTest::addColumn<int>("requests");

    auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    const QByteArray ok200 = R"({"statusCode":200,"girisKontrol":5})";
    const QByteArray ok100 = R"({"statusCode":100})";
    const QByteArray ok300 = R"({"statusCode":300})";
    auto api = [](const QByteArray& json) { return QStringLiteral("API Yanıtı: ") + QString::fromUtf8(json); };
    auto raised = [](const QString& msg) {
        return QStringList{QStringLiteral("HTTP Status Code: 500"), QStringLiteral("Response Body: boom"), "Hata: " + msg};
    };
    const QString bad = QStringLiteral("fail:Sunucu yanıtı okunamadı*");

    // Kind C with a status check.
    const Call login = call([] { return girisYap("ali", "pw"); });
    row("login found") << login << 200 << ok200 << QStringLiteral("ok:") + ok200 << QStringList{api(ok200)} << 1;
    row("login refused") << login << 200 << ok100 << QStringLiteral("ok:") + ok100 << QStringList{api(ok100)} << 1;
    row("login other code") << login << 200 << ok300 << "none" << QStringList{api(ok300)} << 1;
    row("login 500") << login << 500 << QByteArray("boom") << "fail:Giriş işlemi başarısız."
                     << raised("Giriş işlemi başarısız.") << 1;
    row("login not an object") << login << 200 << QByteArray("[1,2]") << bad
                               << QStringList{"Hata: Sunucu yanıtı okunamadı*"} << 1;
    row("login not json") << login << 200 << QByteArray("<html>") << bad << QStringList{"Hata: Sunucu yanıtı okunamadı*"}
                          << 1;
    const Call verify = call([] { return mailDogrula("a@x.com", "1"); });
    row("verify 300") << verify << 200 << ok300 << "none" << QStringList{api(ok300)} << 1;
    row("verify 500") << verify << 500 << QByteArray("boom") << "fail:Doğrulama işlemi başarısız2."
                      << raised("Doğrulama işlemi başarısız2.") << 1;
    const Call del = call([] { return hesabiSil(5); });
    row("delete account 200") << del << 200 << ok200 << "ok:Silindi" << QStringList{api(ok200)} << 1;
    row("delete account 100") << del << 200 << ok100 << "ok:Reddedildi" << QStringList{api(ok100)} << 1;
    row("delete account 300") << del << 200 << ok300 << "ok:Belirsiz" << QStringList{api(ok300)} << 1;
    row("delete account 500") << del << 500 << QByteArray("boom") << "fail:Giriş işlemi başarısız."
                              << raised("Giriş işlemi başarısız.") << 1;

    // Kind C without a status check: any statusCode is the reply.
    row("user 200/100") << call([] { return kullaniciGetir(5); }) << 200 << ok100 << QStringLiteral("ok:") + ok100
                        << QStringList{api(ok100)} << 1;
    row("user 500") << call([] { return kullaniciGetir(5); }) << 500 << QByteArray("boom")
                    << "fail:Kullanıcı bilgileri alınamadı." << raised("Kullanıcı bilgileri alınamadı.") << 1;
    row("code 500") << call([] { return kodEkle("a@x.com", "1"); }) << 500 << QByteArray("boom")
                    << "fail:Kod ekleme başarısız oldu." << raised("Kod ekleme başarısız oldu.") << 1;
    row("product delete 500") << call([] { return urunSil(9); }) << 500 << QByteArray("boom")
                              << "fail:Ürün silme başarısız oldu." << raised("Ürün silme başarısız oldu.") << 1;
    row("delete all 500") << call([] { return urunListesiSil(3); }) << 500 << QByteArray("boom")
                          << "fail:Ürün silme başarısız oldu." << raised("Ürün silme başarısız oldu.") << 1;

    // Kind F.
    const Call mail = call([] { return mailKontrol("a@x.com"); });
    const QByteArray mail0 = R"({"statusCode":200,"mailKontrol":0})";
    row("mail 200") << mail << 200 << mail0 << QStringLiteral("ok:") + mail0 << QStringList{} << 1;
    row("mail other code") << mail << 200 << ok300 << "none" << QStringList{api(ok300)} << 1;
    row("mail 500") << mail << 500 << QByteArray("boom") << "none" << QStringList{} << 1;
    row("mail not an object") << mail << 200 << QByteArray("\"x\"") << bad << QStringList{} << 1;

    // Kind D.
    const Call user = call([] { return kullaniciKaydet(Kullanicilar{0, "t", "A B", "ab", "pw", "1", "a@x.com"}); });
    row("register 200") << user << 200 << QByteArray("kaydedildi") << "ok:200" << QStringList{"Kayıt başarılı: kaydedildi"}
                        << 1;
    row("register 500") << user << 500 << QByteArray("boom") << "ok:500" << QStringList{"Kayıt başarısız: 500"} << 1;
    row("group add 500") << call([] { return kategoriKaydet(Kategori{0, "x", 1}); }) << 500 << QByteArray("boom")
                         << "ok:500" << QStringList{"Kayıt başarısız: 500"} << 1;
    row("count add 200") << call([] { return sayimKaydet(Sayimlar{0, "1", "t", 1, "x", 1, 2, 1}); }) << 200
                         << QByteArray("{}") << "ok:200" << QStringList{"Kayıt başarılı: {}"} << 1;
    row("count add NaN") << call([] {
        return sayimKaydet(Sayimlar{0, "1", "t", 1, "x", std::numeric_limits<double>::quiet_NaN(), 2, 1});
    }) << 200 << QByteArray("{}")
                         << "fail:Geçersiz sayı değeri: gönderilemedi." << QStringList{} << 0;

    // Kind E.
    const Call groups = call([] { return kategoriGetir(1); });
    const QByteArray twoGroups = R"({"kategoriList":[{"kat_id":3.0,"kat_adi":"A","kat_kullanici":1},)"
                                 R"({"kat_id":4,"kat_adi":"B","kat_kullanici":1}]})";
    row("groups") << groups << 200 << twoGroups << "ok:3,4" << QStringList{api(twoGroups)} << 1;
    row("groups missing list") << groups << 200 << QByteArray("{}") << "ok:" << QStringList{api("{}")} << 1;
    row("groups 500") << groups << 500 << QByteArray("boom") << "none" << QStringList{"Kategori getirme başarısız: 500"} << 1;
    const QByteArray badGroup = R"({"kategoriList":[{"kat_id":"3","kat_adi":"A","kat_kullanici":1}]})";
    row("groups bad element") << groups << 200 << badGroup << "none"
                              << QStringList{api(badGroup), "Kategori getirirken bir hata oluştu: Sunucu yanıtı okunamadı*"}
                              << 1;

    // Group delete.
    const Call groupDel = call([] { return kategoriSil(4); });
    row("group delete 200") << groupDel << 200 << QByteArray("silindi") << "ok" << QStringList{"Web Servis Yanıtı: silindi"}
                            << 1;
    row("group delete 500") << groupDel << 500 << QByteArray("boom") << "fail:Kategori silinemedi"
                            << QStringList{"Web Servis Bağlantısı başarısız: boom"} << 1;

    // Kind A.
    auto urun = [](int id, int iptal) {
        return QStringLiteral(R"({"u_id":%1,"u_tarih":"t","u_adi":"x","u_barkod":"1","u_kodu":"k","u_miktar":1,)"
                              R"("u_birim":"ADET","u_maliyet":1,"u_satis":2,"u_normal_fiyat":2,"u_kampanyali_fiyat":2,)"
                              R"("u_kdv":18,"u_doviz":"TRY","u_kategori":0,"u_aciklama":"","u_kullanici":1,"u_iptal":%2})")
            .arg(id)
            .arg(iptal)
            .toUtf8();
    };
    const QByteArray three = "{\"urunList\":[" + urun(1, 0) + "," + urun(2, 1) + "," + urun(3, 0) + "]}";
    const Call products = call([] { return urunGetir(1); });
    row("products") << products << 200 << three << "ok:1,3" << QStringList{} << 1;
    row("products deleted one unreadable") << products << 200 << QByteArray(R"({"urunList":[{"u_iptal":1}]})") << "ok:"
                                           << QStringList{} << 1;
    row("products missing list") << products << 200 << QByteArray("{}") << bad << QStringList{} << 1;
    row("products missing list, import") << call([] { return urunGetir(1, {QStringLiteral("x"), true}); }) << 200
                                         << QByteArray("{}") << "ok:" << QStringList{} << 1;
    row("products 500") << products << 500 << QByteArray("boom") << "fail:Müşteri listesi getirilemedi: 500"
                        << QStringList{} << 1;
    row("products 500, totals") << call([] { return urunGetir(1, {QStringLiteral("Data getirilemedi: "), false}); }) << 500
                                << QByteArray("boom") << "fail:Data getirilemedi: 500" << QStringList{} << 1;
    row("products bad element") << products << 200 << QByteArray("{\"urunList\":[" + urun(1, 0) + ",{\"u_id\":2}]}") << bad
                                << QStringList{} << 1;
    row("products not an object") << products << 200 << QByteArray("[]") << bad << QStringList{} << 1;
    const Call reorder = call([] { return siparisListesi(1, 5); });
    row("reorder") << reorder << 200 << three << "ok:1,2,3" << QStringList{QString::fromUtf8(three)} << 1;
    row("reorder 500") << reorder << 500 << QByteArray("boom") << "fail:Ürünler listesi getirilemedi: 500"
                       << QStringList{"boom", "500"} << 1;
    row("reorder missing list") << reorder << 200 << QByteArray("{}") << bad << QStringList{"{}"} << 1;
    const Call moves = call([] { return ikiTarihArasiHareketler(1, "a", "b"); });
    const QByteArray oneMove = R"({"hareketList":[{"h_id":8,"h_urun":1,"h_miktar":1,"h_satis":1,"h_tutar":1,)"
                               R"("h_kdv":18,"h_kdv_tutar":0.1,"h_kullanici":1,"h_aciklama":"Hızlı satış"}]})";
    row("movements") << moves << 200 << oneMove << "ok:8" << QStringList{api(oneMove)} << 1;
    row("movements missing list") << moves << 200 << QByteArray("{}") << "ok:" << QStringList{api("{}")} << 1;
    row("movements 500") << moves << 500 << QByteArray("boom") << "fail:Hareket listesi getirilemedi: 500" << QStringList{}
                         << 1;
    const Call counts = call([] { return sayimGetir(1, "2024-03-05"); });
    row("counts missing list") << counts << 200 << QByteArray("{}") << bad << QStringList{"{}"} << 1;
    row("counts 500") << counts << 500 << QByteArray("boom") << "fail:Müşteri listesi getirilemedi: 500" << QStringList{}
                      << 1;

    // Kind B.
    const Call barcode = call([] { return urunGetirBarkodaGore(1, "869"); });
    const QByteArray found = R"({"statusCode":200,"urun":{"u_id":1}})";
    row("barcode found") << barcode << 200 << found << QStringLiteral("ok:") + found << QStringList{} << 1;
    row("barcode not found") << barcode << 200 << ok100 << "none" << QStringList{} << 1;
    row("barcode 500") << barcode << 500 << QByteArray("boom") << "none" << QStringList{"Ürün getirilemedi: 500, Body: boom"}
                       << 1;
    row("barcode not an object") << barcode << 200 << QByteArray("[]") << "none"
                                 << QStringList{"API çağrısı sırasında hata oluştu: Sunucu yanıtı okunamadı*"} << 1;
    row("barcode empty") << call([] { return urunGetirBarkodaGore(1, ""); }) << 200 << found << "none" << QStringList{} << 0;
    row("product code empty") << call([] { return urunGetirUrunKodunaGore(1, ""); }) << 200 << found << "none"
                              << QStringList{} << 0;

    // Sale cancellation.
    const Call cancel = call([] { return satisIptal(Sayilar{7, 2, 12}); });
    row("cancel done") << cancel << 200 << QByteArray(R"({"statusCode":200})") << "ok:1"
                       << QStringList{api(R"({"statusCode":200})"), "SATIŞ İPTALİ BAŞARILI 200"} << 1;
    row("cancel refused") << cancel << 200 << ok100 << "ok:0" << QStringList{api(ok100), "SATIŞ İPTALİ BAŞARISIZ 100"} << 1;
    row("cancel 500") << cancel << 500 << QByteArray("boom") << "fail:Hareket Ekleme başarısız oldu."
                      << raised("Hareket Ekleme başarısız oldu.") << 1;

    // Shared writes.
    const Call move = call([] { return hareketKaydet(sampleHareket(), HareketKaynagi::UrunKayit); });
    row("movement 200") << move << 200 << QByteArray("{}") << "ok" << QStringList{api("{}")} << 1;
    row("movement 500") << move << 500 << QByteArray("boom") << "fail:Hareket Ekleme başarısız oldu."
                        << raised("Hareket Ekleme başarısız oldu.") << 1;
    row("movement NaN") << call([] {
        HareketGirdisi in = sampleHareket();
        in.tutar = std::nan("");
        return hareketKaydet(in, HareketKaynagi::VuraGiris);
    }) << 200 << QByteArray("{}")
                        << "fail:Geçersiz sayı değeri: gönderilemedi."
                        << QStringList{"Hata: Geçersiz sayı değeri: gönderilemedi."} << 0;
    row("write-back 200") << call([] { return urunGuncelle(sampleGuncelle(), GuncelleyenEkran::HizliSatis); }) << 200
                          << QByteArray("{}") << "ok:{}" << QStringList{api("{}")} << 1;
    row("write-back sale 500") << call([] { return urunGuncelle(sampleGuncelle(), GuncelleyenEkran::HizliSatis); }) << 500
                               << QByteArray("boom") << "fail:Ürün güncelleme başarısız oldu."
                               << raised("Ürün güncelleme başarısız oldu.") << 1;
    row("write-back import 500") << call([] { return urunGuncelle(sampleGuncelle(), GuncelleyenEkran::ExcellGiris); }) << 500
                                 << QByteArray("boom") << "fail:Müşteri güncelleme başarısız oldu."
                                 << raised("Müşteri güncelleme başarısız oldu.") << 1;
    row("write-back comma") << call([] { return urunGuncelle(sampleGuncelle("7,5"), GuncelleyenEkran::VuraGiris); }) << 200
                            << QByteArray("{}") << "fail:Geçersiz sayı: 7,5" << QStringList{"Hata: Geçersiz sayı: 7,5"} << 0;
    const Call add = call([] { return urunEkle(sampleUrun()); });
    row("add 200") << add << 200 << QByteArray(R"({"sonUrunId":42})") << "ok:42"
                   << QStringList{"42", R"(Kayıt başarılı: {"sonUrunId":42})"} << 1;
    row("add 500") << add << 500 << QByteArray("boom") << "none" << QStringList{"Kayıt başarısız: 500"} << 1;
    row("add id as text") << add << 200 << QByteArray(R"({"sonUrunId":"42"})") << bad << QStringList{} << 1;
    row("add id 42.0") << add << 200 << QByteArray(R"({"sonUrunId":42.0})") << bad << QStringList{} << 1;
    const Call qty = call([] { return urunAdetGuncelle(9, 3); });
    row("quantity 200") << qty << 200 << QByteArray("{}") << "ok:{}" << QStringList{api("{}")} << 1;
    row("quantity NaN") << call([] { return urunAdetGuncelle(9, std::nan("")); }) << 200 << QByteArray("{}")
                        << "fail:Geçersiz sayı değeri: gönderilemedi."
                        << QStringList{"Hata: Geçersiz sayı değeri: gönderilemedi."} << 0;
    row("quantity 500") << qty << 500 << QByteArray("boom") << "fail:Ürün güncelleme başarısız oldu."
                        << raised("Ürün güncelleme başarısız oldu.") << 1;
}

void TstApi::replies()
{
    QFETCH(Call, call);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, outcome);
    QFETCH(QStringList, logs);
    QFETCH(int, requests);

    m_server->reply(status, body.toStdString());
    const QString got = call();
    if (outcome.endsWith(QLatin1Char('*'))) QVERIFY2(got.startsWith(outcome.chopped(1)), qPrintable(got));
    else QCOMPARE(got, outcome);

    QCOMPARE(m_log.size(), logs.size());
    for (qsizetype i = 0; i < logs.size(); ++i) {
        if (logs[i].endsWith(QLatin1Char('*'))) QVERIFY2(m_log[i].startsWith(logs[i].chopped(1)), qPrintable(m_log[i]));
        else QCOMPARE(m_log[i], logs[i]);
    }
    QCOMPARE(int(m_server->requests().size()), requests);
}

void TstApi::charset_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");

    const QByteArray latin1 = "{\"ad\":\"Caf\xe9 \xc7\"}";
    const QByteArray utf8 = "{\"ad\":\"Caf\xc3\xa9 \xc3\x87\"}";
    QTest::newRow("latin-1 named") << QByteArray("application/json; charset=ISO-8859-1") << latin1 << QStringLiteral("Café Ç");
    QTest::newRow("latin-1 quoted") << QByteArray("application/json;charset=\"iso-8859-1\"") << latin1
                                    << QStringLiteral("Café Ç");
    QTest::newRow("utf-8 named") << QByteArray("application/json; charset=utf-8") << utf8 << QStringLiteral("Café Ç");
    QTest::newRow("none named") << QByteArray("application/json") << utf8 << QStringLiteral("CafÃ© Ã\u0087");
    QTest::newRow("no content type") << QByteArray() << latin1 << QStringLiteral("Café Ç");
    QTest::newRow("unknown charset") << QByteArray("application/json; charset=x-unknown") << latin1
                                     << QStringLiteral("Café Ç");
}

void TstApi::charset()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    m_server->reply(200, bytes.toStdString(), contentType.toStdString());
    const Result<Json> r = awaitOrAbort(kullaniciGetir(1), "kullaniciGetir");
    QVERIFY2(r.ok(), r ? "" : qPrintable(r.error()));
    QCOMPARE(QString::fromStdString((*r)["ad"].get<std::string>()), name);
}

void TstApi::tokenFromLogin()
{
    const std::string token = "tok-Secret-42";
    // A refusal carries no session.
    m_server->reply(200, R"({"statusCode":100,"token":")" + token + R"("})");
    QVERIFY(awaitOrAbort(girisYap("ali", "pw"), "girisYap").ok());
    QVERIFY(!hasToken());

    m_server->reply(200, R"({"statusCode":200,"girisKontrol":5,"token":")" + token + R"("})");
    const MaybeResult<Json> login = awaitOrAbort(girisYap("ali", "pw"), "girisYap");
    QVERIFY(login.ok() && login->has_value());
    QVERIFY(hasToken());

    // A later reply echoing the token is logged masked too.
    m_server->reply(200, R"({"kullaniciList":[{"adSoyad":"Ali"}],"echo":")" + token + R"("})");
    QVERIFY(awaitOrAbort(kullaniciGetir(5), "kullaniciGetir").ok());
    clearToken();
    QVERIFY(awaitOrAbort(kullaniciGetir(5), "kullaniciGetir").ok());

    const auto seen = m_server->requests();
    QCOMPARE(seen.size(), size_t(4));
    QCOMPARE(seen[0].headerCount("Authorization"), size_t(0));
    QCOMPARE(seen[1].headerCount("Authorization"), size_t(0));
    QCOMPARE(seen[2].header("Authorization"), "Bearer " + token);
    QCOMPARE(seen[2].headerCount("Authorization"), size_t(1));
    QCOMPARE(seen[3].headerCount("Authorization"), size_t(0));
    for (const QString& line : std::as_const(m_log))
        QVERIFY2(!line.contains(QString::fromStdString(token)), qPrintable(line));
    QVERIFY(m_log.size() >= 3);
}

void TstApi::secretsNeverLogged_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("secret");

    const QString pw = QStringLiteral("Gizli&Parola 1");
    const QString code = QStringLiteral("654321");
    QTest::newRow("login 200") << call([pw] { return girisYap("ali", pw); }) << 200 << pw;
    QTest::newRow("login 500") << call([pw] { return girisYap("ali", pw); }) << 500 << pw;
    QTest::newRow("register 200") << call([pw] {
        return kullaniciKaydet(Kullanicilar{0, "t", "A B", "ab", pw, "1", "a@x.com"});
    }) << 200 << pw;
    QTest::newRow("code 200") << call([code] { return kodEkle("a@x.com", code); }) << 200 << code;
    QTest::newRow("code 500") << call([code] { return kodEkle("a@x.com", code); }) << 500 << code;
    QTest::newRow("verify 200") << call([code] { return mailDogrula("a@x.com", code); }) << 200 << code;
    QTest::newRow("verify 500") << call([code] { return mailDogrula("a@x.com", code); }) << 500 << code;
}

void TstApi::secretsNeverLogged()
{
    QFETCH(Call, call);
    QFETCH(int, status);
    QFETCH(QString, secret);
    // The server echoes everything it received, the way a careless peer might.
    m_server->setHandler([status](const httplib::Request& req, httplib::Response& res) {
        Json echo = Json::object();
        echo["statusCode"] = 200;
        echo["query"] = req.target;
        echo["body"] = req.body;
        for (const auto& [k, v] : req.params) echo[k] = v;
        res.status = status;
        res.set_content(echo.dump(), "application/json; charset=utf-8");
    });
    call();
    QVERIFY(!m_log.isEmpty());
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
    for (const QString& line : std::as_const(m_log)) {
        QVERIFY2(!line.contains(secret) && !line.contains(encoded), qPrintable(line));
    }
}

// A user's full name, telephone and e-mail address never reach the log; the logged reply
// keeps its shape with those values masked, and the login name stays readable.
void TstApi::personalDataNeverLogged_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("kept");  // what the log still shows

    const QByteArray user = R"({"id":5,"adSoyad":"Ayşe Yılmaz","kullaniciAdi":"kasa","tel":"05321234567",)"
                            R"("mail":"ayse@dukkan.com.tr"})";
    const QStringList shape{QStringLiteral("\"adSoyad\":\"***\""), QStringLiteral("\"tel\":\"***\""),
                            QStringLiteral("\"mail\":\"***\""), QStringLiteral("\"kullaniciAdi\":\"kasa\"")};
    QTest::newRow("login reply") << call([] { return girisYap(QStringLiteral("kasa"), QStringLiteral("pw")); }) << 200
                                 << QByteArray(R"({"statusCode":200,"girisKontrol":5,"adSoyad":"Ayşe Yılmaz",)"
                                               R"("token":"tok-P"})")
                                 << QStringList{QStringLiteral("\"adSoyad\":\"***\""), QStringLiteral("\"girisKontrol\":5")};
    QTest::newRow("user record") << call([] { return kullaniciGetir(5); }) << 200
                                 << QByteArray(R"({"statusCode":200,"kullaniciList":[)" + user + "]}") << shape;
    QTest::newRow("user record, refused") << call([] { return kullaniciGetir(5); }) << 500
                                          << QByteArray(R"({"error":"x","kullanici":)" + user + "}")
                                          << (QStringList(shape) << QStringLiteral("HTTP Status Code: 500"));
    QTest::newRow("registration") << call([] {
        Kullanicilar u;
        u.adSoyad = QStringLiteral("Ayşe Yılmaz");
        u.kullaniciAdi = QStringLiteral("kasa");
        u.sifre = QStringLiteral("Gizli-1");
        u.tel = QStringLiteral("05321234567");
        u.mail = QStringLiteral("ayse@dukkan.com.tr");
        return kullaniciKaydet(u);
    }) << 200 << QByteArray(R"({"statusCode":200,"kayit":)" + user + "}") << shape;
    QTest::newRow("address check") << call([] { return mailKontrol(QStringLiteral("ayse@dukkan.com.tr")); }) << 200
                                   << QByteArray(R"({"statusCode":500,"d_mail":"ayse@dukkan.com.tr"})")
                                   << QStringList{QStringLiteral("\"d_mail\":\"***\"")};
}

void TstApi::personalDataNeverLogged()
{
    QFETCH(Call, call);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, kept);
    m_server->reply(status, reply.toStdString());
    call();
    const QString all = m_log.join(QLatin1Char('\n'));
    for (const QString& value : {QStringLiteral("Ayşe"), QStringLiteral("Yılmaz"), QStringLiteral("05321234567"),
                                 QStringLiteral("ayse@dukkan"), QStringLiteral("Ay\\u015fe")})
        QVERIFY2(!all.contains(value), qPrintable(value + QStringLiteral(" in:\n") + all));
    for (const QString& part : std::as_const(kept))
        QVERIFY2(all.contains(part), qPrintable(part + QStringLiteral(" missing in:\n") + all));
}

void TstApi::movementPerCaller_data()
{
    QTest::addColumn<int>("kaynak");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("aciklama");
    QTest::addColumn<bool>("hasDoviz");
    QTest::addColumn<bool>("iso");

    QTest::newRow("quick sale") << int(HareketKaynagi::HizliSatis) << "ÇIKIŞ" << "Hızlı satış" << true << false;
    QTest::newRow("receipt") << int(HareketKaynagi::VuraGiris) << "GİRİŞ" << "Vura giriş" << false << false;
    QTest::newRow("new product") << int(HareketKaynagi::UrunKayit) << "GİRİŞ" << "Ürün kayıt" << false << false;
    QTest::newRow("import") << int(HareketKaynagi::ExcellGiris) << "GİRİŞ" << "Excell giriş" << false << true;
    QTest::newRow("count") << int(HareketKaynagi::SayimSonucu) << "ÇIKIŞ" << "Sayım sonucu" << false << false;
}

void TstApi::movementPerCaller()
{
    QFETCH(int, kaynak);
    QFETCH(QString, tip);
    QFETCH(QString, aciklama);
    QFETCH(bool, hasDoviz);
    QFETCH(bool, iso);
    const Json j = hareketNesnesi(sampleHareket(QString()), HareketKaynagi(kaynak));
    QCOMPARE(QString::fromStdString(j["h_tip"].get<std::string>()), tip);
    QCOMPARE(QString::fromStdString(j["h_aciklama"].get<std::string>()), aciklama);
    QCOMPARE(j.contains("h_doviz"), hasDoviz);
    const QString tarih = QString::fromStdString(j["h_tarih"].get<std::string>());
    QVERIFY2((iso ? kIsoNow : kPlainNow).match(tarih).hasMatch(), qPrintable(tarih));
    QVERIFY(j["h_id"] == 0);
    QVERIFY(j["h_iptal"] == 0);
    QCOMPARE(j.size(), size_t(hasDoviz ? 14 : 13));
}

void TstApi::untrustedServer_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("logPrefix");  // empty: the failure is passed on without a line
    QTest::addColumn<bool>("fails");

    QTest::newRow("command") << call([] { return kullaniciGetir(5); }) << QStringLiteral("Hata: ") << true;
    QTest::newRow("login") << call([] { return girisYap("ali", "Gizli&Parola"); }) << QStringLiteral("Hata: ") << true;
    QTest::newRow("movement") << call([] { return hareketKaydet(sampleHareket(), HareketKaynagi::VuraGiris); })
                              << QStringLiteral("Hata: ") << true;
    QTest::newRow("lookup") << call([] { return urunGetirBarkodaGore(1, "869"); })
                            << QStringLiteral("API çağrısı sırasında hata oluştu: ") << false;
    QTest::newRow("groups") << call([] { return kategoriGetir(1); })
                            << QStringLiteral("Kategori getirirken bir hata oluştu: ") << false;
    QTest::newRow("save") << call([] { return sayimKaydet(Sayimlar{}); }) << QString() << true;
    QTest::newRow("list") << call([] { return urunGetir(1); }) << QString() << true;
    QTest::newRow("mail check") << call([] { return mailKontrol("a@x.com"); }) << QString() << true;
}

void TstApi::untrustedServer()
{
    QFETCH(Call, call);
    QFETCH(QString, logPrefix);
    QFETCH(bool, fails);
    pointClientAt(m_otherCa->port());
    m_otherCa->clear();

    const QString outcome = call();
    QCOMPARE(outcome.startsWith(QLatin1String("fail:")), fails);
    if (!fails) QCOMPARE(outcome, QStringLiteral("none"));
    if (logPrefix.isEmpty()) {
        QCOMPARE(m_log, QStringList());
    } else {
        QCOMPARE(m_log.size(), 1);
        QVERIFY2(m_log[0].startsWith(logPrefix) && m_log[0].size() > logPrefix.size() + 3, qPrintable(m_log[0]));
        QVERIFY2(!m_log[0].contains(QLatin1String("Gizli")), qPrintable(m_log[0]));
    }
    // The handshake failed, so no request reached the handler.
    QCOMPARE(m_otherCa->requests().size(), size_t(0));
}

// ---- log masking, whole values only ------------------------------------------------------

void TstApi::shortSecretsLeaveLogReadable_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("one letter") << QStringLiteral("a");
    QTest::newRow("one digit") << QStringLiteral("2");
    QTest::newRow("a common word") << QStringLiteral("API");
}

// A very short password is hidden wherever it stands alone (the query, the echoed JSON)
// and nowhere else: the rest of each line stays readable.
void TstApi::shortSecretsLeaveLogReadable()
{
    QFETCH(QString, password);
    m_server->setHandler([](const httplib::Request& req, httplib::Response& res) {
        Json echo = Json::object();
        echo["statusCode"] = 200;
        echo["query"] = req.target;
        echo["sifre"] = req.get_param_value("sifre");
        echo["mesaj"] = "Yanlış parola: " + req.get_param_value("sifre") + " (üçüncü deneme)";
        res.status = 500;
        res.set_content(echo.dump(), "application/json; charset=utf-8");
    });
    QVERIFY(!awaitOrAbort(girisYap(QStringLiteral("kasa"), password), "girisYap").ok());
    const QString all = m_log.join(QLatin1Char('\n'));
    // Every echo hidden...
    QVERIFY2(all.contains(QStringLiteral("sifre=***")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("\"sifre\":\"***\"")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("Yanlış parola: *** (üçüncü deneme)")), qPrintable(all));
    // ...and the other words intact.
    for (const QString& word : {QStringLiteral("HTTP Status Code: 500"), QStringLiteral("Response Body: "),
                                QStringLiteral("statusCode"), QStringLiteral("/api/Kullanici/GirisKontrol"),
                                QStringLiteral("kullanici=kasa"), QStringLiteral("Hata: Giriş işlemi başarısız.")})
        QVERIFY2(all.contains(word), qPrintable(word + QStringLiteral(" missing in:\n") + all));
}

// ---- throttling ------------------------------------------------------------------------

void TstApi::retryAfter_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<qint64>("expected");  // -1: no wait known
    QTest::newRow("seconds") << QByteArray("120") << qint64(120);
    QTest::newRow("padded") << QByteArray(" 30 ") << qint64(30);
    QTest::newRow("zero") << QByteArray("0") << qint64(0);
    QTest::newRow("date 90 s ahead") << QByteArray("Tue, 05 Mar 2024 14:08:39 GMT") << qint64(90);
    QTest::newRow("date in the past") << QByteArray("Tue, 05 Mar 2024 14:00:00 GMT") << qint64(0);
    QTest::newRow("missing") << QByteArray() << qint64(-1);
    QTest::newRow("negative") << QByteArray("-5") << qint64(-1);
    QTest::newRow("not a number") << QByteArray("soon") << qint64(-1);
}

void TstApi::retryAfter()
{
    QFETCH(QByteArray, header);
    QFETCH(qint64, expected);
    const QDateTime now = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC);
    const std::optional<qint64> got = detail::parseRetryAfter(header, now);
    QCOMPARE(got.value_or(-1), expected);
}

// A throttled login is a failure that says so: status 429 and the wait the server named.
void TstApi::throttledLogin()
{
    m_server->setHandler([](const httplib::Request&, httplib::Response& res) {
        res.status = 429;
        res.set_header("Retry-After", "600");
        res.set_content(R"({"error":"too many failed logins, try again later"})", "application/json; charset=utf-8");
    });
    const MaybeResult<Json> r = awaitOrAbort(girisYap(QStringLiteral("kasa"), QStringLiteral("pw")), "girisYap");
    QVERIFY(!r.ok());
    QCOMPARE(r.error(), QStringLiteral("Giriş işlemi başarısız."));
    QCOMPARE(r.failure().httpStatus, 429);
    QCOMPARE(r.failure().retryAfter.value_or(-1), qint64(600));
    QVERIFY(!hasToken());

    // Other refusals name no wait.
    m_server->reply(500, R"({"error":"x"})");
    const MaybeResult<Json> other = awaitOrAbort(girisYap(QStringLiteral("kasa"), QStringLiteral("pw")), "girisYap");
    QCOMPARE(other.failure().httpStatus, 500);
    QVERIFY(!other.failure().retryAfter);
}

// ---- the base URL ----------------------------------------------------------------------

void TstApi::baseUrlMustBeHttps_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("usable");
    QTest::newRow("https with port") << QStringLiteral("https://localhost:8443") << true;
    QTest::newRow("upper-case scheme") << QStringLiteral("HTTPS://kasa.example:443") << true;
    QTest::newRow("behind a path") << QStringLiteral("https://kasa.example/vura") << true;
    QTest::newRow("plain http") << QStringLiteral("http://localhost:8443") << false;
    QTest::newRow("no scheme") << QStringLiteral("localhost:8443") << false;
    QTest::newRow("other scheme") << QStringLiteral("ftp://kasa.example") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("no host") << QStringLiteral("https://") << false;
    QTest::newRow("user and password") << QStringLiteral("https://kasa:Gizli-99@kasa.example") << false;
    QTest::newRow("query") << QStringLiteral("https://kasa.example?x=1") << false;
}

void TstApi::baseUrlMustBeHttps()
{
    QFETCH(QString, url);
    QFETCH(bool, usable);
    const QString problem = Statics::baseUrlProblem(url);
    QCOMPARE(problem.isEmpty(), usable);
    QVERIFY(!problem.contains(QStringLiteral("Gizli-99")));
}

// With an http base URL nothing is sent at all: not even a connection is made.
void TstApi::plainHttpBaseUrlSendsNothing()
{
    QTcpServer plain;
    QVERIFY(plain.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    connect(&plain, &QTcpServer::newConnection, this, [&] { ++connections; });
    qputenv("VURA_BASE_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(plain.serverPort()));
    InstallSettings::reload();

    const MaybeResult<Json> r = awaitOrAbort(girisYap(QStringLiteral("kasa"), QStringLiteral("Gizli-99")), "girisYap");
    QVERIFY(!r.ok());
    QVERIFY2(r.error().contains(QStringLiteral("https://")), qPrintable(r.error()));
    QTest::qWait(0);
    QVERIFY(!plain.hasPendingConnections());
    QCOMPARE(connections, 0);
    for (const QString& line : std::as_const(m_log)) QVERIFY2(!line.contains(QStringLiteral("Gizli-99")), qPrintable(line));
}

// ---- the session ---------------------------------------------------------------------------

// A 401 to a request of the current session ends it once; a 401 without a session, or for
// a token a newer login has replaced, ends nothing. The request is never sent again.
void TstApi::unauthorizedEndsTheSession()
{
    QSignalSpy ended(SessionEvents::instance(), &SessionEvents::sessionEnded);
    m_server->reply(200, R"({"statusCode":200,"girisKontrol":5,"token":"tok-A"})");
    QVERIFY(awaitOrAbort(girisYap(QStringLiteral("kasa"), QStringLiteral("pw")), "login").ok());
    QCOMPARE(sessionUser(), QStringLiteral("kasa"));

    m_server->reply(401, R"({"error":"authorization required"})");
    const auto first = awaitOrAbort(urunGetir(5), "read");
    QCOMPARE(first.failure().httpStatus, 401);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().first().toString(), QStringLiteral("kasa"));
    QVERIFY(!hasToken());
    QVERIFY(sessionUser().isEmpty());

    // Nothing held any more: a further 401 is an ordinary failure.
    QVERIFY(!awaitOrAbort(urunGetir(5), "read").ok());
    QCOMPARE(ended.count(), 1);

    // A late 401 for the old token after a new login leaves the new session alone.
    setToken(QStringLiteral("tok-A"));
    auto late = urunGetir(5);  // on its way with tok-A
    setToken(QStringLiteral("tok-B"));
    const auto r = awaitOrAbort(std::move(late), "late read");
    QCOMPARE(r.failure().httpStatus, 401);
    QCOMPARE(ended.count(), 1);
    QVERIFY(hasToken());
    QCOMPARE(int(m_server->requests().size()), 4);
}

// The product list with ETag and If-None-Match: 304 hands out the kept list, a new ETag a
// new list; nothing is kept without an ETag, and a 304 never stands in for a list this
// client does not have.
void TstApi::productListCopyWithEtag()
{
    setToken(QStringLiteral("tok-C"));
    auto product = [](qint64 id, const char* name, int deleted) {
        Urunler u = sampleUrun();
        u.u_id = id;
        u.u_adi = QString::fromUtf8(name);
        u.u_iptal = deleted;
        return u.toJson();
    };
    auto list = [](std::initializer_list<Json> items) {
        Json j = Json::object();
        j["urunList"] = Json::array();
        for (const Json& e : items) j["urunList"].push_back(e);
        return j.dump();
    };
    const std::string v1 = list({product(1, "Çay", 0), product(2, "Eski", 1)});
    const std::string v2 = list({product(1, "Çay", 0), product(3, "Kahve", 0)});
    std::string etag = "\"g1\"";
    std::string body = v1;
    std::mutex mutex;
    m_server->setHandler([&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        if (!etag.empty()) res.set_header("ETag", etag);
        if (!etag.empty() && req.get_header_value("If-None-Match") == etag) {
            res.status = 304;
            return;
        }
        res.status = 200;
        res.set_content(body, "application/json; charset=utf-8");
    });
    auto names = [](const Result<QList<Urunler>>& r) {
        QStringList out;
        if (r) for (const Urunler& u : *r) out << u.u_adi;
        return out;
    };

    const auto a = awaitOrAbort(urunGetir(7), "first");
    QCOMPARE(names(a), QStringList{QStringLiteral("Çay")});
    const auto b = awaitOrAbort(urunGetir(7), "second");
    QCOMPARE(names(b), QStringList{QStringLiteral("Çay")});
    QCOMPARE(b->constData(), a->constData());  // the kept copy itself
    {
        std::lock_guard lock(mutex);
        etag = "\"g2\"";
        body = v2;
    }
    const auto c = awaitOrAbort(urunGetir(7), "changed");
    QCOMPARE(names(c), (QStringList{QStringLiteral("Çay"), QStringLiteral("Kahve")}));
    // Another user's read never uses this user's copy.
    QVERIFY(awaitOrAbort(urunGetir(8), "other user").ok());

    auto seen = m_server->requests();
    QCOMPARE(seen.size(), size_t(4));
    QCOMPARE(seen[0].headerCount("If-None-Match"), size_t(0));
    QCOMPARE(seen[1].header("If-None-Match"), std::string("\"g1\""));
    QCOMPARE(seen[2].header("If-None-Match"), std::string("\"g1\""));
    QCOMPARE(seen[3].headerCount("If-None-Match"), size_t(0));

    // Without an ETag nothing is kept, so nothing is asked for.
    {
        std::lock_guard lock(mutex);
        etag.clear();
    }
    QVERIFY(awaitOrAbort(urunGetir(7), "no etag").ok());
    QVERIFY(!hasCachedUrunListesi(7));
    QVERIFY(awaitOrAbort(urunGetir(7), "again").ok());
    seen = m_server->requests();
    QCOMPARE(seen.back().headerCount("If-None-Match"), size_t(0));

    // A peer answering 304 to a client that holds nothing gets a failure, not an empty list.
    m_server->reply(304, "", "");
    const auto d = awaitOrAbort(urunGetir(9), "unasked 304");
    QVERIFY(!d.ok());
    QCOMPARE(d.failure().httpStatus, 304);
}

QTEST_GUILESS_MAIN(TstApi)
#include "test_api.moc"
