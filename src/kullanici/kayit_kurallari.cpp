/*
 * Holds the registration form's rules as static functions with no widgets. When input passes, a
 * check returns an empty string, nullopt, or a Karar with Yer::Yok. Otherwise it returns the
 * message of the first rule that fails, in a fixed order.
 */
#include "kayit_kurallari.h"

#include "format.h"

#include <QRegularExpression>
#include <sodium.h>

bool KayitKurallari::isValidEmail(const QString& text)
{
    // anchoredPattern: the end anchor must not accept a final line break as PCRE's '$' would.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}")));
    return pattern.match(text).hasMatch();
}

QString KayitKurallari::epostaHatasi(const QString& eposta, bool dogrulandi)
{
    // The checks run in this order. An empty field never reports the pattern, and an unverified
    // address is reported only once it is well-formed.
    if (eposta.isEmpty()) return QStringLiteral("Lütfen Epostanızı Giriniz");
    if (!isValidEmail(eposta)) return QStringLiteral("Lütfen Geçerli Bir Eposta Giriniz");
    if (!dogrulandi) return QStringLiteral("Lütfen Epostanızı Doğrulayınız");
    return {};
}

QString KayitKurallari::dogrulaHatasi(const QString& eposta)
{
    if (eposta.isEmpty()) return QStringLiteral("Lütfen Epostanızı Giriniz");
    if (!isValidEmail(eposta)) return QStringLiteral("Lütfen Geçerli Bir Eposta Giriniz");
    return {};
}

KayitKurallari::Karar KayitKurallari::kaydetKarari(bool onay, const QString& kullaniciAdi, const QString& sifre,
                                                   const QString& eposta, bool dogrulandi)
{
    // Consent is checked first, so an unticked box hides every other problem on the form.
    if (!onay) return {Yer::KirmiziMesaj, QStringLiteral("KVKK Metni ve Gizlilik Politikasını onaylayın")};
    if (kullaniciAdi.isEmpty() || sifre.isEmpty())
        return {Yer::Mesaj, QStringLiteral("Kullanıcı Adı ve şifre zorunludur")};
    if (const QString e = epostaHatasi(eposta, dogrulandi); !e.isEmpty()) return {Yer::EpostaAlani, e};
    return {};
}

std::optional<QString> KayitKurallari::kodBirlestir(const QStringList& kutular)
{
    const QString kod = kutular.join(QString());
    // Only the total length counts: {"12","3","4","5","6",""} passes as "123456", while five
    // filled boxes fail.
    if (kod.size() != 6) return std::nullopt;
    for (const QChar c : kod)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    return kod;
}

QString KayitKurallari::kodUret()
{
    // sodium_init may run on every call; only a negative result, a failed initialisation, stops
    // the program.
    if (sodium_init() < 0) qFatal("libsodium could not be initialised");
    QString kod;
    // randombytes_uniform(10) gives each digit from 0 to 9 with equal chance. Leading zeros
    // therefore occur, and the code is still six characters.
    for (int i = 0; i < 6; ++i) kod += QChar(u'0' + char16_t(randombytes_uniform(10)));
    return kod;
}

Kullanicilar KayitKurallari::kayitKaydi(const QString& kullaniciAdi, const QString& sifre, const QString& isim,
                                        const QString& soyIsim, const QString& telefon, const QString& eposta)
{
    Kullanicilar k;
    k.id = 0;
    k.tarih = vura::fmt::isoNow();
    // The two parts are joined with one space even when one is empty: "Ali" and "" give "Ali ".
    k.adSoyad = isim + QLatin1Char(' ') + soyIsim;
    k.kullaniciAdi = kullaniciAdi;
    k.sifre = sifre;
    k.tel = telefon;
    k.mail = eposta;
    return k;
}
