#pragma once
// The camera barcode scanner: a full-screen live picture that closes with the first
// usable code it reads, or with nothing when the user presses "İptal".
#include <QCoro/QCoroTask>
#include <QWidget>
#include <memory>
#include <optional>

class CameraView;
class QGridLayout;
class QToolButton;
namespace camera { class Source; }
namespace barkod_okuma { class KareCozucu; }

class BarcodeScanner : public QWidget {
    Q_OBJECT
public:
    explicit BarcodeScanner(QWidget* parent = nullptr);
    ~BarcodeScanner() override;

    // Pushes a scanner over `from` (on its navigator) and completes with the code read,
    // or nullopt when it was cancelled or closed otherwise (or `from` has no navigator).
    static QCoro::Task<std::optional<QString>> tara(QWidget* from);

    // One capture of the camera: the raw values of the codes in one frame.
    void yakalamaIsle(const QList<std::optional<QString>>& barkodlar);

signals:
    // Emitted once, when the screen closes (also when it is destroyed first).
    void bitti(const std::optional<QString>& sonuc);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _flas();
    void _kameraDegistir();
    void _iptal();
    void _bitir(const std::optional<QString>& sonuc);
    void _dugmeleriYerlestir();

    std::unique_ptr<camera::Source> m_kamera;
    barkod_okuma::KareCozucu* m_cozucu = nullptr;
    CameraView* m_goruntu = nullptr;
    QWidget* m_panel = nullptr;
    QGridLayout* m_panelDuzen = nullptr;
    QList<QToolButton*> m_dugmeler;
    int m_sutun = 0;
    bool m_basladi = false;
    bool m_bitti = false;
};
