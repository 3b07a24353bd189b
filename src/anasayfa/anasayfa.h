#pragma once
#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class OverlayDialog;
class QLabel;
class QLineEdit;

// A raised card that runs its action when tapped: the menu tiles and the bottom bar.
class MenuCard : public QFrame {
    Q_OBJECT
public:
    MenuCard(const QString& caption, const QString& iconName, QSize pictureSize, QWidget* parent = nullptr);
    QString caption() const { return m_caption; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHighlighted(bool on);
    QString m_caption;
    bool m_pressed = false;
};

// The home screen: the menu of functions for the logged-in user, the reorder threshold
// setting, support, logout and account deletion.
//
// Object names for tests: tiles "tile_<screen name>" (tile_EBelge, tile_FiyataBak,
// tile_Sayim, ...), bottom cards "destekButton", "ayarlarButton", "cikisButton",
// "hesabiSilButton", the exchange-rate button "dovizButton"; dialogs and their
// fields/buttons are named where they are built.
class Anasayfa : public QWidget {
    Q_OBJECT
public:
    Anasayfa(const QString& adSoyad, qint64 kullaniciId, const QString& silmeKodu, QWidget* parent = nullptr);
    ~Anasayfa() override;

    QString adSoyad() const { return m_adSoyad; }
    qint64 kullaniciId() const { return m_kullaniciId; }
    qint64 siparisAdet() const { return m_siparisAdet; }
    bool urunKoduHata() const { return m_urunKoduHata; }

    // Reads the reorder threshold (missing gives 0) and logs the remembered user name.
    void loadSiparisAdet();
    // Writes the reorder threshold to the preferences.
    void rememberSiparisAdet();
    // Forgets the remembered password and flag; the remembered user name stays.
    static void clearRememberMe();

    // The dialogs (also reachable through the tiles and the bottom bar).
    void openFiyatBakSecimi();
    void openUrunKoduDialog();
    void openSayimSecimi();
    void openAyarlar();
    void openCikis();
    void openHesabiSil();
    void openEBelge();

    // "Barkod" of the price-check choice: scan, look the barcode up and open the price
    // check, or show "Ürün Bulunamadı!". Does nothing while no scanner is registered.
    QCoro::Task<void> barkodlaFiyatBak();

private:
    QWidget* _buildTitleBar();
    QWidget* _buildGrid();
    QWidget* _buildBottomBar();
    MenuCard* _buildGridItem(const QString& caption, const QString& iconName, const QString& objectName,
                             std::function<void()> action);
    MenuCard* _buildBottomItem(const QString& caption, const QString& iconName, const QString& objectName,
                               std::function<void()> action);
    OverlayDialog* _choiceDialog(const QString& objectName);
    void _push(QWidget* screen);
    void _openUserScreen(const QString& name);
    void _openPlainScreen(const QString& name);
    void _openSiparisListesi();
    void _openFiyatBak(const QString& urunKodu, const QString& barkod);
    // "ÜRÜN KODU GİRİŞİ"'s TAMAM: the price screen for a code or barcode that finds a product.
    QCoro::Task<void> _urunKoduAra(QString kod);
    void _launchURL();
    void _logout();
    void _fisAyarlari(OverlayDialog* d);
    void _saveSiparisAdet();
    void _checkSilmeKodu();
    void _openSilmeOnayi();
    QCoro::Task<void> _hesabiSil();
    void _refreshUrunKoduError();

    QString m_adSoyad;
    qint64 m_kullaniciId;
    QString m_silmeKodu;

    qint64 m_siparisAdet = 0;
    bool m_urunKoduHata = false;
    QString m_urunKoduHataText;
    // Kept between openings of their dialogs.
    QString m_siparisAdetText;
    QString m_silmeText;

    QPointer<OverlayDialog> m_fiyatSecim;
    QPointer<OverlayDialog> m_urunKoduDialog;
    QPointer<QLabel> m_urunKoduError;
    QPointer<OverlayDialog> m_ayarlarDialog;
    QPointer<OverlayDialog> m_silDialog;
    QPointer<OverlayDialog> m_silOnayDialog;
    bool m_silmeSuruyor = false;
};
