#pragma once
#include "kullanicilar.h"

#include <QString>
#include <QStringList>
#include <optional>

// The registration screen's decisions, kept apart from its widgets so that they can be
// checked on their own: the e-mail pattern, the order and texts of the form checks, the
// joining of the six code boxes and the making of the code.
class KayitKurallari {
public:
    static inline const QString dogrulaMetni = QStringLiteral("Doğrula");
    static inline const QString dogrulandiMetni = QStringLiteral("Doğrulandı");
    // The verification e-mail could not be sent (refused, no connection, no mail settings).
    static inline const QString kodGonderilemediMetni =
        QStringLiteral("Doğrulama kodu gönderilemedi. Lütfen daha sonra tekrar deneyin.");

    // Whether a failed send is told to the user: only the latest send counts (an earlier
    // one's failure says nothing about the code now on its way), and never once the
    // address is verified.
    static bool gonderimHatasiGosterilir(int gonderim, int sonGonderim, bool dogrulandi)
    {
        return gonderim == sonGonderim && !dogrulandi;
    }

    // True when the whole text is an address: ^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}$
    // (case-sensitive; a trailing line break does not pass).
    static bool isValidEmail(const QString& text);

    // The e-mail field's own check, run when saving: empty, malformed, not verified.
    // Empty result: the field is fine.
    static QString epostaHatasi(const QString& eposta, bool dogrulandi);

    // The verify button's check before anything is sent. Empty result: go on.
    static QString dogrulaHatasi(const QString& eposta);

    // Where a refusal of "KAYDET" is shown.
    enum class Yer { Yok, KirmiziMesaj, Mesaj, EpostaAlani };
    struct Karar {
        Yer yer = Yer::Yok;     // Yok: the form may be sent
        QString mesaj;
        bool tamam() const { return yer == Yer::Yok; }
    };
    // "KAYDET": consent first, then user name and password, then the e-mail field.
    static Karar kaydetKarari(bool onay, const QString& kullaniciAdi, const QString& sifre,
                              const QString& eposta, bool dogrulandi);

    // The six boxes joined, or nullopt unless they hold exactly six decimal digits.
    static std::optional<QString> kodBirlestir(const QStringList& kutular);

    // Six decimal digits from the operating system's secure random source.
    static QString kodUret();

    // The new account as the server takes it: id 0, the time now, "first last".
    static Kullanicilar kayitKaydi(const QString& kullaniciAdi, const QString& sifre, const QString& isim,
                                   const QString& soyIsim, const QString& telefon, const QString& eposta);
};
