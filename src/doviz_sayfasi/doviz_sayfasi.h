#pragma once
// The exchange-rate screen: the choice between the central bank's daily rates and rates
// typed in by hand, kept in the preferences for the quick-sale screen.
#include <QWidget>
#include <QCoro/QCoroTask>

class QCheckBox;
class QLineEdit;
class QPushButton;

class DovizSayfasi : public QWidget {
    Q_OBJECT
public:
    explicit DovizSayfasi(QWidget* parent = nullptr);

    // Reads the bulletin and puts its rates into the fields (two decimals), locks them
    // while the automatic flag is set and stores them. A failure is logged and shown;
    // the fields and the preferences stay as they were.
    QCoro::Task<void> kurlariYukle();

signals:
    // A reading started by this screen has been applied (true) or refused (false).
    void kurlarYuklendi(bool basarili);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _fetchData();
    void _saveData();
    void _otomatikDegisti(bool otomatik);
    void _kaydet();
    void _yenile();
    void _geri();
    bool _kapandi();

    bool m_otomatik = false;
    bool m_saltOkunur = false;

    QWidget* m_govde = nullptr;
    QCheckBox* m_otomatikKutu = nullptr;
    QLineEdit* m_usd = nullptr;
    QLineEdit* m_eur = nullptr;
    QLineEdit* m_gbp = nullptr;
    QPushButton* m_kaydet = nullptr;
};
