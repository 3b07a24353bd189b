#pragma once
// The bulk price screen "İndirim/Zam": eight operations (an amount or a percentage, down
// or up, for one group's products or for all products), each with its own input dialog
// whose typed value stays while the screen is open. The rules are in toplu_fiyat.h.
#include "kategori.h"
#include "toplu_fiyat.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <array>
#include <optional>

class OverlayDialog;
class QVBoxLayout;

class Indirim : public QWidget {
    Q_OBJECT
public:
    explicit Indirim(qint64 kullaniciId, QWidget* parent = nullptr);

    // The eight operations in the order of the two panels.
    static constexpr int kIslemSayisi = 8;
    struct IslemTanimi {
        QString baslik, aciklama, diyalogBasligi, alanEtiketi, nesneAdi;
        toplu_fiyat::Islem islem;
        bool kategoriye;
    };
    static const std::array<IslemTanimi, kIslemSayisi>& islemler();

    // Loads the group names (the drop-downs list them). Never fails: a failure keeps them.
    QCoro::Task<void> kategoriGetir();
    // Opens operation i's dialog (what tapping its entry does).
    OverlayDialog* islemAc(int i);
    // What "UYGULA" runs: checks, reads the products, confirms, writes. `kategoriSirasi`
    // is the chosen group's position in the drop-down (two groups may share a name).
    QCoro::Task<void> uygula(int i, QString girdi, std::optional<int> kategoriSirasi);

    const QList<Kategori>& kategoriler() const { return m_kategoriler; }
    QString girdi(int i) const { return m_girdiler.at(size_t(i)); }

signals:
    void uygulamaBitti();  // an "UYGULA" run has ended (applied, refused or failed)

private:
    QWidget* _buildListTile(const QIcon& icon, int islem, const QString& aciklama, const QString& baslik);
    QWidget* _panel(const QString& baslik, int ilk, QVBoxLayout* kok);
    bool _kapandi();

    qint64 m_kullaniciId;
    QList<Kategori> m_kategoriler;
    std::array<QString, kIslemSayisi> m_girdiler;
    bool m_calisiyor = false;
};
