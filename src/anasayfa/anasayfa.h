#pragma once
#include <QString>
#include <QWidget>

// The home screen: the menu of functions for the logged-in user.
// (Interface agreed between the login and home screens; the home screen's developer
// fills in the rest.)
class Anasayfa : public QWidget {
    Q_OBJECT
public:
    Anasayfa(const QString& adSoyad, qint64 kullaniciId, const QString& silmeKodu, QWidget* parent = nullptr);

    QString adSoyad() const { return m_adSoyad; }
    qint64 kullaniciId() const { return m_kullaniciId; }

private:
    QString m_adSoyad;
    qint64 m_kullaniciId;
    QString m_silmeKodu;
};
