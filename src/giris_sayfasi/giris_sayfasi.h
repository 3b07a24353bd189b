#pragma once
#include "json_util.h"
#include "result.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The login screen: the program's first screen and the one shown again after logging out
// or registering. Logs in with user name and password (or the demo account), can remember
// the login on this computer and then opens the home screen with the user's id.
//
// Re-login form: shown by the application over the current screens when the server has
// ended the session. The user name is the session's and cannot be changed, the message
// "Oturumunuzun süresi doldu. Lütfen tekrar giriş yapın." stands above the fields, there
// is no demo or registration button, and "Çıkış" logs out as the home screen does. A
// successful login of that user closes only this form, so the screens under it continue
// as they were.
//
// When the server cannot be reached (no reply, timeout, 5xx; never on a refusal or a 429),
// the login is checked against what this till keeps of the user's earlier online logins
// (cevrimdisi_giris.h); let in, the home screen opens as after an online login and the
// till works offline (core/baglanti/baglanti.h). Otherwise the reason stands above the
// fields ("cevrimdisiMesaji") until the next attempt. Every online login of the main form
// (the demo account's too) renews what is kept. The re-login form is online only.
//
// The keyboard focus starts in "Kullanıcı Adı" (in the password field in the re-login
// form). Object names: "oturumMesaji", "cikisButton" (re-login form only),
// "cevrimdisiMesaji".
class GirisSayfasi : public QWidget {
    Q_OBJECT
public:
    explicit GirisSayfasi(QWidget* parent = nullptr);
    struct YenidenGiris {
        QString kullaniciAdi;  // the user whose session ended
    };
    explicit GirisSayfasi(YenidenGiris yenidenGiris, QWidget* parent = nullptr);

    bool yenidenGirisFormu() const { return m_yenidenGiris; }
    // Request 1: the reply when its statusCode is 200 or 100; nullopt for another value.
    static QCoro::Task<vura::MaybeResult<vura::Json>> girisYap(QString kullaniciAdi, QString sifre);
    // Request 2: the decoded reply.
    static QCoro::Task<vura::Result<vura::Json>> kullaniciGetir(qint64 id);

    // Writes the remembered login (flag set) or removes it (flag clear). The password is
    // stored only in protected form; without a secret service it is not stored at all.
    QCoro::Task<void> rememberMe();
    // Reads the remembered login into the fields; runs once when the screen opens.
    QCoro::Task<void> loadRememberData();
    // Opens a link with the operating system.
    void _launchURL(const QString& url);

    // Set once loadRememberData() has filled the fields (tests wait for it).
    bool rememberDataLoaded() const { return m_loaded; }

    QLineEdit* kullaniciAdiField() const { return m_kullaniciAdi; }
    QLineEdit* sifreField() const { return m_sifre; }
    QCheckBox* beniHatirlaCheck() const { return m_beniHatirla; }
    QLabel* cevrimdisiMesaji() const { return m_cevrimdisiMesaji; }

signals:
    void rememberDataReady();
    // A login attempt has started (tests count them).
    void girisDenemesiBasladi();
    // One login attempt has ended, whatever its outcome (tests).
    void girisDenemesiBitti();

private:
    void _kur();
    QCoro::Task<void> _girisYap(QString kullaniciAdi, QString sifre);
    QCoro::Task<void> _cevrimdisiGirisYap(QString kullaniciAdi, QString sifre);
    QCoro::Task<void> _anasayfayaGec(QString adSoyad, qint64 kullaniciId);
    void _cikis();
    void _sifreGorunurlukDegistir();
    QWidget* _solPanel();
    QWidget* _sagPanel();

    QLineEdit* m_kullaniciAdi = nullptr;
    QLineEdit* m_sifre = nullptr;
    QAction* m_gozAction = nullptr;
    QCheckBox* m_beniHatirla = nullptr;
    QLabel* m_cevrimdisiMesaji = nullptr;
    bool m_sifreGizli = true;
    bool m_loaded = false;
    bool m_yenidenGiris = false;
    bool m_girisSuruyor = false;  // a login is running: further presses start nothing
    QString m_oturumKullanicisi;
};
