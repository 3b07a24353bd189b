// The registration screen's decisions without any widget: the e-mail pattern, the order
// and texts of the save checks, the joining of the code boxes and the code itself.
#include "kullanici/kayit_kurallari.h"

#include <QSet>
#include <QtTest>

// Each slot pairs a data table with a check against one static KayitKurallari function, so no
// screen or widget is involved.
class TestKayitKurallari : public QObject {
    Q_OBJECT
private slots:
    // The rows accept only ASCII letters and exactly one @ with a non-empty local part. The domain
    // needs a dot, and the final label must be at least two letters. No blank or line break is
    // allowed anywhere, and upper case passes.
    void isValidEmail_data()
    {
        QTest::addColumn<QString>("adres");
        QTest::addColumn<bool>("gecerli");
        QTest::newRow("plain") << "ali.veli@ornek.com" << true;
        QTest::newRow("two-letter tld") << "a@b.tr" << true;
        QTest::newRow("sub domains and tags") << "a_b+x%y-z@mail.ornek.com.tr" << true;
        QTest::newRow("one-letter tld") << "a@b.c" << false;
        QTest::newRow("turkish letter local") << "şule@ornek.com" << false;
        QTest::newRow("turkish letter domain") << "ali@örnek.com" << false;
        QTest::newRow("turkish letter tld") << "ali@ornek.cöm" << false;
        QTest::newRow("digit in tld") << "ali@ornek.c0m" << false;
        QTest::newRow("no at") << "ali.ornek.com" << false;
        QTest::newRow("two ats") << "a@b@ornek.com" << false;
        QTest::newRow("no domain dot") << "ali@ornekcom" << false;
        QTest::newRow("empty local") << "@ornek.com" << false;
        QTest::newRow("blank inside") << "ali veli@ornek.com" << false;
        QTest::newRow("leading blank") << " ali@ornek.com" << false;
        // This row and "second line" catch a pattern that stops matching at a line end instead of
        // at the end of the whole string.
        QTest::newRow("trailing newline") << "ali@ornek.com\n" << false;
        QTest::newRow("trailing blank") << "ali@ornek.com " << false;
        QTest::newRow("second line") << "ali@ornek.com\nx@y.zz" << false;
        QTest::newRow("upper case") << "ALI@ORNEK.COM" << true;
        QTest::newRow("empty") << "" << false;
    }
    void isValidEmail()
    {
        QFETCH(QString, adres);
        QFETCH(bool, gecerli);
        QCOMPARE(KayitKurallari::isValidEmail(adres), gecerli);
    }

    // The rows fix the order of checks: consent, then name and password, then an empty mail, a
    // malformed mail and finally verification. The first failure decides both where the message
    // goes and its text.
    void kaydetKarari_data()
    {
        using Y = KayitKurallari::Yer;
        QTest::addColumn<bool>("onay");
        QTest::addColumn<QString>("ad");
        QTest::addColumn<QString>("sifre");
        QTest::addColumn<QString>("eposta");
        QTest::addColumn<bool>("dogrulandi");
        QTest::addColumn<int>("yer");
        QTest::addColumn<QString>("mesaj");
        const QString kvkk = QStringLiteral("KVKK Metni ve Gizlilik Politikasını onaylayın");
        const QString zorunlu = QStringLiteral("Kullanıcı Adı ve şifre zorunludur");
        // Consent is checked before anything else, whatever is filled in.
        QTest::newRow("no consent, all else empty") << false << "" << "" << "" << false << int(Y::KirmiziMesaj) << kvkk;
        QTest::newRow("no consent, all else fine")
            << false << "ali" << "pw" << "a@b.com" << true << int(Y::KirmiziMesaj) << kvkk;
        QTest::newRow("password empty") << true << "ali" << "" << "a@b.com" << true << int(Y::Mesaj) << zorunlu;
        QTest::newRow("user empty") << true << "" << "pw" << "a@b.com" << true << int(Y::Mesaj) << zorunlu;
        // Name and password come before the e-mail field's own check.
        QTest::newRow("both empty, bad mail") << true << "" << "" << "x" << false << int(Y::Mesaj) << zorunlu;
        // An empty mail reports "enter" even though dogrulandi is false, because emptiness is
        // checked before verification.
        QTest::newRow("mail empty")
            << true << "ali" << "pw" << "" << false << int(Y::EpostaAlani) << "Lütfen Epostanızı Giriniz";
        QTest::newRow("mail malformed")
            << true << "ali" << "pw" << "a@b.c" << true << int(Y::EpostaAlani) << "Lütfen Geçerli Bir Eposta Giriniz";
        QTest::newRow("mail not verified")
            << true << "ali" << "pw" << "a@b.com" << false << int(Y::EpostaAlani) << "Lütfen Epostanızı Doğrulayınız";
        // Yok with an empty message is the only outcome that lets the save go ahead.
        QTest::newRow("all fine") << true << "ali" << "pw" << "a@b.com" << true << int(Y::Yok) << "";
    }
    void kaydetKarari()
    {
        QFETCH(bool, onay);
        QFETCH(QString, ad);
        QFETCH(QString, sifre);
        QFETCH(QString, eposta);
        QFETCH(bool, dogrulandi);
        QFETCH(int, yer);
        QFETCH(QString, mesaj);
        const auto k = KayitKurallari::kaydetKarari(onay, ad, sifre, eposta, dogrulandi);
        QCOMPARE(int(k.yer), yer);
        QCOMPARE(k.mesaj, mesaj);
    }

    // These are the same texts as the mail-field checks above. A valid address gives a null
    // QString instead of a message.
    void dogrulaHatasi()
    {
        QCOMPARE(KayitKurallari::dogrulaHatasi(""), QStringLiteral("Lütfen Epostanızı Giriniz"));
        QCOMPARE(KayitKurallari::dogrulaHatasi("ali@ornek"), QStringLiteral("Lütfen Geçerli Bir Eposta Giriniz"));
        QCOMPARE(KayitKurallari::dogrulaHatasi("ali@ornek.com"), QString());
    }

    // A code exists only when all six boxes each hold one digit. Otherwise kodBirlestir returns
    // nothing, which value_or turns into "".
    void kodBirlestir_data()
    {
        QTest::addColumn<QStringList>("kutular");
        QTest::addColumn<QString>("kod");  // "" = no code
        QTest::newRow("six digits") << QStringList{"0", "1", "2", "3", "4", "5"} << "012345";
        QTest::newRow("five digits") << QStringList{"0", "1", "2", "3", "4", ""} << "";
        QTest::newRow("gap in the middle") << QStringList{"0", "1", "", "3", "4", "5"} << "";
        QTest::newRow("all empty") << QStringList{"", "", "", "", "", ""} << "";
        QTest::newRow("a letter") << QStringList{"0", "1", "a", "3", "4", "5"} << "";
        // This character counts as a digit to QChar::isDigit but is not ASCII, so a check on
        // isDigit alone would accept it.
        QTest::newRow("arabic-indic digit") << QStringList{"0", "1", QString(QChar(0x0663)), "3", "4", "5"} << "";
    }
    void kodBirlestir()
    {
        QFETCH(QStringList, kutular);
        QFETCH(QString, kod);
        const auto k = KayitKurallari::kodBirlestir(kutular);
        QCOMPARE(k.value_or(QString()), kod);
    }

    // With fair draws, one position misses a given digit in 400 tries with chance 0.9^400, about
    // 5e-19. Across 10 digits and 6 positions that is about 3e-17, so a failure points to a biased
    // generator.
    void kodUret()
    {
        // Six ASCII digits; over many draws every digit shows up in every position.
        QList<QSet<QChar>> seen(6);
        for (int i = 0; i < 400; ++i) {
            const QString k = KayitKurallari::kodUret();
            QCOMPARE(k.size(), 6);
            // Feeding each drawn character back through kodBirlestir proves that every character
            // is an ASCII digit.
            QVERIFY(KayitKurallari::kodBirlestir({k.mid(0, 1), k.mid(1, 1), k.mid(2, 1), k.mid(3, 1), k.mid(4, 1),
                                                  k.mid(5, 1)}));
            for (int p = 0; p < 6; ++p) seen[p].insert(k[p]);
        }
        for (int p = 0; p < 6; ++p) QCOMPARE(seen[p].size(), 10);
    }

    void kayitKaydi()
    {
        // adSoyad is first name, one blank, surname, even when one part is empty.
        const auto k = KayitKurallari::kayitKaydi("ali", "pw", "Ali", "", "05321234567", "a@b.com");
        // A new record carries id 0.
        QCOMPARE(k.id, 0);
        QCOMPARE(k.adSoyad, QStringLiteral("Ali "));
        QCOMPARE(KayitKurallari::kayitKaydi("a", "b", "", "Veli", "", "").adSoyad, QStringLiteral(" Veli"));
        QCOMPARE(k.kullaniciAdi, QStringLiteral("ali"));
        QCOMPARE(k.sifre, QStringLiteral("pw"));
        QCOMPARE(k.tel, QStringLiteral("05321234567"));
        QCOMPARE(k.mail, QStringLiteral("a@b.com"));
        // tarih must be a date, a T and a time with optional fractional seconds. Nothing may
        // follow, so a zone suffix fails the match.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?$")).match(k.tarih).hasMatch());
    }
};

QTEST_GUILESS_MAIN(TestKayitKurallari)
#include "test_kayit_kurallari.moc"
