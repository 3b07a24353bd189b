/*
 * Fixture for the sales tests: it starts a reference server, registers and logs in a user, and
 * keeps that user's id for every later API call. baslat must run first and succeed: it isolates
 * the environment, stores three fixed rates with otomatik_kur off, then builds a shown window that
 * holds a Navigator. urunEkle, sunucudaki and hareketler each block on one API call through
 * awaitOrAbort and send that id. The free helpers yaz, bekleDialog and tikla drive widgets with
 * synthetic key events and mouse clicks.
 */
#pragma once
// A shop on the reference server for the sales tests: a fresh account, its own products
// (known stock, prices and barcodes), rates typed in by hand, and a window with a
// navigator to hold a screen.
#include "api.h"
#include "await.h"
#include "ref_server.h"
#include "test_env.h"

#include "platform/preferences.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

struct SatisDukkani {
    // Declared first, so it is destroyed after server and window.
    QTemporaryDir dir;
    RefServer server;
    // Stays 0 until a login succeeds; every API call below sends it as the user.
    qint64 kullanici = 0;
    std::unique_ptr<QWidget> window;
    Navigator* nav = nullptr;

    bool baslat()
    {
        isolateEnvironment(dir);
        // otomatik_kur is switched off before the three rates are stored, so the tests run with
        // these typed-in values.
        Preferences::instance().setBool(QStringLiteral("otomatik_kur"), false);
        Preferences::instance().setDouble(QStringLiteral("kur_usd"), 32.5);
        Preferences::instance().setDouble(QStringLiteral("kur_eur"), 35);
        Preferences::instance().setDouble(QStringLiteral("kur_gbp"), 41);
        QString error;
        if (!server.start(&error)) {
            qWarning() << error;
            return false;
        }
        if (!server.registerUser(QStringLiteral("kasiyer"), QStringLiteral("Gizli-123"), QStringLiteral("kasa@example.com"),
                                 QStringLiteral("Ayşe Kasa")))
            return false;
        // awaitOrAbort blocks on the coroutine; a failed call or an empty answer makes baslat
        // return false.
        auto login = awaitOrAbort(vura::api::girisYap(QStringLiteral("kasiyer"), QStringLiteral("Gizli-123")), "login");
        if (!login.ok() || !login->has_value()) return false;
        // The user id is read from the girisKontrol field of the login answer.
        kullanici = (**login)["girisKontrol"].get<qint64>();
        window = std::make_unique<QWidget>();
        window->resize(1600, 1000);
        auto* l = new QVBoxLayout(window.get());
        l->setContentsMargins(0, 0, 0, 0);
        nav = new Navigator(window.get());
        l->addWidget(nav);
        window->show();
        // Returns false if the window is never exposed, so a test can stop before it touches any
        // widget.
        return QTest::qWaitForWindowExposed(window.get());
    }

    // Adds a product owned by kullanici, with a cost of half the sale price and a code made of the
    // barcode's last five characters (barcode 8690000012345 gives 12345); returns the new id, or 0
    // on failure.
    qint64 urunEkle(const QString& ad, const QString& barkod, double miktar, double satis, const QString& doviz = "TRY",
                    double kampanya = 0, qint64 kdv = 18, const QString& birim = QStringLiteral("ADET"))
    {
        Urunler u;
        u.u_adi = ad;
        u.u_barkod = barkod;
        u.u_kodu = barkod.right(5);
        u.u_miktar = miktar;
        u.u_birim = birim;
        u.u_maliyet = satis / 2;
        u.u_satis = satis;
        u.u_kampanyali_fiyat = kampanya;
        u.u_kdv = kdv;
        u.u_doviz = doviz;
        u.u_kullanici = kullanici;
        auto r = awaitOrAbort(vura::api::urunEkle(u), "urunEkle");
        return r.ok() && r->has_value() ? **r : 0;
    }

    // The product as the server holds it now.
    std::optional<Urunler> sunucudaki(qint64 id)
    {
        // The API returns the user's whole product list, so the product is looked up by id;
        // nullopt means a failed call or no match.
        auto r = awaitOrAbort(vura::api::urunGetir(kullanici), "urunGetir");
        if (!r.ok()) return std::nullopt;
        for (const auto& u : *r)
            if (u.u_id == id) return u;
        return std::nullopt;
    }

    QList<Hareketler> hareketler()
    {
        // Both ends of the range are today's date, so only movements dated today are returned.
        const QString bugun = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        auto r = awaitOrAbort(vura::api::ikiTarihArasiHareketler(kullanici, bugun, bugun), "hareketler");
        return r.ok() ? *r : QList<Hareketler>();
    }

    QList<Hareketler> hareketlerOf(qint64 urun)
    {
        // Filters today's movements down to one product; an empty list can mean a failed call as
        // well as no movements.
        QList<Hareketler> out;
        for (const auto& h : hareketler())
            if (h.h_urun == urun) out << h;
        return out;
    }
};

// Types text as a keyboard (or a USB scanner) would, Turkish letters included.
inline void yaz(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        // Each character is sent as a press and then a release that carry its text; digits get
        // their own key code and every other character uses Key_A, so receivers must read the
        // event text, not the key.
        QKeyEvent press(QEvent::KeyPress, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// The newest open dialog over host, once one is there.
inline OverlayDialog* bekleDialog(QWidget* host, const QString& objectNameOrTitle = {}, int ms = 10000)
{
    OverlayDialog* found = nullptr;
    // Keeps the last dialog in openDialogs that matches by object name or by title, or any dialog
    // when the filter is empty; returns null if none appears within ms.
    QTest::qWaitFor([&] {
        for (auto* d : OverlayDialog::openDialogs(host))
            if (objectNameOrTitle.isEmpty() || d->objectName() == objectNameOrTitle
                || d->titleLabel()->text() == objectNameOrTitle)
                found = d;
        return found != nullptr;
    }, ms);
    return found;
}

// Clicks the named button; returns false when the dialog is null or has no such button.
inline bool tikla(OverlayDialog* d, const QString& button)
{
    if (!d) return false;
    auto* b = d->findChild<QPushButton*>(button);
    if (!b) return false;
    QTest::mouseClick(b, Qt::LeftButton);
    return true;
}
