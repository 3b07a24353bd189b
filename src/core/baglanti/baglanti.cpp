#include "baglanti.h"

#include "api.h"
#include "http_exchange.h"
#include "katalog/katalog.h"
#include "log.h"
#include "outbox/outbox.h"
#include "task_util.h"

#include <QDateTime>
#include <QPointer>
#include <QRandomGenerator>
#include <memory>

namespace vura::baglanti {

Baglanti& Baglanti::instance()
{
    static Baglanti b;
    return b;
}

Baglanti::Baglanti() : m_yenileyici([](qint64 kullaniciId) { return katalog::yenile(kullaniciId); })
{
    m_zamanlayici.setSingleShot(true);
    connect(&m_zamanlayici, &QTimer::timeout, this, [this] { vura::spawn(_dene()); });
    m_tazeleme.setInterval(60 * 1000);
    connect(&m_tazeleme, &QTimer::timeout, this, [this] { _katalogTazele(false); });
}

void Baglanti::setTazelemeAraligi(int ms, int tamListeMs)
{
    m_tazeleme.setInterval(qMax(1, ms));
    m_tamListeMs = qMax(0, tamListeMs);
    m_sonTamListe = -1;
}

void Baglanti::_katalogTazele(bool herZaman)
{
    if (m_kullaniciId == 0 || m_cevrimdisi || !m_yenileyici) return;
    if (katalog::degisikliklerYok()) {
        // A whole list each time (34 MB at 100,000 products): not every minute.
        const qint64 simdi = QDateTime::currentMSecsSinceEpoch();
        if (!herZaman && m_sonTamListe >= 0 && simdi - m_sonTamListe < m_tamListeMs) return;
        m_sonTamListe = simdi;
    }
    vura::spawn(m_yenileyici(m_kullaniciId));
}

// What was sold or received offline changes the server's stock only as it lands: once the
// queue is through, the copy is brought up to date again.
void Baglanti::_teslimIzle()
{
    if (m_teslimIzleniyor) return;
    m_teslimIzleniyor = true;
    auto& ob = outbox::Outbox::instance();
    m_sonBekleyen = ob.kullanici() == m_kullaniciId ? ob.bekleyen() : 0;
    connect(&ob, &outbox::Outbox::changed, this, [this] {
        const auto& o = outbox::Outbox::instance();
        const int simdi = o.kullanici() == m_kullaniciId && m_kullaniciId != 0 ? o.bekleyen() : 0;
        const bool teslim = m_sonBekleyen > 0 && simdi == 0 && o.kullanici() == m_kullaniciId;
        m_sonBekleyen = simdi;
        if (teslim) _katalogTazele(true);
    });
}

void Baglanti::setBackoff(int minMs, int maxMs)
{
    m_minMs = qMax(1, minMs);
    m_maxMs = qMax(m_minMs, maxMs);
    m_gecikme = m_minMs;
}

void Baglanti::_durum(bool cevrimdisi)
{
    if (m_cevrimdisi == cevrimdisi) return;
    m_cevrimdisi = cevrimdisi;
    vura::log::line(cevrimdisi ? QStringLiteral("Bağlantı: çevrimdışı") : QStringLiteral("Bağlantı: çevrimiçi"));
    emit durumDegisti(cevrimdisi);
}

void Baglanti::_sifreyiUnut()
{
    // Overwritten before release: the password must not linger in freed memory longer
    // than QString's own copies do.
    m_sifre.fill(QChar(u'\0'));
    m_sifre.clear();
    m_sifreVar = false;
}

void Baglanti::cevrimdisiGiris(qint64 kullaniciId, const QString& kullaniciAdi, const QString& sifre)
{
    ++m_nesil;
    m_kullaniciId = kullaniciId;
    m_kullaniciAdi = kullaniciAdi;
    m_sifre = sifre;
    m_sifreVar = true;
    m_gecikme = m_minMs;
    api::cevrimdisiOturumAc(kullaniciId, kullaniciAdi);
    _durum(true);
    _planla();
}

void Baglanti::cevrimiciGiris(qint64 kullaniciId)
{
    ++m_nesil;
    _sifreyiUnut();
    m_kullaniciId = kullaniciId;
    m_kullaniciAdi.clear();
    m_zamanlayici.stop();
    m_gecikme = m_minMs;
    _durum(false);
    _teslimIzle();
    // A till that opens no catalogue screen still has the copy for a later outage.
    _katalogTazele(true);
    m_tazeleme.start();
}

void Baglanti::cikis()
{
    ++m_nesil;
    _sifreyiUnut();
    m_kullaniciId = 0;
    m_kullaniciAdi.clear();
    m_zamanlayici.stop();
    m_tazeleme.stop();
    m_gecikme = m_minMs;
}

void Baglanti::aktarimHatasi()
{
    _durum(true);
    if (m_kullaniciId != 0 && !m_deneniyor && !m_zamanlayici.isActive()) _planla();
}

void Baglanti::yanitGeldi(int httpStatus)
{
    // A proxy answering for a server that is away is no server.
    if (httpStatus >= 500) {
        aktarimHatasi();
        return;
    }
    if (!m_cevrimdisi || m_deneniyor) return;
    if (m_sifreVar) {
        // The server is back, but this till has no session with it yet: log in now.
        if (m_zamanlayici.isActive()) {
            m_zamanlayici.stop();
            vura::spawn(_dene());
        }
        return;
    }
    m_zamanlayici.stop();
    m_gecikme = m_minMs;
    if (m_kullaniciId != 0) _oturumGeriGeldi(m_kullaniciId);
    else _durum(false);
}

void Baglanti::_planla(qint64 enAzMs)
{
    if (m_kullaniciId == 0) return;
    // Tills that lost the server together should not all come back in the same instant.
    const int jitter = int(QRandomGenerator::global()->bounded(m_gecikme / 5 + 1));
    m_zamanlayici.start(int(qMax<qint64>(enAzMs, m_gecikme + jitter)));
    m_gecikme = qMin(m_gecikme * 2, m_maxMs);
}

void Baglanti::_oturumGeriGeldi(qint64 kullaniciId)
{
    m_gecikme = m_minMs;
    _durum(false);
    // Nothing waits for the login watch or the back-off: the writes go now.
    auto& ob = outbox::Outbox::instance();
    ob.setKullanici(kullaniciId);
    _teslimIzle();
    m_sonBekleyen = ob.bekleyen();
    _katalogTazele(true);
    m_tazeleme.start();
    vura::log::line(QStringLiteral("Bağlantı: sunucuya yeniden bağlanıldı"));
    emit yenidenBaglandi(kullaniciId);
}

QCoro::Task<void> Baglanti::_dene()
{
    if (m_deneniyor || !m_cevrimdisi || m_kullaniciId == 0) co_return;
    m_deneniyor = true;
    const quint64 nesil = m_nesil;
    const qint64 id = m_kullaniciId;

    if (!m_sifreVar) {
        // A session whose token may still be good: any reply of the server ends the outage
        // (a 401 ends the session through the API layer, as for any request).
        // One line said the server went away; each attempt adds none.
        const auto r = co_await api::kullaniciGetir(id, true);
        m_deneniyor = false;
        if (nesil != m_nesil) co_return;
        if (r.ok() || (r.failure().httpStatus != 0 && r.failure().httpStatus < 500)) {
            if (m_cevrimdisi) _oturumGeriGeldi(id);
        } else {
            _planla();
        }
        co_return;
    }

    const QString ad = m_kullaniciAdi;
    const QString sifre = m_sifre;
    const auto giris = co_await api::girisYap(ad, sifre, true);
    m_deneniyor = false;
    if (nesil != m_nesil) co_return;
    if (!giris.ok()) {
        const Failure f = giris.failure();
        _planla(f.httpStatus == 429 && f.retryAfter ? *f.retryAfter * 1000 : 0);
        co_return;
    }
    const auto& cevap = *giris;
    const auto kod = cevap && cevap->is_object() ? cevap->value("statusCode", qint64(0)) : qint64(0);
    if (kod == 200) {
        _sifreyiUnut();
        _oturumGeriGeldi(cevap->value("girisKontrol", id));
        co_return;
    }
    if (kod == 100) {
        // The password was changed on the server while this till was offline: the user
        // must log in again with the new one.
        _sifreyiUnut();
        m_zamanlayici.stop();
        _durum(false);
        vura::log::line(QStringLiteral("Bağlantı: sunucu şifreyi kabul etmedi, yeniden giriş gerekiyor"));
        emit sifreReddedildi(ad);
        emit api::SessionEvents::instance()->sessionEnded(ad);
        co_return;
    }
    _planla();
}

} // namespace vura::baglanti
