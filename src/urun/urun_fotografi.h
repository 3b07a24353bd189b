#pragma once
// Taking a product's picture with the camera: a live picture with "ÇEK" and "VAZGEÇ".
// The picture is written to a temporary file; the editor copies it to the documents
// folder only when the product is saved.
#include <QCoro/QCoroTask>
#include <QWidget>
#include <memory>

class CameraView;
namespace camera { class Source; }

class UrunFotografi : public QWidget {
    Q_OBJECT
public:
    explicit UrunFotografi(QWidget* parent = nullptr);
    ~UrunFotografi() override;

    // Pushes the camera over `from` and completes with the picture file, or an empty
    // text when cancelled, when the camera gave no picture, or `from` has no navigator.
    static QCoro::Task<QString> cek(QWidget* from);

    void fotografCek();
    void vazgec();

signals:
    void bitti(const QString& dosya);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _bitir(const QString& dosya);

    std::unique_ptr<camera::Source> m_kamera;
    CameraView* m_goruntu = nullptr;
    bool m_basladi = false;
    bool m_bitti = false;
};
