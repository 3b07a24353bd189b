#include "anasayfa.h"

Anasayfa::Anasayfa(const QString& adSoyad, qint64 kullaniciId, const QString& silmeKodu, QWidget* parent)
    : QWidget(parent), m_adSoyad(adSoyad), m_kullaniciId(kullaniciId), m_silmeKodu(silmeKodu)
{
    setObjectName(QStringLiteral("anasayfa"));
}
