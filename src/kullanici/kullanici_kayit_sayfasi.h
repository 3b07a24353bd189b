#pragma once
#include "json_util.h"
#include "kullanicilar.h"
#include "result.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class OverlayDialog;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Registration of a new account: the user fills in the form, proves the e-mail address
// with a six-digit code mailed to it, accepts the privacy texts and saves.
//
// The dialog "EPOSTANIZA KOD GÖNDERİLDİ" opens at once while the e-mail is on its way. If
// the send fails, the user is told in red ("Doğrulama kodu gönderilemedi. Lütfen daha
// sonra tekrar deneyin.") and whichever code dialog is open closes, so "Doğrula" can be
// pressed again. The keyboard focus starts in the first field.
class KullaniciKayitSayfasi : public QWidget {
    Q_OBJECT
public:
    explicit KullaniciKayitSayfasi(QWidget* parent = nullptr);

    // The registration rules live in KayitKurallari; this is the screen's entry point.
    static bool isValidEmail(const QString& text);

    // Request 4: the reply when statusCode is 200 or 100.
    static QCoro::Task<vura::MaybeResult<vura::Json>> mailKontrol(QString adres);
    // Request 7: the reply when statusCode is 200 or 100.
    static QCoro::Task<vura::MaybeResult<vura::Json>> mailDogrula(QString adres, QString kod);
    // Request 5: the HTTP status of the server's answer (200 = account created).
    static QCoro::Task<vura::Result<int>> kullaniciKaydet(Kullanicilar kullanici);

    QLineEdit* kullaniciAdiField() const { return m_kullaniciAdi; }
    QLineEdit* sifreField() const { return m_sifre; }
    QLineEdit* isimField() const { return m_isim; }
    QLineEdit* soyIsimField() const { return m_soyIsim; }
    QLineEdit* telefonField() const { return m_telefon; }
    QLineEdit* epostaField() const { return m_eposta; }
    QPushButton* dogrulaButton() const { return m_dogrula; }
    QCheckBox* onayCheck() const { return m_onay; }
    QLabel* epostaHataLabel() const { return m_epostaHata; }
    QPushButton* kaydetButton() const { return m_kaydet; }
    QString dogrulamaDurumu() const;

    // The two dialogs of the verification; public so that they can be opened on their own.
    void _kodGonderildiDialog();
    void _kodDialog();

signals:
    // One press of a button has run to its end (tests wait for these).
    void dogrulamaBitti();
    void kodKontrolBitti();
    void kaydetmeBitti();
    // A verification e-mail has been sent or has failed (tests).
    void epostaGonderimiBitti(bool gonderildi);

private:
    QCoro::Task<void> _dogrula();
    QCoro::Task<void> _kodKontrol(QPointer<OverlayDialog> dialog, QList<QPointer<QLineEdit>> kutular);
    QCoro::Task<void> _kaydet();
    QCoro::Task<void> _epostaGonder(QString adres, QString kod, int gonderim);
    void _durumAyarla(const QString& durum);

    // Made when the screen opens; used for every mail sent from it. Never logged or shown.
    const QString m_kod;

    QLineEdit* m_kullaniciAdi = nullptr;
    QLineEdit* m_sifre = nullptr;
    QLineEdit* m_isim = nullptr;
    QLineEdit* m_soyIsim = nullptr;
    QLineEdit* m_telefon = nullptr;
    QLineEdit* m_eposta = nullptr;
    QPushButton* m_dogrula = nullptr;
    QLabel* m_epostaHata = nullptr;
    QCheckBox* m_onay = nullptr;
    QPushButton* m_kaydet = nullptr;
    bool m_kaydediliyor = false;  // an account is on its way to the server
    int m_gonderim = 0;           // number of the latest verification e-mail
    QPointer<OverlayDialog> m_kodGonderildi;
    QPointer<OverlayDialog> m_kodDialogu;
};
