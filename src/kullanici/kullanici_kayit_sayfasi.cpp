/*
 * Builds the registration form and runs its three asynchronous flows as coroutines: verifying the
 * e-mail (availability check, code notice, mail send), checking the entered code, and sending the
 * new account. The decisions come from KayitKurallari. The verified state lives only in the verify
 * button's text, which _durumAyarla sets and dogrulamaDurumu reads back. Each flow holds a
 * QPointer to the screen and returns right after an await if the screen is gone. The flows report
 * their end through signals such as dogrulamaBitti. m_gonderim numbers the mail sends so that only
 * the latest failure is reported.
 */
#include "kullanici_kayit_sayfasi.h"

#include "anasayfa/screen_registry.h"
#include "api.h"
#include "kayit_kurallari.h"
#include "log.h"
#include "mail/mailer.h"
#include "platform/launcher.h"
#include "settings.h"
#include "task_util.h"
#include "widgets/glyphs.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"
#include "widgets/title_bar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Accepts the key only as a JSON integer. A non-object, a missing key, or a value like 1.0 or "1"
// gives nullopt.
std::optional<qint64> tamSayi(const vura::Json& j, const char* key)
{
    if (!j.is_object()) return std::nullopt;
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<qint64>();
}

// A caption over its field, as a labelled text field.
QLineEdit* alan(QVBoxLayout* v, const QString& etiket, const QString& objectName, const QString& ipucu = {})
{
    auto* l = new QLabel(etiket);
    l->setStyleSheet(QStringLiteral("font-size: 13px; color: #555;"));
    auto* e = new QLineEdit;
    e->setObjectName(objectName);
    e->setAccessibleName(etiket);
    if (!ipucu.isEmpty()) e->setPlaceholderText(ipucu);
    e->setMinimumHeight(46);
    e->setStyleSheet(theme::textFieldStyle());
    l->setBuddy(e);
    v->addWidget(l);
    v->addWidget(e);
    return e;
}

QPushButton* linkButonu(const QString& text, const QString& objectName)
{
    // Makes a flat, borderless button styled as an underlined link; the caller connects its click.
    auto* b = new QPushButton(text);
    b->setObjectName(objectName);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: #1565C0; text-decoration: underline; font-weight: bold;"
                                    " font-size: 13pt; border: none; background: transparent; padding: 0; }"));
    return b;
}

// Detached helper: it owns its arguments, so it outlives the screen safely.
QCoro::Task<void> koduSakla(QString adres, QString kod)
{
    (void)co_await vura::api::kodEkle(std::move(adres), std::move(kod));  // failures are logged there
}

} // namespace

// One code per screen: m_kod is drawn here, and every later verification mails and stores this
// same code.
KullaniciKayitSayfasi::KullaniciKayitSayfasi(QWidget* parent)
    : QWidget(parent), m_kod(KayitKurallari::kodUret())
{
    setObjectName(QStringLiteral("kullaniciKayitSayfasi"));
    theme::makeWhite(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* bar = new TitleBar(QStringLiteral("Kullanıcı Kayıt"), true);
    bar->setObjectName(QStringLiteral("baslikCubugu"));
    // Back closes this screen even when it is the only one on the stack.
    bar->setPopsOnBack(false);
    // Removes this screen from whichever Navigator holds it; without a Navigator the press does
    // nothing.
    connect(bar, &TitleBar::backPressed, this, [this] {
        if (Navigator* nav = Navigator::of(this)) nav->remove(this);
    });
    root->addWidget(bar);

    // Scrollable body.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* govde = new QWidget;
    govde->setObjectName(QStringLiteral("kayitGovdesi"));
    auto* ortala = new QHBoxLayout(govde);
    auto* form = new QWidget;
    // The form is capped at 720 pixels and centred between two equal stretches, taking 4 of 6
    // shares of the width.
    form->setMaximumWidth(720);
    ortala->addStretch(1);
    ortala->addWidget(form, 4);
    ortala->addStretch(1);
    auto* v = new QVBoxLayout(form);
    v->setContentsMargins(8, 16, 8, 24);
    v->setSpacing(6);

    m_kullaniciAdi = alan(v, QStringLiteral("Kullanıcı Adı"), QStringLiteral("kullaniciAdiField"));
    v->addSpacing(6);
    m_sifre = alan(v, QStringLiteral("Şifre"), QStringLiteral("sifreField"));
    m_sifre->setEchoMode(QLineEdit::Password);
    v->addSpacing(6);
    m_isim = alan(v, QStringLiteral("İsim"), QStringLiteral("isimField"));
    v->addSpacing(6);
    m_soyIsim = alan(v, QStringLiteral("Soy İsim"), QStringLiteral("soyIsimField"));
    v->addSpacing(6);
    m_telefon = alan(v, QStringLiteral("Telefon"), QStringLiteral("telefonField"), QStringLiteral("05321234567"));
    m_telefon->setMaxLength(11);
    m_telefon->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // The validator lets through at most 11 ASCII digits, matching setMaxLength. An empty field is
    // also acceptable to it.
    m_telefon->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,11}")), m_telefon));
    v->addSpacing(6);

    m_eposta = alan(v, QStringLiteral("E-posta"), QStringLiteral("epostaField"), QStringLiteral("ornek@eposta.com"));
    m_eposta->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    // The status button sits at the end of the field, inside its frame.
    m_dogrula = new QPushButton(KayitKurallari::dogrulaMetni, m_eposta);
    m_dogrula->setObjectName(QStringLiteral("dogrulaButton"));
    m_dogrula->setCursor(Qt::PointingHandCursor);
    m_dogrula->setStyleSheet(QStringLiteral(
        "QPushButton { color: #673AB7; font-weight: bold; font-size: 14px; border: none; background: transparent;"
        " padding: 0 10px; } QPushButton:disabled { color: #2E7D32; }"));
    auto* epostaIc = new QHBoxLayout(m_eposta);
    epostaIc->setContentsMargins(0, 0, 4, 0);
    epostaIc->addStretch(1);
    epostaIc->addWidget(m_dogrula);
    // The right text margin keeps typed text from running under the button.
    m_eposta->setTextMargins(0, 0, 110, 0);
    // Every click starts its own _dogrula coroutine. The button is disabled only once the address
    // is verified.
    connect(m_dogrula, &QPushButton::clicked, this, [this] { vura::spawn(_dogrula()); });
    m_epostaHata = new QLabel;
    m_epostaHata->setObjectName(QStringLiteral("epostaHataLabel"));
    m_epostaHata->setStyleSheet(QStringLiteral("color: #B3261E; font-size: 13px;"));
    // Hidden until _kaydet finds an e-mail problem.
    m_epostaHata->hide();
    v->addWidget(m_epostaHata);
    v->addSpacing(10);

    // Consent: a leading check box whose label is the two links.
    const auto& s = vura::InstallSettings::get();
    auto* onaySatiri = new QHBoxLayout;
    m_onay = new QCheckBox;
    m_onay->setObjectName(QStringLiteral("onayCheck"));
    m_onay->setAccessibleName(QStringLiteral("Gizlilik Politikası & KVKK Metni"));
    m_onay->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 22px; height: 22px; }"));
    auto* gizlilik = linkButonu(QStringLiteral("Gizlilik Politikası"), QStringLiteral("gizlilikLink"));
    auto* ve = new QLabel(QStringLiteral(" & "));
    ve->setStyleSheet(QStringLiteral("font-size: 13pt;"));
    auto* kvkk = linkButonu(QStringLiteral("KVKK Metni"), QStringLiteral("kvkkLink"));
    // Each link captures its address from the install settings when the screen is built.
    connect(gizlilik, &QPushButton::clicked, this, [u = s.privacyUrl] { launcher::openUrl(u); });
    connect(kvkk, &QPushButton::clicked, this, [u = s.kvkkUrl] { launcher::openUrl(u); });
    onaySatiri->addWidget(m_onay);
    onaySatiri->addWidget(gizlilik);
    onaySatiri->addWidget(ve);
    onaySatiri->addWidget(kvkk);
    onaySatiri->addStretch(1);
    v->addLayout(onaySatiri);
    v->addSpacing(14);

    m_kaydet = new QPushButton(QStringLiteral("KAYDET"));
    m_kaydet->setObjectName(QStringLiteral("kaydetButton"));
    m_kaydet->setCursor(Qt::PointingHandCursor);
    m_kaydet->setIcon(glyphs::icon(glyphs::Glyph::Save, Qt::white, 26));
    m_kaydet->setIconSize(QSize(26, 26));
    m_kaydet->setMinimumHeight(60);
    m_kaydet->setStyleSheet(QStringLiteral(
        "QPushButton { background: #48D854; color: white; font-weight: bold; font-size: 18pt; border: none;"
        " border-radius: 12px; padding: 10px; } QPushButton:hover { background: #3CC248; }"));
    // Presses are not blocked here; _kaydet itself ignores a press while an account is being sent.
    connect(m_kaydet, &QPushButton::clicked, this, [this] { vura::spawn(_kaydet()); });
    v->addWidget(m_kaydet);
    v->addStretch(1);

    scroll->setWidget(govde);
    root->addWidget(scroll, 1);

    // Typing starts in the first field, not on the back arrow.
    setFocusProxy(m_kullaniciAdi);
}

bool KullaniciKayitSayfasi::isValidEmail(const QString& text) { return KayitKurallari::isValidEmail(text); }

// The verified state is the button's text: text equal to dogrulandiMetni means verified.
QString KullaniciKayitSayfasi::dogrulamaDurumu() const { return m_dogrula->text(); }

void KullaniciKayitSayfasi::_durumAyarla(const QString& durum)
{
    m_dogrula->setText(durum);
    // Once verified, the button is disabled and takes its disabled style, so no further
    // verification can be started from it.
    m_dogrula->setEnabled(durum != KayitKurallari::dogrulandiMetni);
}

// The three request members only forward to vura::api, with their arguments moved in.
QCoro::Task<vura::MaybeResult<vura::Json>> KullaniciKayitSayfasi::mailKontrol(QString adres)
{
    co_return co_await vura::api::mailKontrol(std::move(adres));
}

QCoro::Task<vura::MaybeResult<vura::Json>> KullaniciKayitSayfasi::mailDogrula(QString adres, QString kod)
{
    co_return co_await vura::api::mailDogrula(std::move(adres), std::move(kod));
}

QCoro::Task<vura::Result<int>> KullaniciKayitSayfasi::kullaniciKaydet(Kullanicilar kullanici)
{
    co_return co_await vura::api::kullaniciKaydet(std::move(kullanici));
}

QCoro::Task<void> KullaniciKayitSayfasi::_dogrula()
{
    // Guards every await: after each one the coroutine returns at once if the screen was destroyed
    // in the meantime.
    QPointer<KullaniciKayitSayfasi> self(this);
    const QString adres = m_eposta->text();
    // An empty or malformed address gets a message and no request.
    if (const QString hata = KayitKurallari::dogrulaHatasi(adres); !hata.isEmpty()) {
        snackbar::show(this, hata, snackbar::Kind::Plain, 4);
        emit dogrulamaBitti();
        co_return;
    }

    const auto kontrol = co_await mailKontrol(adres);
    if (!self) co_return;
    // A failure or an unexpected reply was logged by the request; the screen stays as it is.
    if (!kontrol.ok() || !kontrol->has_value()) {
        emit dogrulamaBitti();
        co_return;
    }
    // The reply must hold an integer under mailKontrol. A nonzero value means the address is
    // already registered, and no code is sent.
    const auto kayitli = tamSayi(**kontrol, "mailKontrol");
    if (!kayitli) {
        emit dogrulamaBitti();
        co_return;
    }
    if (*kayitli != 0) {
        snackbar::show(this, QStringLiteral("Daha Önce Kaydedilmiş Eposta"), snackbar::Kind::Plain, 4);
        emit dogrulamaBitti();
        co_return;
    }

    // The dialog first: a send that fails at once (no mail settings) must find it to close.
    _kodGonderildiDialog();
    // The mail and the server's copy of the code go out independently of the dialog.
    vura::spawn(_epostaGonder(adres, m_kod, ++m_gonderim));
    // Not awaited: the notice is already open and dogrulamaBitti follows at once, before the mail
    // or the store finishes.
    vura::spawn(koduSakla(adres, m_kod));
    emit dogrulamaBitti();
}

// Waits for the mail. On failure it closes the code dialogs still referenced and shows the red
// message, unless a newer send exists or the address was verified in the meantime.
QCoro::Task<void> KullaniciKayitSayfasi::_epostaGonder(QString adres, QString kod, int gonderim)
{
    QPointer<KullaniciKayitSayfasi> self(this);
    const vura::mail::SendReport rapor = co_await vura::mail::sendEmail(std::move(adres), std::move(kod));  // logs its outcome
    if (!self) co_return;
    // Example: sends 1 and 2 both fail. Send 1, finishing after send 2 began, compares 1 with
    // m_gonderim 2 and stays silent.
    if (!rapor.sent
        && KayitKurallari::gonderimHatasiGosterilir(gonderim, m_gonderim,
                                                    dogrulamaDurumu() == KayitKurallari::dogrulandiMetni)) {
        // No code is coming: do not leave the user waiting for one.
        if (m_kodGonderildi) m_kodGonderildi->closeDialog();
        if (m_kodDialogu) m_kodDialogu->closeDialog();
        snackbar::red(this, KayitKurallari::kodGonderilemediMetni, 4);
    }
    // Emitted on success and on failure, even when no message was shown.
    emit epostaGonderimiBitti(rapor.sent);
}

// Opens the "code sent" notice. Its two buttons either move on to the code dialog or just close
// the notice.
void KullaniciKayitSayfasi::_kodGonderildiDialog()
{
    auto* d = new OverlayDialog(this, QStringLiteral("EPOSTANIZA KOD GÖNDERİLDİ"), false);
    d->setObjectName(QStringLiteral("kodGonderildiDialog"));
    // Kept so that a failed send can close this notice; each verification replaces it with the
    // newest one.
    m_kodGonderildi = d;
    // The QPointer lets the button handlers skip closing a dialog that no longer exists.
    QPointer<OverlayDialog> dp(d);
    auto* gir = d->addButton(QStringLiteral("KODU GİR"), QStringLiteral("koduGirButton"));
    auto* iptal = d->addButton(QStringLiteral("İPTAL"), QStringLiteral("iptalButton"));
    connect(gir, &QPushButton::clicked, this, [this, dp] {
        if (dp) dp->closeDialog();
        _kodDialog();
    });
    connect(iptal, &QPushButton::clicked, this, [dp] {
        if (dp) dp->closeDialog();
    });
    d->open();
}

void KullaniciKayitSayfasi::_kodDialog()
{
    // Each call builds a new dialog with six empty boxes, and m_kodDialogu follows the newest one.
    auto* d = new OverlayDialog(this, QStringLiteral("E-posta Doğrulama"), false);
    d->setObjectName(QStringLiteral("kodDialog"));
    m_kodDialogu = d;
    auto* aciklama = new QLabel(QStringLiteral("E-postanıza gönderilen 6 haneli kodu girin."));
    aciklama->setWordWrap(true);
    d->body()->addWidget(aciklama);

    auto* satir = new QHBoxLayout;
    satir->setSpacing(8);
    QList<QLineEdit*> kutular;
    for (int i = 0; i < 6; ++i) {
        auto* k = new QLineEdit;
        k->setObjectName(QStringLiteral("kodKutusu%1").arg(i + 1));
        k->setAccessibleName(QStringLiteral("Kod hanesi %1").arg(i + 1));
        k->setMaxLength(1);
        // One ASCII digit per box: a maximum length of 1 with a validator that accepts only 0 to
        // 9.
        k->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]")), k));
        k->setInputMethodHints(Qt::ImhDigitsOnly);
        k->setAlignment(Qt::AlignCenter);
        k->setFixedSize(48, 56);
        k->setStyleSheet(theme::textFieldStyle(QStringLiteral("font-size: 22px; font-weight: bold;")));
        satir->addWidget(k);
        kutular << k;
    }
    for (int i = 0; i < 6; ++i) {
        QLineEdit* k = kutular[i];
        QLineEdit* sonraki = i < 5 ? kutular[i + 1] : nullptr;
        QLineEdit* onceki = i > 0 ? kutular[i - 1] : nullptr;
        // textEdited fires only on the user's edits. Typing a digit moves focus to the next box
        // and clearing a box moves it back; the last box and the first box keep focus.
        connect(k, &QLineEdit::textEdited, k, [sonraki, onceki](const QString& t) {
            if (t.size() == 1 && sonraki) sonraki->setFocus();
            else if (t.isEmpty() && onceki) onceki->setFocus();
        });
    }
    d->body()->addLayout(satir);

    auto* tamam = d->addButton(QStringLiteral("Tamam"), QStringLiteral("tamamButton"));
    auto* iptal = d->addButton(QStringLiteral("İptal"), QStringLiteral("kodIptalButton"));
    QPointer<OverlayDialog> dp(d);
    // The Tamam handler holds QPointers, so a box destroyed before the check is read as empty
    // rather than dangling.
    QList<QPointer<QLineEdit>> kutuRef;
    for (QLineEdit* k : kutular) kutuRef << QPointer<QLineEdit>(k);
    connect(tamam, &QPushButton::clicked, this, [this, dp, kutuRef] { vura::spawn(_kodKontrol(dp, kutuRef)); });
    connect(iptal, &QPushButton::clicked, this, [dp] {
        if (dp) dp->closeDialog();
    });
    d->open();
    // Focus goes to the first box after opening, so typing starts there.
    kutular.first()->setFocus();
}

QCoro::Task<void> KullaniciKayitSayfasi::_kodKontrol(QPointer<OverlayDialog> dialog, QList<QPointer<QLineEdit>> kutular)
{
    QPointer<KullaniciKayitSayfasi> self(this);
    QStringList haneler;
    // Example: a destroyed or empty box adds "", the joined code has five characters, and
    // kodBirlestir refuses it.
    for (const auto& k : kutular) haneler << (k ? k->text() : QString());
    const auto kod = KayitKurallari::kodBirlestir(haneler);
    if (!kod) {
        snackbar::show(this, QStringLiteral("Lütfen Kodu Eksiksiz Giriniz"), snackbar::Kind::Plain, 4);
        emit kodKontrolBitti();
        co_return;
    }

    // The code is checked against the address now in the e-mail field.
    const auto cevap = co_await mailDogrula(m_eposta->text(), *kod);
    if (!self) co_return;
    if (cevap.ok() && cevap->has_value()) {
        // statusCode 100 shows the wrong-code message. 200 marks the address verified and closes
        // the dialog. Any other reply, or a failed request, leaves the dialog open with no message
        // here.
        const auto durum = tamSayi(**cevap, "statusCode");
        if (durum == 100) {
            snackbar::show(this, QStringLiteral("Lütfen Kodu Doğru Giriniz"), snackbar::Kind::Plain, 4);
        } else if (durum == 200) {
            _durumAyarla(KayitKurallari::dogrulandiMetni);
            if (dialog) dialog->closeDialog();
        }
    }
    emit kodKontrolBitti();
}

QCoro::Task<void> KullaniciKayitSayfasi::_kaydet()
{
    QPointer<KullaniciKayitSayfasi> self(this);
    // The decision reads the verified flag from the verify button's text.
    const auto karar = KayitKurallari::kaydetKarari(m_onay->isChecked(), m_kullaniciAdi->text(), m_sifre->text(),
                                                    m_eposta->text(),
                                                    dogrulamaDurumu() == KayitKurallari::dogrulandiMetni);
    // The field's own message is shown only by its check, and cleared when it passes.
    if (karar.yer != KayitKurallari::Yer::KirmiziMesaj && karar.yer != KayitKurallari::Yer::Mesaj) {
        // Example: an unverified address gives EpostaAlani and shows its message under the field,
        // and a passing form gives Yok and hides the label. Consent and missing-field refusals
        // leave the label as it was.
        m_epostaHata->setText(karar.yer == KayitKurallari::Yer::EpostaAlani ? karar.mesaj : QString());
        m_epostaHata->setVisible(karar.yer == KayitKurallari::Yer::EpostaAlani);
    }
    // Each refusal ends the press here, without any request.
    switch (karar.yer) {
    case KayitKurallari::Yer::KirmiziMesaj:
        snackbar::show(this, karar.mesaj, snackbar::Kind::Red, 4);
        emit kaydetmeBitti();
        co_return;
    case KayitKurallari::Yer::Mesaj:
        snackbar::show(this, karar.mesaj, snackbar::Kind::Plain, 4);
        emit kaydetmeBitti();
        co_return;
    case KayitKurallari::Yer::EpostaAlani:
        emit kaydetmeBitti();
        co_return;
    case KayitKurallari::Yer::Yok:
        break;
    }

    // A second press while the account is being sent would send it twice and report the
    // server's duplicate refusal over the success of the first.
    if (m_kaydediliyor) co_return;
    m_kaydediliyor = true;
    const auto kayit = co_await kullaniciKaydet(KayitKurallari::kayitKaydi(
        m_kullaniciAdi->text(), m_sifre->text(), m_isim->text(), m_soyIsim->text(), m_telefon->text(),
        m_eposta->text()));
    if (!self) co_return;
    // Cleared only after the reply, so a press made during the request was ignored, not queued.
    m_kaydediliyor = false;
    // Only an account the server accepted is reported as created; anything else keeps the
    // form as it is so the user can correct it and try again.
    if (!kayit.ok() || *kayit != 200) {
        snackbar::show(this, QStringLiteral("Kayıt işlemi başarısız oldu"), snackbar::Kind::Red, 4);
        emit kaydetmeBitti();
        co_return;
    }

    // Looks up the login screen's factory by the name registerHesapScreens gives it. If the
    // factory or the Navigator is missing, nothing is pushed.
    const auto girisEkrani = screen_registry::plainScreen(QStringLiteral("GirisSayfasi"));
    if (Navigator* nav = Navigator::of(this); nav && girisEkrani) {
        QWidget* giris = girisEkrani();
        nav->push(giris);
        // The success dialog is parented to the new login screen, so it opens over that screen.
        auto* d = new OverlayDialog(giris, QStringLiteral("KAYIT İŞLEMİ BAŞARILI"), true);
        d->setObjectName(QStringLiteral("kayitBasariliDialog"));
        d->open();
    }
    // Emitted whether or not the login screen could be shown.
    emit kaydetmeBitti();
}
