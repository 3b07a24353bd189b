// The registration screen against the real reference server and a real SMTP peer:
// the form's messages, the code dialog, verification with the code that really arrived
// by mail, saving, and a refused save that keeps the form.
#include "api.h"
#include "app/screens.h"
#include "await.h"
#include "giris_sayfasi/giris_sayfasi.h"
#include "http_overrides.h"
#include "kullanici/kayit_kurallari.h"
#include "kullanici/kullanici_kayit_sayfasi.h"
#include "log.h"
#include "platform/launcher.h"
#include "ref_server.h"
#include "settings.h"
#include "smtp_peer.h"
#include "test_env.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/snackbar.h"

#include <QCheckBox>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <QScopeGuard>
#include <QtTest>
#include <algorithm>
#include <memory>

namespace {
constexpr int kWait = 20000;  // upper bound of every wait; nothing asserts a duration
const QString kSmtpUser = QStringLiteral("dogrulama@veltra.test");
const QString kSmtpPassword = QStringLiteral("smtp-test-parola");
const QString kReddedilenGonderen = QStringLiteral("yetkisiz@veltra.test");
const QString kGonderilemedi = QStringLiteral("Doğrulama kodu gönderilemedi. Lütfen daha sonra tekrar deneyin.");

QString kodOku(const QString& html)
{
    const auto m = QRegularExpression(QStringLiteral("Kodunuz : (\\d{6})</h1>")).match(html);
    return m.hasMatch() ? m.captured(1) : QString();
}

// Returns the first open overlay dialog over host whose objectName equals name, or nullptr; the
// tests use nullptr both to fail a step and to assert that a dialog has closed.
OverlayDialog* acikDialog(QWidget* host, const QString& name)
{
    for (auto* d : OverlayDialog::openDialogs(host))
        if (d->objectName() == name) return d;
    return nullptr;
}
} // namespace

// The temporary directory, reference server and SMTP peer are started once in initTestCase and
// shared by every test. m_log receives every log line through the sink, and m_codes gathers codes
// so cleanupTestCase can search the whole log for them.
class TestKullaniciKayit : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    RefServer m_server;
    SmtpPeer m_smtp;
    QStringList m_log;
    QStringList m_codes;  // every code seen in a mail: none may ever be logged
    // Replaced by each yeniEkran call and reset after every test, so no screen outlives its test.
    std::unique_ptr<Navigator> m_nav;
    int m_seq = 0;

    // The login page is pushed under the registration page, so the back arrow and a successful
    // save both leave GirisSayfasi on top. Assigning m_nav destroys the previous navigator first.
    // The wait for an active window lets focus checks and key clicks reach the form.
    KullaniciKayitSayfasi* yeniEkran()
    {
        m_nav = std::make_unique<Navigator>();
        m_nav->resize(1280, 900);
        m_nav->push(new GirisSayfasi);
        auto* s = new KullaniciKayitSayfasi;
        m_nav->push(s);
        m_nav->show();
        m_nav->activateWindow();
        QTest::qWaitForWindowActive(m_nav.get());
        return s;
    }

    // The counter keeps names distinct within one run, and the pid keeps them distinct between
    // processes; e.g. "kutu" with m_seq 0 and pid 4321 gives "kutu14321".
    QString benzersiz(const QString& on) { return on + QString::number(++m_seq) + QString::number(QCoreApplication::applicationPid()); }

    int satirSayisi(const QString& parca) const
    {
        int n = 0;
        // The bool from startsWith adds 1 or 0, so the result is the number of log lines that
        // begin with parca.
        for (const QString& l : m_log) n += l.startsWith(parca);
        return n;
    }

    bool mesajVar(QWidget* s, const QString& text)
    {
        // Polls the snackbar texts currently visible over s until text appears, and gives false
        // after kWait.
        return QTest::qWaitFor([&] { return snackbar::visibleTexts(s).contains(text); }, kWait);
    }

    // Verify button → "EPOSTANIZA KOD GÖNDERİLDİ"; gives the code that the mail brought once
    // the server has stored it too.
    QString kodGonder(KullaniciKayitSayfasi* s, const QString& adres)
    {
        // Both counts are taken before the click, so the waits below look for a new mail and a new
        // log line. gonderilemeyenKodSoylenir sends to the same address twice.
        const int mails = m_smtp.htmlTo(adres).size();
        const int stored = satirSayisi(QStringLiteral("API Yanıtı: "));
        // The spy exists before the click, so an emission that happens inside click() is still
        // recorded.
        QSignalSpy bitti(s, &KullaniciKayitSayfasi::dogrulamaBitti);
        s->epostaField()->setText(adres);
        s->dogrulaButton()->click();
        // Every timeout returns an empty string, which the callers' size checks of 6 then reject.
        if (!bitti.wait(kWait) || !acikDialog(s, "kodGonderildiDialog")) return {};
        if (!QTest::qWaitFor([&] { return m_smtp.htmlTo(adres).size() > mails; }, kWait)) return {};
        if (!QTest::qWaitFor([&] { return satirSayisi(QStringLiteral("API Yanıtı: ")) > stored; }, kWait)) return {};
        // last() is the newest mail to this address. If the pattern is missing, the code is empty.
        const QString kod = kodOku(m_smtp.htmlTo(adres).last());
        // Stored even when empty; cleanupTestCase skips empty entries, because every line contains
        // the empty string.
        m_codes << kod;
        return kod;
    }

    QList<QLineEdit*> kutular(OverlayDialog* d)
    {
        QList<QLineEdit*> out;
        // Boxes are found by objectName kodKutusu1 to kodKutusu6; a missing box puts nullptr in
        // the list.
        for (int i = 1; i <= 6; ++i) out << d->findChild<QLineEdit*>(QStringLiteral("kodKutusu%1").arg(i));
        return out;
    }

    // Types the digits into the code dialog and presses "Tamam".
    bool koduGir(KullaniciKayitSayfasi* s, OverlayDialog* d, const QString& kod)
    {
        // Clearing first lets a retry in the same dialog start from empty boxes instead of
        // appending to the earlier digits.
        for (QLineEdit* k : kutular(d)) k->clear();
        kutular(d).first()->setFocus();
        // Each key goes to whatever widget has focus, so this depends on the dialog moving focus
        // to the next box after each digit, as kodKutulari checks.
        for (const QChar c : kod) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        QSignalSpy bitti(s, &KullaniciKayitSayfasi::kodKontrolBitti);
        d->findChild<QPushButton*>("tamamButton")->click();
        // The count check covers a signal emitted synchronously by click(), which wait() would
        // otherwise miss until it times out.
        return bitti.count() > 0 || bitti.wait(kWait);
    }

    // The whole verification through the dialogs; the form reads "Doğrulandı" after it.
    bool dogrula(KullaniciKayitSayfasi* s, const QString& adres)
    {
        const QString kod = kodGonder(s, adres);
        // Rejects the empty string that any failed wait in kodGonder returns.
        if (kod.size() != 6) return false;
        // kodGonder only returns a code after it has seen this dialog open.
        acikDialog(s, "kodGonderildiDialog")->findChild<QPushButton*>("koduGirButton")->click();
        OverlayDialog* d = acikDialog(s, "kodDialog");
        return d && koduGir(s, d, kod) && s->dogrulamaDurumu() == QStringLiteral("Doğrulandı");
    }

    // Fills everything except the e-mail and the consent box. The telephone is typed key by key
    // because its field filters keystrokes, as ekranVeAlanlar shows.
    void doldur(KullaniciKayitSayfasi* s, const QString& ad, const QString& sifre)
    {
        s->kullaniciAdiField()->setText(ad);
        s->sifreField()->setText(sifre);
        s->isimField()->setText(QStringLiteral("Şükrü"));
        s->soyIsimField()->setText(QStringLiteral("Öztürk"));
        QTest::keyClicks(s->telefonField(), QStringLiteral("05321234567"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // ekranVeAlanlar expects the link buttons to open exactly these two URLs.
        qputenv("VURA_PRIVACY_URL", "https://veltra.example/gizlilik");
        qputenv("VURA_KVKK_URL", "https://veltra.example/kvkk");
        isolateEnvironment(m_tmp);
        // Link clicks are recorded and read back through launcher::recorded() instead of being
        // opened.
        launcher::setRecording(true);
        // The sink is installed before the servers start, so every line the client logs during the
        // run reaches m_log.
        vura::log::setSink([this](const QString& l) { m_log << l; });

        registerAllScreens();
        if (RefServer::serverBinary().isEmpty()) QSKIP("reference server not built");
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        QVERIFY(SmtpPeer::makeCa(m_tmp.filePath("smtp-ca")));
        // kReddedilenGonderen is the sender the peer refuses; the data rows of
        // gonderilemeyenKodSoylenir set VURA_SMTP_SENDER to it.
        QVERIFY2(m_smtp.start(m_tmp.filePath("smtp-ca"), m_tmp.filePath("smtp-out"), kSmtpUser, kSmtpPassword,
                              {kReddedilenGonderen}, &error),
                 qPrintable(error));

        // The client trusts both local CAs: the REST server's and the SMTP peer's.
        QFile ca(m_tmp.filePath("ca.pem"));
        QVERIFY(ca.open(QIODevice::WriteOnly));
        // Both PEM files are joined, separated by a newline, into one file that is passed as
        // VURA_EXTRA_CA_FILE.
        for (const QString& f : {m_server.caFile(), m_tmp.filePath("smtp-ca/ca.crt")}) {
            QFile in(f);
            QVERIFY(in.open(QIODevice::ReadOnly));
            ca.write(in.readAll() + "\n");
        }
        ca.close();
        qputenv("VURA_EXTRA_CA_FILE", ca.fileName().toUtf8());
        qputenv("VURA_SMTP_HOST", "127.0.0.1");
        qputenv("VURA_SMTP_PORT", QByteArray::number(m_smtp.port()));
        qputenv("VURA_SMTP_USER", kSmtpUser.toUtf8());
        qputenv("VURA_SMTP_PASSWORD", kSmtpPassword.toUtf8());
        // Reloading after all the qputenv calls makes the installation settings pick up the new
        // SMTP and CA values.
        vura::InstallSettings::reload();
        MyHttpOverrides::install();
    }

    void cleanupTestCase()
    {
        m_nav.reset();
        vura::log::setSink({});
        // No log line ever holds a verification code or a password.
        for (const QString& l : m_log) {
            // Empty codes are skipped, since every line would contain them.
            for (const QString& k : m_codes) QVERIFY2(k.isEmpty() || !l.contains(k), qPrintable(l));
            // Every password typed in these tests starts with this prefix: see kayitBasarili and
            // reddedilenKayitFormuKorur.
            QVERIFY2(!l.contains(QStringLiteral("Kayit-Parola-")), qPrintable(l));
            QVERIFY2(!l.contains(kSmtpPassword), qPrintable(l));
        }
    }

    void cleanup() { m_nav.reset(); }

    void ekranVeAlanlar()
    {
        auto* s = yeniEkran();
        QCOMPARE(s->findChild<QLabel*>("titleBarTitle")->text(), QStringLiteral("Kullanıcı Kayıt"));
        QCOMPARE(s->sifreField()->echoMode(), QLineEdit::Password);
        QCOMPARE(s->dogrulamaDurumu(), QStringLiteral("Doğrula"));
        QVERIFY(s->dogrulaButton()->isEnabled());
        QVERIFY(!s->onayCheck()->isChecked());

        // Telephone: digits only, at most eleven.
        QTest::keyClicks(s->telefonField(), QStringLiteral("05a32-1 2345678999"));
        // Only digits pass and the twelfth one onwards is dropped: "05a32-1 2345678999" keeps
        // 0,5,3,2,1,2,3,4,5,6,7 and loses 8,9,9,9.
        QCOMPARE(s->telefonField()->text(), QStringLiteral("05321234567"));

        s->findChild<QPushButton*>("gizlilikLink")->click();
        s->findChild<QPushButton*>("kvkkLink")->click();
        QCOMPARE(launcher::recorded(),
                 (QStringList{"https://veltra.example/gizlilik", "https://veltra.example/kvkk"}));

        // The back arrow closes the screen.
        s->findChild<QToolButton*>("geriButton")->click();
        // Only GirisSayfasi remains under the navigator.
        QCOMPARE(m_nav->depth(), 1);
    }

    // The save button's checks come in a fixed order: consent first, then user name and password,
    // then the e-mail.
    void kaydetMesajlari()
    {
        auto* s = yeniEkran();
        s->kullaniciAdiField()->setText("ali");
        s->sifreField()->setText("pw");
        s->epostaField()->setText("ali@ornek.com");

        // Consent first, whatever else is filled in.
        s->kaydetButton()->click();
        QVERIFY(mesajVar(s, QStringLiteral("KVKK Metni ve Gizlilik Politikasını onaylayın")));

        s->onayCheck()->setChecked(true);
        s->sifreField()->clear();
        s->kaydetButton()->click();
        QVERIFY(mesajVar(s, QStringLiteral("Kullanıcı Adı ve şifre zorunludur")));

        // The e-mail field's own check shows under the field.
        s->sifreField()->setText("pw");
        // An empty address, one whose last part is a single letter, and a well-formed address that
        // has not been verified; each gets its own message.
        const QList<QPair<QString, QString>> cases{{"", "Lütfen Epostanızı Giriniz"},
                                                   {"ali@ornek.c", "Lütfen Geçerli Bir Eposta Giriniz"},
                                                   {"ali@ornek.com", "Lütfen Epostanızı Doğrulayınız"}};
        for (const auto& [mail, mesaj] : cases) {
            s->epostaField()->setText(mail);
            s->kaydetButton()->click();
            QVERIFY(s->epostaHataLabel()->isVisibleTo(s));
            QCOMPARE(s->epostaHataLabel()->text(), mesaj);
        }
        QCOMPARE(m_nav->top(), s);
        // No log line starts with "Kayıt", so no registration request went out.
        QCOMPARE(satirSayisi(QStringLiteral("Kayıt")), 0);  // nothing was sent
    }

    void dogrulaMesajlari()
    {
        auto* s = yeniEkran();
        const QList<QPair<QString, QString>> cases{{"", "Lütfen Epostanızı Giriniz"},
                                                   {"şule@ornek.com", "Lütfen Geçerli Bir Eposta Giriniz"}};
        for (const auto& [mail, mesaj] : cases) {
            s->epostaField()->setText(mail);
            s->dogrulaButton()->click();
            QVERIFY(mesajVar(s, mesaj));
        }
        QVERIFY(OverlayDialog::openDialogs(s).isEmpty());
    }

    void kodKutulari()
    {
        // The code dialog's boxes: one digit each, forward on a digit, back when emptied.
        auto* s = yeniEkran();
        const QString adres = benzersiz("kutu") + "@ornek.com";
        QVERIFY(!kodGonder(s, adres).isEmpty());
        auto* gonderildi = acikDialog(s, "kodGonderildiDialog");
        QCOMPARE(gonderildi->titleLabel()->text(), QStringLiteral("EPOSTANIZA KOD GÖNDERİLDİ"));
        // Unlike the success dialog in kayitBasarili, these dialogs do not close on a tap outside
        // them.
        QVERIFY(!gonderildi->dismissesOnOutsideTap());
        gonderildi->findChild<QPushButton*>("koduGirButton")->click();
        auto* d = acikDialog(s, "kodDialog");
        QVERIFY(d);
        QCOMPARE(d->titleLabel()->text(), QStringLiteral("E-posta Doğrulama"));
        QVERIFY(!d->dismissesOnOutsideTap());
        const auto k = kutular(d);
        QCOMPARE(k.size(), 6);
        k[0]->setFocus();
        // A letter is ignored and focus stays in the first box.
        QTest::keyClick(k[0], Qt::Key_A);
        QCOMPARE(k[0]->text(), QString());
        QTest::keyClick(k[0], Qt::Key_7);
        QCOMPARE(k[0]->text(), QStringLiteral("7"));
        QCOMPARE(QApplication::focusWidget(), k[1]);
        QTest::keyClick(k[1], Qt::Key_3);
        QCOMPARE(QApplication::focusWidget(), k[2]);
        QTest::keyClick(k[2], Qt::Key_Backspace);  // already empty: stays
        // This click goes to k[1] directly; erasing its digit empties the box and moves focus back
        // to k[0].
        QTest::keyClick(k[1], Qt::Key_Backspace);
        QCOMPARE(k[1]->text(), QString());
        QCOMPARE(QApplication::focusWidget(), k[0]);

        // "İptal" closes it; the status is unchanged.
        d->findChild<QPushButton*>("kodIptalButton")->click();
        QVERIFY(QTest::qWaitFor([&] { return !acikDialog(s, "kodDialog"); }, kWait));
        QCOMPARE(s->dogrulamaDurumu(), QStringLiteral("Doğrula"));
    }

    void kayitBasarili()
    {
        auto* s = yeniEkran();
        // A fresh user name makes the address and password unique in this run.
        const QString ad = benzersiz("yeni");
        const QString sifre = "Kayit-Parola-" + ad;
        const QString adres = ad + "@ornek.com.tr";
        doldur(s, ad, sifre);

        const QString kod = kodGonder(s, adres);
        QCOMPARE(kod.size(), 6);
        acikDialog(s, "kodGonderildiDialog")->findChild<QPushButton*>("koduGirButton")->click();
        auto* d = acikDialog(s, "kodDialog");
        QVERIFY(d);

        // Five digits are refused as incomplete before any comparison is made.
        QVERIFY(koduGir(s, d, kod.left(5)));
        QVERIFY(mesajVar(s, QStringLiteral("Lütfen Kodu Eksiksiz Giriniz")));
        QString yanlis = kod;
        // Only the last digit is changed, and it always differs: a code ending in 9 gives (9+1)%10
        // = 0, so "…9" becomes "…0".
        yanlis[5] = QChar(u'0' + (kod[5].digitValue() + 1) % 10);
        QVERIFY(koduGir(s, d, yanlis));
        QVERIFY(mesajVar(s, QStringLiteral("Lütfen Kodu Doğru Giriniz")));
        QCOMPARE(s->dogrulamaDurumu(), QStringLiteral("Doğrula"));
        // A wrong code leaves the dialog open for another try with the same boxes.
        QVERIFY(acikDialog(s, "kodDialog"));

        QVERIFY(koduGir(s, d, kod));
        QCOMPARE(s->dogrulamaDurumu(), QStringLiteral("Doğrulandı"));
        // Once the address is verified, the verify button stays disabled.
        QVERIFY(!s->dogrulaButton()->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return !acikDialog(s, "kodDialog"); }, kWait));

        s->onayCheck()->setChecked(true);
        // The count is taken before saving. Comparing it after login proves that exactly one
        // "Kayıt " line was written, despite the double click.
        const int kayitlar = satirSayisi(QStringLiteral("Kayıt "));
        QSignalSpy bitti(s, &KullaniciKayitSayfasi::kaydetmeBitti);
        s->kaydetButton()->click();
        s->kaydetButton()->click();  // a double press sends the account once
        QVERIFY(bitti.wait(kWait));
        // A successful save returns to the login page and shows the success dialog over it.
        auto* giris = qobject_cast<GirisSayfasi*>(m_nav->top());
        QVERIFY(giris);
        auto* ok = acikDialog(giris, "kayitBasariliDialog");
        QVERIFY(ok);
        QCOMPARE(ok->titleLabel()->text(), QStringLiteral("KAYIT İŞLEMİ BAŞARILI"));
        QVERIFY(ok->dismissesOnOutsideTap());

        // The account exists with "first last" as its name.
        auto login = awaitTask(vura::api::girisYap(ad, sifre), kWait);
        QVERIFY(login && login->ok() && (*login)->has_value());
        const vura::Json& cevap = ***login;
        QCOMPARE(cevap.value("statusCode", 0), 200);
        QCOMPARE(QString::fromStdString(cevap.value("adSoyad", std::string())), QStringLiteral("Şükrü Öztürk"));
        // Drops the token this login obtained before the next screen is built.
        vura::api::clearToken();
        QCOMPARE(satirSayisi(QStringLiteral("Kayıt ")), kayitlar + 1);

        // Its address is now taken.
        auto* ikinci = yeniEkran();
        ikinci->epostaField()->setText(adres);
        QSignalSpy bitti2(ikinci, &KullaniciKayitSayfasi::dogrulamaBitti);
        ikinci->dogrulaButton()->click();
        QVERIFY(bitti2.wait(kWait));
        QVERIFY(mesajVar(ikinci, QStringLiteral("Daha Önce Kaydedilmiş Eposta")));
        // A taken address gets only the message; no code dialog opens.
        QVERIFY(OverlayDialog::openDialogs(ikinci).isEmpty());
    }

    void reddedilenKayitFormuKorur()
    {
        // A user name that is already taken: the server refuses, the user is told so and
        // the form stays as it was, ready for another try.
        const QString ad = benzersiz("mevcut");
        // The user is seeded directly on the server under a different address, so only the user
        // name conflicts.
        QVERIFY(m_server.registerUser(ad, "Baska-Parola-1", ad + "@ilk.com", "İlk Sahip"));

        auto* s = yeniEkran();
        const QString sifre = "Kayit-Parola-" + ad;
        doldur(s, ad, sifre);
        // A fresh address makes verification pass, so the refusal can come only from the save
        // itself.
        QVERIFY(dogrula(s, ad + "@ikinci.com"));
        s->onayCheck()->setChecked(true);
        QSignalSpy bitti(s, &KullaniciKayitSayfasi::kaydetmeBitti);
        s->kaydetButton()->click();
        QVERIFY(bitti.wait(kWait));
        QVERIFY(mesajVar(s, QStringLiteral("Kayıt işlemi başarısız oldu")));
        QCOMPARE(m_nav->top(), s);
        QCOMPARE(s->kullaniciAdiField()->text(), ad);
        QCOMPARE(s->sifreField()->text(), sifre);
        QCOMPARE(s->epostaField()->text(), ad + "@ikinci.com");
        QCOMPARE(s->dogrulamaDurumu(), QStringLiteral("Doğrulandı"));
        QVERIFY(s->onayCheck()->isChecked());
        // m_nav->top() is still s here, so this checks that no dialog is left over the form.
        QVERIFY(OverlayDialog::openDialogs(m_nav->top()).isEmpty());
    }

    // A send that fails is said in red and closes whichever code dialog is open, so that
    // "Doğrula" can be pressed again; the server still stores the code, as before.
    void gonderilemeyenKodSoylenir_data()
    {
        QTest::addColumn<QByteArray>("ayar");      // the setting that breaks the send
        QTest::addColumn<QByteArray>("deger");
        QTest::addColumn<bool>("kodDialogundayken"); // the failure finds the code entry open
        QTest::newRow("sender refused, first dialog") << QByteArray("VURA_SMTP_SENDER") << kReddedilenGonderen.toUtf8() << false;
        QTest::newRow("sender refused, code entry") << QByteArray("VURA_SMTP_SENDER") << kReddedilenGonderen.toUtf8() << true;
        QTest::newRow("wrong SMTP password") << QByteArray("VURA_SMTP_PASSWORD") << QByteArray("yanlis-parola") << false;
        // An empty host value stands for missing mail settings.
        QTest::newRow("no mail settings") << QByteArray("VURA_SMTP_HOST") << QByteArray() << false;
    }

    void gonderilemeyenKodSoylenir()
    {
        QFETCH(QByteArray, ayar);
        QFETCH(QByteArray, deger);
        QFETCH(bool, kodDialogundayken);
        // Both the presence and the old value are kept, so eskisiniKoy can restore an unset
        // variable as unset.
        const bool vardi = qEnvironmentVariableIsSet(ayar.constData());
        const QByteArray eski = qgetenv(ayar.constData());
        auto eskisiniKoy = [&] {
            if (vardi) qputenv(ayar.constData(), eski);
            else qunsetenv(ayar.constData());
            vura::InstallSettings::reload();
        };
        qputenv(ayar.constData(), deger);
        vura::InstallSettings::reload();
        // The guard restores the setting even when a QVERIFY returns early from this test.
        auto geriAl = qScopeGuard(eskisiniKoy);

        auto* s = yeniEkran();
        const QString adres = benzersiz("smtp") + "@ornek.com";
        QSignalSpy gonderim(s, &KullaniciKayitSayfasi::epostaGonderimiBitti);
        QSignalSpy bitti(s, &KullaniciKayitSayfasi::dogrulamaBitti);
        s->epostaField()->setText(adres);
        s->dogrulaButton()->click();
        // The count check covers a signal emitted synchronously by click().
        QVERIFY(bitti.count() > 0 || bitti.wait(kWait));
        // The dialog opens at once, as with a send that works.
        if (gonderim.isEmpty()) {
            QVERIFY(acikDialog(s, "kodGonderildiDialog"));
            if (kodDialogundayken) {
                acikDialog(s, "kodGonderildiDialog")->findChild<QPushButton*>("koduGirButton")->click();
                QVERIFY(acikDialog(s, "kodDialog"));
            }
        }
        QVERIFY(gonderim.count() > 0 || gonderim.wait(kWait));
        // The first argument of epostaGonderimiBitti is false for a failed send.
        QCOMPARE(gonderim.first().first().toBool(), false);

        QVERIFY(OverlayDialog::openDialogs(s).isEmpty());
        QVERIFY(mesajVar(s, kGonderilemedi));
        // The message must come from a strip with kind "red", not only show up as visible text.
        const auto strips = s->window()->findChildren<QLabel*>(QStringLiteral("snackbar"));
        QVERIFY(std::any_of(strips.begin(), strips.end(), [](QLabel* l) {
            return l->text() == kGonderilemedi && l->property("kind").toString() == QLatin1String("red");
        }));
        // The mailer logs "Message not sent." on any failure, as test_mailer checks.
        QVERIFY(satirSayisi(QStringLiteral("Message not sent.")) > 0);
        QVERIFY(m_smtp.htmlTo(adres).isEmpty());
        QCOMPARE(s->dogrulamaDurumu(), QStringLiteral("Doğrula"));

        // "Doğrula" works again: with the mail settings mended the code arrives.
        geriAl.dismiss();
        eskisiniKoy();
        QVERIFY(s->dogrulaButton()->isEnabled());
        // The address is reused; kodGonder counts the zero earlier mails and waits for the new
        // one.
        QCOMPARE(kodGonder(s, adres).size(), 6);
        QVERIFY(acikDialog(s, "kodGonderildiDialog"));
    }

    // A send that works changes nothing: the dialog stays until the user moves on, and no
    // red message appears.
    void gonderilenKodDegistirmez()
    {
        auto* s = yeniEkran();
        const QString adres = benzersiz("iyi") + "@ornek.com";
        QSignalSpy gonderim(s, &KullaniciKayitSayfasi::epostaGonderimiBitti);
        QCOMPARE(kodGonder(s, adres).size(), 6);
        QVERIFY(gonderim.count() > 0 || gonderim.wait(kWait));
        QCOMPARE(gonderim.first().first().toBool(), true);
        QVERIFY(acikDialog(s, "kodGonderildiDialog"));
        QVERIFY(!snackbar::visibleTexts(s).contains(kGonderilemedi));
    }

    // Once the address is verified, a late failure of an earlier send shows nothing.
    void dogrulandiktanSonraHataGosterilmez()
    {
        // Only the first case shows the error: the first two arguments are equal and the third is
        // false. A true third argument, or unequal first arguments, hides it.
        QCOMPARE(KayitKurallari::gonderimHatasiGosterilir(1, 1, false), true);
        QCOMPARE(KayitKurallari::gonderimHatasiGosterilir(1, 1, true), false);
        QCOMPARE(KayitKurallari::gonderimHatasiGosterilir(1, 2, false), false);
    }

    // The form opens with the keyboard in its first field.
    void ilkAlandaOdak()
    {
        auto* s = yeniEkran();
        // The first field must actually hold focus before any typing is done.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(s->kullaniciAdiField()), kWait);
        // With a null widget, QTest sends the keys to the focused widget, so the text lands
        // wherever focus really is.
        QTest::keyClicks(nullptr, QStringLiteral("yazilan"));
        QCOMPARE(s->kullaniciAdiField()->text(), QStringLiteral("yazilan"));
    }
};

// QTEST_MAIN creates the QApplication the widgets need.
QTEST_MAIN(TestKullaniciKayit)
#include "test_kullanici_kayit.moc"
