/*
 * Adds the login and registration screens to the screen registry by name, each with a factory that
 * builds a new screen on every call.
 */
#include "anasayfa/screen_registry.h"
#include "app/screens.h"
#include "giris_sayfasi.h"
#include "kullanici/kullanici_kayit_sayfasi.h"

// Registers the account screens (called once from registerAllScreens()).
void registerHesapScreens()
{
    screen_registry::registerPlainScreen(QStringLiteral("GirisSayfasi"), [] { return new GirisSayfasi; });
    screen_registry::registerPlainScreen(QStringLiteral("KullaniciKayitSayfasi"), [] { return new KullaniciKayitSayfasi; });
}
